#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/wifi/WifiRig.h"
#include "wifi/KVR_Esp82xxCustom.h"

namespace {

const std::string GmrWithCustom(const std::string& version) {
  return "AT version:1.2.0.0(x)\r\nSDK version:2.0.0(y)\r\ncompile time:Mar 14 2017 09:30:00\r\n"
         "QMTR user code version: " +
         version + "\r\nOK\r\n";
}

TEST(WifiEsp82xxCustom, EraseNeedsTheModuleFirmwaresOwnCommands) {
  for (auto [version, supported] : std::vector<std::pair<std::string, bool>>{{"0.0.255", false}, {"0.1.0", true}}) {
    SCOPED_TRACE(version);
    WifiRig rig;
    rig.module.on("AT+GMR\r\n", GmrWithCustom(version));
    rig.module.on("AT+QMTR_APD", "\r\nOK\r\n");
    EXPECT_FALSE(rig.driver.isCustomCommandSupported());  // nothing read yet
    KVR_WifiEsp82xx::ModuleVersion identity;
    ASSERT_TRUE(rig.driver.getModuleVersion(identity));
    EXPECT_EQ(rig.driver.isCustomCommandSupported(), supported);
    EXPECT_EQ(rig.driver.STA_eraseDefaultAccessPoint(), supported);
    if (!supported) {
      EXPECT_EQ(rig.error(), 19);
      EXPECT_EQ(rig.sent().size(), 1u);
    } else {
      EXPECT_EQ(rig.sent().back(), "AT+QMTR_APD\r\n");
      rig.module.on("AT+QMTR_APD", "Not connected\r\nERROR\r\n");
      EXPECT_FALSE(rig.driver.STA_eraseDefaultAccessPoint());
    }
  }
}

TEST(WifiEsp82xxCustom, AccessPointCount) {
  uint32_t count = 99;
  size_t position = 0;
  const std::string reply = "+QMTR_APL:0\r\n\r\nOK\r\n";
  ASSERT_TRUE(KVR_Esp82xx_ParseQmtrApl(reply, count, position));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(position, 13u);
  EXPECT_TRUE(KVR_Esp82xx_ParseQmtrApl("+QMTR_APL:12\r\n", count, position));
  EXPECT_EQ(count, 12u);
  EXPECT_FALSE(KVR_Esp82xx_ParseQmtrApl("+QMTR_APL:\r\n", count, position));
  EXPECT_FALSE(KVR_Esp82xx_ParseQmtrApl("+QMTR_APL:4294967296\r\n", count, position));
}

TEST(WifiEsp82xxCustom, AccessPointEntries) {
  struct Case {
    const char* name;
    std::string line;
    bool reads;
  } cases[] = {
      {"plain", "+QMTR_APG:(3,\"Net\",-70,\"aa:bb:cc:dd:ee:ff\",6)\r\n", true},
      {"ssid with quote and comma", "+QMTR_APG:(3,\"a\",\"b,c\",-70,\"aa:bb:cc:dd:ee:ff\",6)\r\n", true},
      {"encryption 5", "+QMTR_APG:(5,\"Net\",-70,\"aa:bb:cc:dd:ee:ff\",6)\r\n", false},
      {"positive level", "+QMTR_APG:(3,\"Net\",70,\"aa:bb:cc:dd:ee:ff\",6)\r\n", false},
      {"short bssid", "+QMTR_APG:(3,\"Net\",-70,\"aa:bb:cc:dd:ee:f\",6)\r\n", false},
      {"level without digits", "+QMTR_APG:(3,\"Net\",-,\"aa:bb:cc:dd:ee:ff\",6)\r\n", false},
      {"empty channel", "+QMTR_APG:(3,\"Net\",-70,\"aa:bb:cc:dd:ee:ff\",)\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KVR_WifiAccessPointRecord record;
    record.valid = true;
    record.ssid = "before";
    size_t position = 0;
    const std::string reply = c.line + "\r\nOK\r\n";
    ASSERT_EQ(KVR_Esp82xx_ParseQmtrApg(reply, record, position), c.reads);
    EXPECT_EQ(record.valid, c.reads);
    if (!c.reads) {
      EXPECT_EQ(record.ssid, "before");
      continue;
    }
    EXPECT_EQ(position, c.line.size());
    EXPECT_EQ(record.encryption, 3);
    EXPECT_EQ(record.ssid, std::string(c.name) == "plain" ? "Net" : "a\",\"b,c");
    EXPECT_FLOAT_EQ(record.rssi, -70.0F);
    EXPECT_EQ(record.bssid, (std::vector<uint8_t>{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
    EXPECT_EQ(record.channel, 6);
  }
}

}  // namespace
