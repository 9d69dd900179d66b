/*
 * Checks the station-side settings of the driver: mode, DHCP, addresses, MAC and serial line.
 * Setters are tested for the exact command text and for refusing bad arguments before anything is
 * sent; queries are tested for how the scripted reply becomes values. Most tests use a fresh
 * WifiRig per case, because scripted replies and sent commands belong to the rig. The last test
 * covers the two conditions a command needs before it may go out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/wifi/WifiRig.h"

namespace {

using Sent = std::vector<std::string>;

TEST(WifiEsp82xxStation, ModeQuerySendsSeventeenBytesAndReadsTheMode) {
  struct Case {
    std::string number;
    uint8_t mode;
  } cases[] = {{"1", 1}, {"3", 3}, {"4", 0}};
  for (const Case& c : cases) {
    WifiRig rig;
    rig.module.on("AT+CWMODE_CUR?", "+CWMODE_CUR:" + c.number + "\r\n\r\nOK\r\n");
    // 9 is neither a valid mode nor the expected 0, so a result the driver did not write shows up.
    // The reply "4" is outside the known modes and gives 0, though the call still succeeds.
    uint8_t mode = 9;
    ASSERT_TRUE(rig.driver.getWifiMode(mode, false));
    EXPECT_EQ(mode, c.mode);
    Sent sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The command has 14 characters, 2 bytes of line end and a zero byte. The explicit length of
    // 17 keeps that zero byte in the comparison.
    EXPECT_EQ(sent[0], std::string("AT+CWMODE_CUR?\r\n\0", 17));
  }
}

TEST(WifiEsp82xxStation, ModeSetRefusesModesOutsideOneToThree) {
  WifiRig rig;
  rig.module.on("AT+CWMODE_DEF=", "\r\nOK\r\n");
  // 0 and 4 are the values just outside the range on either side.
  for (uint8_t mode : {0, 4}) {
    EXPECT_FALSE(rig.driver.setWifiMode(mode, true));
    EXPECT_EQ(rig.error(), 28);
  }
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_TRUE(rig.driver.setWifiMode(2, true));
  EXPECT_EQ(rig.sent(), Sent{"AT+CWMODE_DEF=2\r\n"});
}

// Equal flags go out as one command for interface 2. Different flags need two, first interface 0
// for the access point, then interface 1 for the station, so (true, false) gives "0,0" and "1,1".
TEST(WifiEsp82xxStation, DhcpFlagsAreSetInOneOrTwoCommands) {
  {
    WifiRig rig;
    rig.module.on("AT+CWDHCP_CUR=", "\r\nOK\r\n");
    EXPECT_TRUE(rig.driver.setDhcpStates(true, true, false));
    EXPECT_EQ(rig.sent(), Sent{"AT+CWDHCP_CUR=2,1\r\n"});
  }
  {
    WifiRig rig;
    rig.module.on("AT+CWDHCP_DEF=", "\r\nOK\r\n");
    EXPECT_TRUE(rig.driver.setDhcpStates(true, false, true));
    EXPECT_EQ(rig.sent(), (Sent{"AT+CWDHCP_DEF=0,0\r\n", "AT+CWDHCP_DEF=1,1\r\n"}));
  }
  {
    WifiRig rig;
    rig.module.on("AT+CWDHCP_CUR=", "\r\nERROR\r\n");
    EXPECT_FALSE(rig.driver.setDhcpStates(true, false, false));
    EXPECT_EQ(rig.error(), 1);
    // The first command has failed, so the one for the station must not follow it.
    EXPECT_EQ(rig.sent().size(), 1u);
  }
}

TEST(WifiEsp82xxStation, DhcpQueryGivesStationBitOneAndAccessPointBitZero) {
  for (auto [number, station, accessPoint] :
       std::vector<std::tuple<std::string, bool, bool>>{{"3", true, true}, {"1", false, true}, {"2", true, false}}) {
    WifiRig rig;
    rig.module.on("AT+CWDHCP_CUR?", "+CWDHCP_CUR:" + number + "\r\n\r\nOK\r\n");
    // Both start out as the opposite of what is expected, so a flag the driver leaves alone fails
    // the check.
    bool sta = !station, ap = !accessPoint;
    ASSERT_TRUE(rig.driver.getDhcpStates(sta, ap, false));
    EXPECT_EQ(sta, station);
    EXPECT_EQ(ap, accessPoint);
    unsigned char flags = 0;
    ASSERT_TRUE(rig.driver.getDhcpState(flags, false));
    // The raw query gives back the number from the reply: the access point counts 1 and the
    // station 2, so both together are 3.
    EXPECT_EQ(flags, (accessPoint ? 1 : 0) | (station ? 2 : 0));
  }
}

TEST(WifiEsp82xxStation, StationAddressIsCheckedThenSentQuoted) {
  WifiRig rig;
  rig.module.on("AT+CIPSTA_CUR=", "\r\nOK\r\n");
  KVR_HostAddress ip(192, 168, 1, 20), gateway(192, 168, 1, 1), mask(255, 255, 255, 0), zero(0, 0, 0, 0);
  // The three refusals share error 28, so the description has to tell them apart.
  struct Case {
    KVR_HostAddress gateway, mask;
    std::string text;
  } refused[] = {
      {zero, mask, "ESPxx do not support gateway set to 0.0.0.0"},
      {gateway, zero, "ESPxx do not support mask set to 0.0.0.0"},
      {gateway, KVR_HostAddress::NoAddress(), "argument can only be Ipv4"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(rig.driver.STA_setIp(ip, c.gateway, c.mask, false));
    EXPECT_EQ(rig.error(), 28);
    EXPECT_NE(KVR_Object::getLastErrorDescription().find(c.text), std::string::npos);
  }
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_TRUE(rig.driver.STA_setIp(zero, gateway, mask, false));
  EXPECT_EQ(rig.sent(), Sent{"AT+CIPSTA_CUR=\"0.0.0.0\",\"192.168.1.1\",\"255.255.255.0\"\r\n"});
}

TEST(WifiEsp82xxStation, StationAddressQueryReadsThreeQuotedAddresses) {
  WifiRig rig;
  rig.module.on("AT+CIPSTA_DEF?",
                "+CIPSTA_DEF:ip:\"10.0.0.7\"\r\n+CIPSTA_DEF:gateway:\"10.0.0.1\"\r\n"
                "+CIPSTA_DEF:netmask:\"255.0.0.0\"\r\n\r\nOK\r\n");
  KVR_HostAddress ip, gateway, mask;
  ASSERT_TRUE(rig.driver.STA_getIp(ip, gateway, mask, true));
  EXPECT_EQ(ip.toString(), "10.0.0.7");
  EXPECT_EQ(gateway.toString(), "10.0.0.1");
  EXPECT_EQ(mask.toString(), "255.0.0.0");
  // The inner query needs the device lock held exactly once.
  EXPECT_FALSE(rig.driver.pSTA_getIp(ip, gateway, mask, true));
  EXPECT_EQ(rig.error(), 63);
}

TEST(WifiEsp82xxStation, AddressesOfBothInterfaces) {
  const std::string lines =
      "+CIFSR:APIP,\"192.168.4.1\"\r\n+CIFSR:APMAC,\"1a:2b:3c:4d:5e:6f\"\r\n"
      "+CIFSR:STAIP,\"10.1.2.3\"\r\n";
  // The station MAC line may be absent. The query then still succeeds and leaves staMac empty.
  for (bool withStationMac : {false, true}) {
    WifiRig rig;
    rig.module.on("AT+CIFSR\r\n",
                  lines + (withStationMac ? "+CIFSR:STAMAC,\"AA:BB:CC:DD:EE:FF\"\r\n" : "") + "\r\nOK\r\n");
    KVR_HostAddress apIp, staIp;
    std::vector<uint8_t> apMac, staMac;
    ASSERT_TRUE(rig.driver.getAddresses(apIp, staIp, apMac, staMac));
    EXPECT_EQ(apIp.toString(), "192.168.4.1");
    EXPECT_EQ(staIp.toString(), "10.1.2.3");
    EXPECT_EQ(apMac, (std::vector<uint8_t>{0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f}));
    EXPECT_EQ(staMac,
              withStationMac ? (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}) : std::vector<uint8_t>{});
  }
  WifiRig rig;
  // The comma after APIP is left out and the reply ends in ERROR, so the query fails as a whole.
  rig.module.on("AT+CIFSR\r\n", "+CIFSR:APIP\"192.168.4.1\"\r\nERROR\r\n");
  KVR_HostAddress apIp, staIp;
  std::vector<uint8_t> apMac, staMac;
  EXPECT_FALSE(rig.driver.getAddresses(apIp, staIp, apMac, staMac));
  EXPECT_EQ(rig.error(), 1);
}

TEST(WifiEsp82xxStation, SerialLineAndMacValuesAreCheckedBeforeSending) {
  WifiRig rig;
  rig.module.on("AT+UART_CUR=", "\r\nOK\r\n");
  rig.module.on("AT+CIPSTAMAC_DEF=", "\r\nOK\r\n");
  // The settings are passed as codes and not as the numbers sent: 3 stands for 8 data bits. Code 4
  // below has no counterpart and is refused.
  EXPECT_TRUE(rig.driver.setUartConfiguration("115200", 3, 0, 0, 3, false));
  EXPECT_EQ(rig.sent(), Sent{"AT+UART_CUR=115200,8,1,0,3\r\n"});
  EXPECT_FALSE(rig.driver.setUartConfiguration("115200", 4, 0, 0, 0, false));
  // A line end inside an argument would begin a second command, so the text is checked before it
  // is put into one. The MAC text below is refused for the same reason.
  EXPECT_FALSE(rig.driver.setUartConfiguration("115200\r\nAT+RST", 3, 0, 0, 0, false));
  EXPECT_FALSE(rig.driver.STA_setMac("aa:bb:cc:dd:ee:ff\"\r\nAT+RST", true));
  EXPECT_EQ(rig.error(), 28);
  EXPECT_EQ(rig.sent().size(), 1u);
  EXPECT_TRUE(rig.driver.STA_setMac("aa:bb:cc:dd:ee:ff", true));
  EXPECT_EQ(rig.sent().back(), "AT+CIPSTAMAC_DEF=\"aa:bb:cc:dd:ee:ff\"\r\n");
}

TEST(WifiEsp82xxStation, CommandsNeedAnAvailableModule) {
  WifiRig rig;
  rig.driver.setNetworkStatus(KVR_EthernetInterface::NetworkStatus_Booting);
  uint8_t mode = 0;
  EXPECT_FALSE(rig.driver.getWifiMode(mode, false));
  EXPECT_EQ(rig.error(), 153);
  rig.driver.setNetworkStatus(KVR_EthernetInterface::NetworkStatus_Ready);
  // The status is good again but the AT channel is stopped, which is a separate condition with its
  // own error, 19 instead of 153.
  rig.module.stopAt();
  EXPECT_FALSE(rig.driver.getWifiMode(mode, false));
  EXPECT_EQ(rig.error(), 19);
  EXPECT_TRUE(rig.sent().empty());
}

}  // namespace
