#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_SettingItemChanger.h"
#include "unit/wifi/WifiRig.h"
#include "wifi/KVR_Esp82xxCustom.h"

namespace {

const std::string StationReply =
    "+CIPSTA_CUR:ip:\"10.0.0.7\"\r\n+CIPSTA_CUR:gateway:\"10.0.0.1\"\r\n+CIPSTA_CUR:netmask:\"255.255.0."
    "0\"\r\n\r\nOK\r\n";

size_t count(const std::vector<std::string>& sent, const std::string& command) {
  size_t n = 0;
  for (const std::string& s : sent) n += s == command ? 1 : 0;
  return n;
}

TEST(WifiEsp82xxFacets, StationAddressIsCachedForFiveSeconds) {
  WifiRig rig;
  rig.module.on("AT+CIPSTA_CUR?", StationReply);
  EXPECT_EQ(rig.driver.getLocalNetworkAddress().toString(), "10.0.0.7");
  rig.timing.advance(1000);
  EXPECT_EQ(rig.driver.getNetworkMask().toString(), "255.255.0.0");
  EXPECT_EQ(count(rig.sent(), "AT+CIPSTA_CUR?\r\n"), 1u);
  rig.timing.advance(5000);
  EXPECT_EQ(rig.driver.getLocalNetworkAddress().toString(), "10.0.0.7");
  EXPECT_EQ(count(rig.sent(), "AT+CIPSTA_CUR?\r\n"), 2u);
  rig.driver.invalidateCaches();
  rig.driver.getLocalNetworkAddress();
  EXPECT_EQ(count(rig.sent(), "AT+CIPSTA_CUR?\r\n"), 3u);
}

TEST(WifiEsp82xxFacets, ABusyModuleIsAskedAgainEvery600MsForThirtySeconds) {
  WifiRig rig;
  rig.module.on("AT+CIPSTA_CUR?", "busy p...\r\n");
  EXPECT_FALSE(rig.driver.getLocalNetworkAddress().isIpv4());
  EXPECT_EQ(rig.timing.sleeps(), std::vector<uint64_t>(50, 600));
  EXPECT_EQ(count(rig.sent(), "AT+CIPSTA_CUR?\r\n"), 51u);
}

TEST(WifiEsp82xxFacets, AdaptersAndCurrentConfiguration) {
  WifiRig rig;
  EXPECT_EQ(rig.driver.getNetworkAdaptersCount(), 2u);
  EXPECT_EQ(rig.driver.getNetworkAdapterName(0), "Station adapter");
  EXPECT_EQ(rig.driver.getNetworkAdapterName(1), "Access point adapter");
  EXPECT_EQ(rig.driver.getNetworkAdapterName(2), "Unknown adapter");
  EXPECT_EQ(rig.error(), 23);
  EXPECT_FALSE(rig.driver.canModifyMac(2));
  EXPECT_EQ(rig.error(), 23);
  EXPECT_TRUE(rig.driver.canModifyIpConf(0));
  EXPECT_FALSE(rig.driver.canModifyIpConf(1));
  EXPECT_FALSE(rig.driver.setMac(0, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(rig.error(), 19);

  rig.module.on("AT+CIPSTA_CUR?", StationReply);
  rig.module.on("AT+CIFSR",
                "+CIFSR:APIP,\"192.168.4.1\"\r\n+CIFSR:APMAC,\"1a:2b:3c:4d:5e:6f\"\r\n"
                "+CIFSR:STAIP,\"10.0.0.7\"\r\n+CIFSR:STAMAC,\"aa:bb:cc:dd:ee:ff\"\r\n\r\nOK\r\n");
  rig.module.on("AT+CWMODE_CUR?", "+CWMODE_CUR:3\r\n\r\nOK\r\n");
  rig.module.on("AT+CWDHCP_CUR?", "+CWDHCP_CUR:1\r\n\r\nOK\r\n");
  bool enable = false, dhcp = true;
  KVR_HostAddress address, mask, gateway;
  std::vector<uint8_t> mac;
  std::list<KVR_HostAddress> dns;
  ASSERT_TRUE(rig.driver.getCurrentIpConf(1, enable, dhcp, address, mask, gateway, mac, dns));
  EXPECT_TRUE(enable);
  EXPECT_TRUE(dhcp);
  EXPECT_EQ(address.toString(), "192.168.4.1");
  EXPECT_EQ(mask.toString(), "255.255.255.0");
  EXPECT_FALSE(gateway.isIpv4());
  EXPECT_EQ(mac, (std::vector<uint8_t>{0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f}));
  ASSERT_TRUE(rig.driver.getCurrentIpConf(0, enable, dhcp, address, mask, gateway, mac, dns));
  EXPECT_TRUE(enable);
  EXPECT_FALSE(dhcp);
  EXPECT_EQ(gateway.toString(), "10.0.0.1");
  EXPECT_EQ(mac, (std::vector<uint8_t>{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
  std::vector<uint8_t> stationMac;
  ASSERT_TRUE(rig.driver.getMac(stationMac));
  EXPECT_EQ(stationMac, mac);
}

TEST(WifiEsp82xxFacets, AddressTranslationLine) {
  KVR_InternetInterface::UpnpInformations info{};
  size_t position = 0;
  const std::string line = "+QMTR_NAT:1,6,8080,8081,50000,50001,203.0.113.7,3,718";
  ASSERT_TRUE(KVR_Esp82xx_ParseQmtrNat("AT+QMTR_NAT?\r\r\n" + line + "\r\n\r\nOK\r\n", info, position));
  EXPECT_EQ(position, 15 + line.size());
  EXPECT_EQ(info.flag, 1);
  EXPECT_EQ(info.state, 6);
  EXPECT_EQ(info.number1, 50000);
  EXPECT_EQ(info.publicTcpPort, 50001);
  EXPECT_EQ(info.number3, 8080);
  EXPECT_EQ(info.publicUdpPort, 8081);
  EXPECT_EQ(info.publicIpAddress, KVR_HostAddress(203, 0, 113, 7).toIPv4Address());
  EXPECT_EQ(info.value8, 3);
  EXPECT_EQ(info.value16, 718);
  ASSERT_TRUE(KVR_Esp82xx_ParseQmtrNat("+QMTR_NAT:1,6,8080,8081,50000,70000,203.0.113.7,3,718\r\n", info, position));
  EXPECT_EQ(info.publicTcpPort, 4464);
  EXPECT_FALSE(KVR_Esp82xx_ParseQmtrNat("+QMTR_NAT:1,6,,8081,50000,50001,203.0.113.7,3,718\r\n", info, position));
  EXPECT_FALSE(KVR_Esp82xx_ParseQmtrNat("+QMTR_NAT:1,9,8080,8081,50000,50001,203.0.113.7,3,718\r\n", info, position));
}

TEST(WifiEsp82xxFacets, UpnpStateNeedsTheDeviceToDeclareIt) {
  WifiRig rig;
  KVR_InternetInterface::UpnpInformations info{};
  info.state = 42;
  EXPECT_FALSE(rig.driver.getUpnpInformations(&info));
  EXPECT_EQ(rig.error(), 19);
  EXPECT_TRUE(rig.sent().empty());

  rig.driver.setUpnpSupported(true);
  rig.module.on("AT+QMTR_NAT?", "+QMTR_NAT:1,,8080,8081,50000,50001,203.0.113.7,3,718\r\n\r\nOK\r\n");
  EXPECT_FALSE(rig.driver.getUpnpInformations(&info));
  EXPECT_EQ(rig.error(), 105);
  EXPECT_EQ(info.state, 42);
  rig.module.on("AT+QMTR_NAT?", "+QMTR_NAT:1,6,8080,8081,50000,50001,203.0.113.7,3,718\r\n\r\nOK\r\n");
  ASSERT_TRUE(rig.driver.getUpnpInformations(&info));
  EXPECT_EQ(info.state, 6);
  EXPECT_EQ(rig.sent().back(), "AT+QMTR_NAT?\r\n");
}

TEST(WifiEsp82xxFacets, DhcpReleaseNeedsTheModuleFirmwaresOwnCommands) {
  WifiRig rig;
  EXPECT_FALSE(rig.driver.releaseDhcp());
  EXPECT_EQ(rig.error(), 19);
  rig.module.on("AT+GMR\r\n",
                "AT version:1.2.0.0(x)\r\nSDK version:2.0.0(y)\r\ncompile time:Mar 14 2017 09:30:00\r\n"
                "QMTR user code version: 0.1.0\r\nOK\r\n");
  rig.module.on("AT+QMTR_DHCPR", "\r\nOK\r\n");
  KVR_WifiEsp82xx::ModuleVersion version;
  ASSERT_TRUE(rig.driver.getModuleVersion(version));
  EXPECT_TRUE(rig.driver.releaseDhcp());
  EXPECT_EQ(rig.sent().back(), "AT+QMTR_DHCPR\r\n");
}

}  // namespace

namespace {

class ValueStore : public KVR_SettingItemChanger {
 public:
  void getSettingValue(uint32_t id, KVR_Variant& value) override {
    if (values.count(id)) value = values[id];
  }
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override {
    values[id] = value;
    return true;
  }
  std::map<uint32_t, KVR_Variant> values;
};

TEST(WifiEsp82xxFacets, EthernetSettingItemsAndTheSavedStationConfiguration) {
  WifiRig rig;
  FakeWifiSettings settings;
  ValueStore store;
  rig.device.setSettings(&settings);
  EXPECT_FALSE(rig.driver.addEthernetSettingItems(&settings, &store));
  ASSERT_EQ(settings.getSettingsCount(), 6u);
  for (uint32_t id = 11; id <= 16; ++id) {
    KVR_SettingItem* item = settings.getSettingItemByUID(id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getCategoryName(), "Ethernet");
    EXPECT_EQ(item->isEnabled(), id != 16);
  }

  rig.module.on("AT+CWDHCP_DEF=", "\r\nOK\r\n");
  rig.module.on("AT+CIPSTA_DEF=", "\r\nOK\r\n");
  KVR_HostAddress ip(10, 0, 0, 9), mask(255, 0, 0, 0), gateway(10, 0, 0, 1);
  ASSERT_TRUE(rig.driver.setIpConf(0, true, true, ip, mask, gateway, {}, {}));
  EXPECT_TRUE(store.values[11].toBool());
  EXPECT_EQ(settings.stores, 1);
  EXPECT_EQ(rig.sent(), std::vector<std::string>{"AT+CWDHCP_DEF=2,1\r\n"});
  ASSERT_TRUE(rig.driver.setIpConf(0, false, false, ip, mask, gateway, {}, {}));
  EXPECT_EQ(rig.sent(),
            (std::vector<std::string>{"AT+CWDHCP_DEF=2,1\r\n", "AT+CWDHCP_DEF=0,1\r\n", "AT+CWDHCP_DEF=1,0\r\n",
                                      "AT+CIPSTA_DEF=\"10.0.0.9\",\"10.0.0.1\",\"255.0.0.0\"\r\n"}));
  EXPECT_FALSE(rig.driver.setIpConf(1, false, false, ip, mask, gateway, {}, {}));
  EXPECT_EQ(rig.error(), 19);

  rig.module.on("AT+CWDHCP_DEF?", "+CWDHCP_DEF:1\r\n\r\nOK\r\n");
  rig.module.on("AT+CIPSTA_DEF?",
                "+CIPSTA_DEF:ip:\"10.0.0.9\"\r\n+CIPSTA_DEF:gateway:\"10.0.0.1\"\r\n"
                "+CIPSTA_DEF:netmask:\"255.0.0.0\"\r\n\r\nOK\r\n");
  rig.module.on("AT+CIFSR",
                "+CIFSR:APIP,\"192.168.4.1\"\r\n+CIFSR:APMAC,\"1a:2b:3c:4d:5e:6f\"\r\n"
                "+CIFSR:STAIP,\"10.0.0.9\"\r\n+CIFSR:STAMAC,\"aa:bb:cc:dd:ee:ff\"\r\n\r\nOK\r\n");
  bool enable = true, dhcp = true;
  KVR_HostAddress a, m, g;
  std::vector<uint8_t> mac;
  std::list<KVR_HostAddress> dns;
  ASSERT_TRUE(rig.driver.getIpConf(0, enable, dhcp, a, m, g, mac, dns));
  EXPECT_FALSE(enable);
  EXPECT_FALSE(dhcp);
  EXPECT_EQ(a.toString(), "10.0.0.9");
  EXPECT_EQ(g.toString(), "10.0.0.1");
  EXPECT_EQ(mac, (std::vector<uint8_t>{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
  ASSERT_TRUE(rig.driver.getIpConf(1, enable, dhcp, a, m, g, mac, dns));
  EXPECT_TRUE(dhcp);
  EXPECT_EQ(m.toString(), "255.255.255.0");
  EXPECT_FALSE(g.isIpv4());
  EXPECT_EQ(mac, (std::vector<uint8_t>{0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f}));

  rig.device.setSettings(nullptr);
  EXPECT_FALSE(rig.driver.getIpConf(0, enable, dhcp, a, m, g, mac, dns));
  EXPECT_EQ(rig.error(), 54);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("No settings interface implemented"), std::string::npos);
  settings.clearSettingItems();
}

}  // namespace
