#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "unit/zel/net/ZelNetAtFixture.h"

namespace {

using AccessPoint = SimEsp82xxScript::AccessPoint;
using Record = KVR_WifiEsp82xx::AccessPointRecord;
using Texts = std::vector<std::string>;

class ZelNetWifiTest : public ZelNetAtFixture {
 protected:
  ZelNetWifiTest() : ZelNetAtFixture(54) {}
  void SetUp() override {
    ZelNetAtFixture::SetUp();
    ASSERT_TRUE(model->startAt());
  }
  KVR_WifiInterface& wifi() { return *model; }
  static void clearError() { KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__); }
  size_t pauses(uint64_t ms) const {
    const std::vector<uint64_t> all = clock.sleeps();
    return static_cast<size_t>(std::count(all.begin(), all.end(), ms));
  }
};

TEST_F(ZelNetWifiTest, TheListIsReadEntryByEntryAndSortedBySignal) {
  module.script().accessPoints({{3, "Far", -80, "aa:bb:cc:dd:ee:01", 1},
                                {4, "Near", -50, "aa:bb:cc:dd:ee:02", 6},
                                {0, "Mid", -65, "aa:bb:cc:dd:ee:03", 11}});
  std::vector<Record> list;
  ASSERT_TRUE(wifi().STA_scanAccessPoints(list)) << KVR_Object::getLastError();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].ssid, "Near");
  EXPECT_FLOAT_EQ(list[0].rssi, -50.0F);
  EXPECT_EQ(list[0].channel, 6);
  EXPECT_EQ(list[0].encryption, 4);
  EXPECT_EQ(list[0].bssid, (std::vector<uint8_t>{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x02}));
  EXPECT_FLOAT_EQ(list[1].rssi, -65.0F);
  EXPECT_FLOAT_EQ(list[2].rssi, -80.0F);
  // n + 2 commands, three bridge exchanges, 20 ms between entries.
  EXPECT_EQ(module.commands(), (Texts{"AT+QMTR_APL\r\n", "AT+QMTR_APG=0\r\n", "AT+QMTR_APG=1\r\n", "AT+QMTR_APG=2\r\n",
                                      "AT+QMTR_APF\r\n"}));
  EXPECT_EQ(module.commandTimeouts(), std::vector<uint32_t>(5, 5000));
  EXPECT_EQ(module.bridgeSwitches(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(pauses(KVR_ZelNetEsp82xx::EntryPauseMs), 2u);
}

TEST_F(ZelNetWifiTest, AnEmptyListNeedsOnlyTheCountAndTheEnd) {
  module.script().accessPoints({});
  std::vector<Record> list(2);
  ASSERT_TRUE(wifi().STA_scanAccessPoints(list)) << KVR_Object::getLastError();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(module.commands(), (Texts{"AT+QMTR_APL\r\n", "AT+QMTR_APF\r\n"}));
  EXPECT_FALSE(module.isBridgeOn());
}

TEST_F(ZelNetWifiTest, AFailingEntryEmptiesTheListAndSwitchesTheBridgeOff) {
  struct Case {
    const char* name;
    int errorAt;
    std::string badEntry;  // replaces entry 3 when not empty
    KVR_ErrorCode error;
  };
  const Case cases[] = {
      // The "ERROR" line holds no entry: the wait for one runs out.
      {"ERROR at entry 3", 3, "", KVR_Error_KvrTimeout},
      {"entry that does not read", -1, "+QMTR_APG:(9,\"x\",-1,\"zz\",1)\r\n\r\nOK\r\n", KVR_Error_DeviceInternalError},
      {"entry without OK", -1, "+QMTR_APG:(1,\"x\",-40,\"aa:bb:cc:dd:ee:ff\",1)\r\n\r\nERROR\r\n",
       KVR_Error_UnknownError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module.script().accessPoints(std::vector<AccessPoint>(5), c.errorAt);
    if (!c.badEntry.empty()) module.script().on("AT+QMTR_APG=3\r\n", c.badEntry);
    const size_t before = module.commands().size();
    std::vector<Record> list;
    clearError();
    EXPECT_FALSE(wifi().STA_scanAccessPoints(list));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(module.isBridgeOn());
    EXPECT_EQ(module.bridgeSwitches().back(), false);
    const Texts sent = module.commands();
    EXPECT_EQ(sent.size() - before, 5u) << "the count and entries 0 to 3";
    EXPECT_EQ(sent.back(), "AT+QMTR_APG=3\r\n");
  }
}

TEST_F(ZelNetWifiTest, AModuleWithoutTheListCommandsIsRefusedWithoutAFrame) {
  model->customList = false;
  std::vector<Record> list;
  clearError();
  EXPECT_FALSE(wifi().STA_scanAccessPoints(list));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(frames(Dir::ToDevice, C::OpAtLine).empty());
  EXPECT_TRUE(frames(Dir::ToDevice, C::OpSerialBridge).empty());

  model->customList = true;
  model->stopAt();
  clearError();
  EXPECT_FALSE(wifi().STA_scanAccessPoints(list));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported) << "the channel is not started";
  EXPECT_TRUE(frames(Dir::ToDevice, C::OpSerialBridge).empty());
}

TEST_F(ZelNetWifiTest, TheModuleLinkStateIsRefused) {
  clearError();
  EXPECT_EQ(wifi().getModuleState(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(ZelNetWifiTest, TheDriversStationSetUpRunsOverTheTunnel) {
  LogCapture log;
  module.script().on("AT+CWJAP_CUR=", "WIFI CONNECTED\r\nWIFI GOT IP\r\n\r\nOK\r\n");
  module.script().on("AT+CWJAP_CUR?", "+CWJAP_CUR:\"Home\",\"a0:b1:c2:d3:e4:f5\",6,-61\r\n\r\nOK\r\n");
  module.script().on("AT+CWMODE_CUR?", "+CWMODE_CUR:3\r\n\r\nOK\r\n");
  ASSERT_TRUE(wifi().STA_joinAccessPoint("Home", "Pa55word", false)) << KVR_Object::getLastError();
  Record joined;
  ASSERT_TRUE(wifi().STA_getJoinedAccessPoint(joined, false)) << KVR_Object::getLastError();
  EXPECT_TRUE(joined.valid);
  EXPECT_EQ(joined.ssid, "Home");
  EXPECT_FLOAT_EQ(joined.rssi, -61.0F);
  uint8_t mode = 0;
  ASSERT_TRUE(wifi().getWifiMode(mode, false)) << KVR_Object::getLastError();
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(module.commands(),
            (Texts{"AT+CWJAP_CUR=\"Home\",\"Pa55word\"\r\n", "AT+CWJAP_CUR?\r\n", "AT+CWMODE_CUR?\r\n"}));
  // Each command with the bridge switched on around it.
  EXPECT_EQ(module.bridgeSwitches(), (std::vector<bool>{true, false, true, false, true, false}));
  for (const std::ostringstream* stream : {&log.errors, &log.warnings, &log.infos}) {
    EXPECT_EQ(stream->str().find("Pa55word"), std::string::npos);
  }
}

}  // namespace
