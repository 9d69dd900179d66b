/*
 * Follows the module from start to shutdown: reading and parsing its version reply, deciding
 * whether it needs an update, waiting for its status, and resetting, restoring and de-initialising
 * it. The replies and the status values are scripted, and waits run on a scaled clock, so a
 * ten-second wait costs little real time. The identity read by AT+GMR is kept by the driver, which
 * ties the version tests to deinitWifi, where it has to be dropped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "support/TimeZoneOverride.h"
#include "unit/wifi/WifiRig.h"
#include "wifi/KVR_Esp82xxVersion.h"

namespace {

// Another test cuts the last 4 bytes off to insert a line before the final "OK\r\n", so the text
// has to end with exactly that.
const std::string Gmr120 =
    "AT version:1.2.0.0(Jul  1 2016 20:04:45)\r\n"
    "SDK version:2.0.0(656edbf)\r\n"
    "compile time:Mar 14 2017 09:30:00\r\n"
    "OK\r\n";

TEST(WifiEsp82xxLifecycle, VersionReplyGivesTheVersionsAndAsksForAnUpdate) {
  // The build time in the reply names no time zone, so the expected seconds hold only with the
  // zone pinned to UTC.
  TimeZoneOverride utc("UTC");
  WifiRig rig;
  rig.module.setChunkSize(5);
  rig.module.on("AT+GMR\r\n", Gmr120);
  KVR_WifiEsp82xx::ModuleVersion version;
  ASSERT_TRUE(rig.driver.getModuleVersion(version));
  EXPECT_TRUE(version.known);
  EXPECT_EQ(version.at.getValue(), 0x01020000u);
  EXPECT_EQ(version.at.toString(), "1.2.0.0");
  EXPECT_EQ(version.sdk.getValue(), 131072u);
  EXPECT_EQ(version.sdk.toString(), "2.0.0");
  EXPECT_EQ(version.buildTime, 1489483800u);  // 2017-03-14 09:30:00
  // The reply has no line with a user code version. The custom version is then 0, and an update is
  // asked for.
  EXPECT_EQ(version.custom.getValue(), 0u);
  EXPECT_TRUE(rig.driver.isModuleUpdateNeeded());
  // The identity is cached until the module is de-initialised.
  EXPECT_EQ(rig.sent(), std::vector<std::string>{"AT+GMR\r\n"});

  std::string at, sdk, built;
  ASSERT_TRUE(rig.driver.getFirmwareVersion(at, sdk, built));
  EXPECT_EQ(at, "1.2.0.0");
  EXPECT_EQ(sdk, "2.0.0");
  // The text keeps its closing line end, so a caller that shows it gets a line break as well.
  EXPECT_EQ(built, "Tue Mar 14 09:30:00 2017\n");
}

TEST(WifiEsp82xxLifecycle, VersionReplyVariants) {
  TimeZoneOverride utc("UTC");
  struct Case {
    const char* name;
    std::string lines;
    bool parses;
    uint32_t sdk;
    unsigned long long built;
  } cases[] = {
      {"sdk part above 255",
       "AT version:1.2.0.0(x)\r\nSDK version:1.2.300(y)\r\ncompile time:Mar 14 2017 09:30:00\r\nOK\r\n", true, 66092,
       1489483800},
      {"single-digit day",
       "AT version:1.2.0.0(x)\r\nSDK version:2.0.0(y)\r\ncompile time:Sep  5 2016 10:11:12\r\nOK\r\n", true, 131072,
       1473070272},
      {"four-letter month",
       "AT version:1.2.0.0(x)\r\nSDK version:2.0.0(y)\r\ncompile time:Sept 5 2016 10:11:12\r\nOK\r\n", false, 0, 0},
      {"no final OK", "AT version:1.2.0.0(x)\r\nSDK version:2.0.0(y)\r\ncompile time:Mar 14 2017 09:30:00\r\n", false,
       0, 0},
      {"number above 32 bits",
       "AT version:4294967296.2.0.0(x)\r\nSDK version:2.0.0(y)\r\ncompile time:Mar 14 2017 09:30:00\r\nOK\r\n", false,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KVR_WifiInterface::ExtendedFirmwareVersion at;
    KVR_WifiInterface::FirmwareVersion sdk;
    unsigned long long built = 0;
    // The echoed command is put in front, so the parser has to step over it. A part of 4294967296
    // no longer fits in 32 bits and makes the whole reply fail, whereas 300 is accepted and cut to
    // a byte.
    ASSERT_EQ(KVR_Esp82xx_ParseGmrReply("AT+GMR\r\r\n" + c.lines, at, sdk, built), c.parses);
    if (!c.parses) continue;
    EXPECT_EQ(sdk.getValue(), c.sdk);
    EXPECT_EQ(built, c.built);
  }
  // Parts are cut to 8 bits: 300 - 256 = 44. That gives 65536 + 2 * 256 + 44 = 66092, the value
  // expected for this version in the table above.
  KVR_WifiInterface::FirmwareVersion sdk(1, 2, 300);
  EXPECT_EQ(sdk.toString(), "1.2.44");
}

TEST(WifiEsp82xxLifecycle, CustomVersionDecidesTheUpdate) {
  // The two versions are direct neighbours when packed by bytes, 0x0000FF and 0x000100, so they
  // pin down the exact border from which no update is needed.
  for (auto [line, needed] : std::vector<std::pair<std::string, bool>>{{"QMTR user code version: 0.0.255\r\n", true},
                                                                       {"QMTR user code version: 0.1.0\r\n", false}}) {
    SCOPED_TRACE(line);
    WifiRig rig;
    rig.module.on("AT+GMR\r\n", Gmr120.substr(0, Gmr120.size() - 4) + line + "OK\r\n");
    EXPECT_EQ(rig.driver.isModuleUpdateNeeded(), needed);
  }
}

TEST(WifiEsp82xxLifecycle, InitWifiFollowsTheModuleStatus) {
  struct Case {
    const char* name;
    // The single 0 of the booting case has to serve 50 reads, so the last status of a list stays
    // in force.
    std::vector<KVR_EthernetInterface::NetworkStatus> statuses;
    bool started;
    KVR_ErrorCode error;
    bool defective;
  } cases[] = {
      {"ready", {0, 0, 1000}, true, 0, false},
      {"cannot initialise", {500}, false, 153, true},
      {"no status feedback", {1}, false, 19, false},
      {"booting for ten seconds", {0}, false, 153, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WifiRig rig(100);
    rig.module.stopAt();
    // In this case the channel is already running, so the check below shows that initWifi stops it
    // again when the module gives no status feedback.
    if (c.error == 19) rig.module.startAt();
    rig.driver.setModuleStatuses(c.statuses);
    // Clears the last error, so that the 0 expected for the successful start does not depend on
    // what ran before.
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    EXPECT_EQ(rig.driver.initWifi(), c.started);
    EXPECT_EQ(rig.module.isAtStarted(), c.started);
    EXPECT_EQ(rig.error(), c.error);
    // A module that reports failure or never finishes booting is marked defective; missing status
    // feedback alone fails with 19 and does not mark it.
    EXPECT_EQ(rig.driver.isModuleDefective(), c.defective);
    if (std::string(c.name) == "booting for ten seconds") {
      // One read every 200 ms for 10 s.
      EXPECT_EQ(rig.driver.moduleStatusReads(), 50);
      EXPECT_EQ(rig.timing.sleeps(), std::vector<uint64_t>(50, 200));
    }
  }
}

TEST(WifiEsp82xxLifecycle, ResetChecksTheModuleAndRestoreDoesNot) {
  WifiRig rig;
  rig.module.on("AT+RST\r\n", "\r\nOK\r\n");
  rig.module.on("AT+RESTORE\r\n", "\r\nOK\r\n");
  EXPECT_TRUE(rig.driver.resetModule());
  rig.driver.setNetworkStatus(KVR_EthernetInterface::NetworkStatus_PeripheralInitFailed);
  // The refused reset sends nothing, so AT+RST appears only once in the list below. The restore
  // that follows is sent in spite of the failed status.
  EXPECT_FALSE(rig.driver.resetModule());
  EXPECT_EQ(rig.error(), 153);
  EXPECT_TRUE(rig.driver.restoreModule());
  EXPECT_EQ(rig.sent(), (std::vector<std::string>{"AT+RST\r\n", "AT+RESTORE\r\n"}));
}

TEST(WifiEsp82xxLifecycle, DeinitForgetsTheIdentityAndStopsTheChannel) {
  WifiRig rig;
  rig.module.on("AT+GMR\r\n", Gmr120);
  KVR_WifiEsp82xx::ModuleVersion version;
  ASSERT_TRUE(rig.driver.getModuleVersion(version));
  EXPECT_TRUE(rig.driver.deinitWifi());
  EXPECT_FALSE(rig.module.isAtStarted());
  // The reply to AT+GMR is still scripted and the same query succeeded before, so this failure
  // shows that the kept identity is not handed out after deinitWifi.
  EXPECT_FALSE(rig.driver.getModuleVersion(version));
  EXPECT_EQ(rig.error(), 153);
}

TEST(WifiEsp82xxLifecycle, RestoreDefaultSettingsResetsThenConfiguresBothModes) {
  WifiRig rig;
  rig.device.setSerialNumber(1234);
  rig.module.on("AT+CWMODE_DEF=3", "\r\nOK\r\n");
  rig.module.on("AT+CWSAP_DEF=", "\r\nOK\r\n");
  ASSERT_TRUE(rig.driver.restoreDefaultWifiSettings());
  EXPECT_EQ(rig.driver.hardwareResets(), 1);
  std::vector<std::string> sent = rig.sent();
  ASSERT_EQ(sent.size(), 4u);
  // Two plain AT commands have to go out before the settings; WifiRig scripts the OK that answers
  // them.
  EXPECT_EQ(sent[0], "AT\r\n");
  EXPECT_EQ(sent[1], "AT\r\n");
  EXPECT_EQ(sent[2], "AT+CWMODE_DEF=3\r\n");
  EXPECT_EQ(sent[3].rfind("AT+CWSAP_DEF=", 0), 0u);
}

TEST(WifiEsp82xxLifecycle, SetDhcpStateForBothSendsOneCommand) {
  WifiRig rig;
  rig.module.on("AT+CWDHCP_CUR=", "\r\nOK\r\n");
  // Interface 2 stands for both, so one command is enough. The 3 further down is outside the range
  // and is refused without sending.
  EXPECT_TRUE(rig.driver.setDhcpState(2, true, false));
  EXPECT_EQ(rig.sent(), std::vector<std::string>{"AT+CWDHCP_CUR=2,1\r\n"});
  EXPECT_FALSE(rig.driver.setDhcpState(3, true, false));
  EXPECT_EQ(rig.sent().size(), 1u);
}

}  // namespace
