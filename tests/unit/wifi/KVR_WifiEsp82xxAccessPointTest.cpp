#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DefaultPasswords.h"
#include "support/TestErrors.h"
#include "unit/wifi/WifiRig.h"

namespace {

using Sent = std::vector<std::string>;

TEST(WifiEsp82xxAccessPoint, DefaultAccessPointTakesItsNameAndChannelFromTheSerialNumber) {
  struct Case {
    uint32_t serial;
    int32_t channel;
    std::string channelText;
  } cases[] = {{1234, -1, "6"}, {1233, -1, "1"}, {1235, -1, "11"}, {1234, 3, "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    WifiRig rig;
    rig.device.setSerialNumber(c.serial);
    rig.module.on("AT+CWSAP_DEF=", "\r\nOK\r\n");
    const std::string password = rig.driver.getDefaultPassword();
    ASSERT_EQ(password, testpasswords::WifiAccessPoint);
    ASSERT_TRUE(rig.driver.AP_setDefaultConfiguration(c.channel));
    EXPECT_EQ(rig.sent(), Sent{"AT+CWSAP_DEF=\"Pelimo Interface " + std::to_string(c.serial) + "\",\"" + password +
                               "\"," + c.channelText + ",4\r\n"});
  }
}

// A build without the generic default password: asking for it, the default
// access point and the restore of the default settings fail with 19 naming
// the setting, and nothing reaches the module.
TEST(WifiEsp82xxAccessPoint, WithoutTheDefaultPasswordNothingIsSent) {
  testpasswords::Missing missing(KVR_DefaultPasswords::WifiAccessPoint);
  WifiRig rig;
  rig.device.setSerialNumber(1234);
  rig.module.on("AT+CWMODE_DEF=3", "\r\nOK\r\n");
  rig.module.on("AT+CWSAP_DEF=", "\r\nOK\r\n");
  EXPECT_EQ(rig.driver.getDefaultPassword(), "");
  EXPECT_TRUE(testpasswords::failedForMissing(KVR_DefaultPasswords::WifiAccessPoint));
  clearError();
  EXPECT_FALSE(rig.driver.AP_setDefaultConfiguration(-1));
  EXPECT_TRUE(testpasswords::failedForMissing(KVR_DefaultPasswords::WifiAccessPoint));
  clearError();
  EXPECT_FALSE(rig.driver.restoreDefaultWifiSettings());
  EXPECT_TRUE(testpasswords::failedForMissing(KVR_DefaultPasswords::WifiAccessPoint));
  EXPECT_EQ(rig.sent(), Sent{});
  EXPECT_EQ(rig.driver.hardwareResets(), 0);
}

TEST(WifiEsp82xxAccessPoint, ConfigurationCommandForms) {
  WifiRig rig;
  rig.module.on("AT+CWSAP_CUR=", "WIFI CONNECTED\r\n\r\nOK\r\n");
  EXPECT_TRUE(rig.driver.AP_setConfiguration("net", "pw", 6, 3, 0, false, true, true, false));
  EXPECT_TRUE(rig.driver.AP_setConfiguration("net", "pw", 6, 3, 4, true, false, true, false));
  EXPECT_TRUE(rig.driver.AP_setConfiguration("a\"b,c", "p\\w", 6, 3, 0, false, false, false, false));
  EXPECT_EQ(rig.sent(), (Sent{"AT+CWSAP_CUR=\"net\",\"pw\",6,3,1\r\n", "AT+CWSAP_CUR=\"net\",\"pw\",6,3,4,0\r\n",
                              "AT+CWSAP_CUR=\"a\\\"b\\,c\",\"p\\\\w\",6,3\r\n"}));
  // Values that cannot be written send nothing.
  EXPECT_FALSE(rig.driver.AP_setConfiguration("net", "pw", 100, 3, 0, false, false, false, false));
  EXPECT_FALSE(rig.driver.AP_setConfiguration("net\r\nAT+RST", "pw", 6, 3, 0, false, false, false, false));
  EXPECT_EQ(rig.sent().size(), 3u);
  rig.module.on("AT+CWSAP_CUR=", "\r\nFAIL\r\n");
  EXPECT_FALSE(rig.driver.AP_setConfiguration("net", "pw", 6, 3, 0, false, false, false, false));
  EXPECT_EQ(rig.error(), 34);
}

TEST(WifiEsp82xxAccessPoint, ConfigurationQueryReadsEveryField) {
  WifiRig rig;
  rig.module.on("AT+CWSAP_DEF?", "+CWSAP_DEF:\"My Net\",\"secret12\",11,3,4,1\r\n\r\nOK\r\n");
  std::string ssid, password;
  uint8_t channel = 0, encryption = 0;
  int32_t maxStations = 0;
  bool hidden = false;
  ASSERT_TRUE(rig.driver.AP_getConfiguration(ssid, password, channel, encryption, maxStations, hidden, true));
  EXPECT_EQ(ssid, "My Net");
  EXPECT_EQ(password, "secret12");
  EXPECT_EQ(channel, 11);
  EXPECT_EQ(encryption, 3);
  EXPECT_EQ(maxStations, 4);
  EXPECT_TRUE(hidden);

  rig.module.on("AT+CWSAP_DEF?", "+CWSAP_DEF:\"Other\",\"x\",5,5,4,0\r\n\r\nOK\r\n");
  EXPECT_FALSE(rig.driver.AP_getConfiguration(ssid, password, channel, encryption, maxStations, hidden, true));
  EXPECT_EQ(rig.error(), 34);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("value received for ECN cannot match an ECN value"),
            std::string::npos);
  EXPECT_EQ(ssid, "Other");
  EXPECT_EQ(channel, 5);
  EXPECT_EQ(encryption, 3);
}

TEST(WifiEsp82xxAccessPoint, MacQueryReturnsTheTextAsPrinted) {
  WifiRig rig;
  rig.module.on("AT+CIPAPMAC_CUR?", "+CIPAPMAC_CUR:\"1A:2B:3C:4D:5E:6F\"\r\n\r\nOK\r\n");
  std::string mac;
  ASSERT_TRUE(rig.driver.AP_getMac(mac, false));
  EXPECT_EQ(mac, "1A:2B:3C:4D:5E:6F");
  rig.module.on("AT+CIPAPMAC_CUR?", "+CIPAPMAC_CUR:\"1A:2B:3C:4D:5E\"\r\n\r\nOK\r\n");
  EXPECT_FALSE(rig.driver.AP_getMac(mac, false));
  rig.module.stopAt();
  size_t before = rig.sent().size();
  EXPECT_FALSE(rig.driver.AP_getMac(mac, false));
  EXPECT_EQ(rig.error(), 153);
  EXPECT_EQ(rig.sent().size(), before);
}

TEST(WifiEsp82xxAccessPoint, StationListInTheModulesOrder) {
  WifiRig rig;
  rig.module.on("AT+CWLIF", "\r\nOK\r\n");
  std::vector<KVR_WifiEsp82xx::StationRecord> list(3);
  ASSERT_TRUE(rig.driver.AP_getStations(list));
  EXPECT_TRUE(list.empty());
  rig.module.on("AT+CWLIF", "192.168.4.2,aa:bb:cc:dd:ee:01\r\n192.168.4.3,AA:BB:CC:DD:EE:02\r\n\r\nOK\r\n");
  ASSERT_TRUE(rig.driver.AP_getStations(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ip.toString(), "192.168.4.2");
  EXPECT_EQ(list[1].ip.toString(), "192.168.4.3");
  EXPECT_EQ(list[1].mac, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02}));
  rig.module.on("AT+CWLIF", "192.168.4.2,aa:bb:cc:dd:ee:01\r\n192.168.4.3,zz:bb:cc:dd:ee:02\r\n\r\nOK\r\n");
  EXPECT_FALSE(rig.driver.AP_getStations(list));
  EXPECT_EQ(rig.error(), 34);
  EXPECT_EQ(list.size(), 1u);
}

TEST(WifiEsp82xxAccessPoint, AddressTextsAreChecked) {
  WifiRig rig;
  rig.module.on("AT+CIPAP_DEF=", "\r\nOK\r\n");
  rig.module.on("AT+CWDHCPS_CUR=", "\r\nOK\r\n");
  EXPECT_FALSE(rig.driver.AP_setIp("192.168.4.1\"\r\nAT+RST", true));
  EXPECT_FALSE(rig.driver.AP_setDhcpRange(true, "3\r\n", "192.168.4.2", "192.168.4.9", false));
  EXPECT_FALSE(rig.driver.AP_setMac("aa:bb", false));
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_TRUE(rig.driver.AP_setIp("192.168.4.1", true));
  EXPECT_TRUE(rig.driver.AP_setDhcpRange(true, "3", "192.168.4.2", "192.168.4.9", false));
  EXPECT_EQ(rig.sent(),
            (Sent{"AT+CIPAP_DEF=\"192.168.4.1\"\r\n", "AT+CWDHCPS_CUR=1,3,\"192.168.4.2\",\"192.168.4.9\"\r\n"}));
}

}  // namespace
