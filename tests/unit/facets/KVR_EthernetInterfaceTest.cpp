#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <utility>
#include <vector>

#include "kavrone/facets/KVR_EthernetInterface.h"

namespace {

// A device side that overrides nothing optional.
class Port : public KVR_EthernetInterface {
 public:
  const KVR_HostAddress& getLocalNetworkAddress() override { return m_address; }
  const KVR_HostAddress& getNetworkMask() override { return m_mask; }
  bool getMac(std::vector<uint8_t>& mac) override {
    if (!macReadable) return false;
    mac = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
    return true;
  }
  bool checkNetworkConnection(uint32_t) override { return true; }
  bool isDhcpReleaseSupported() override { return false; }
  bool canModifyIpConf(uint32_t) override { return false; }
  bool getIpConfUsedField(uint32_t, bool&, bool&, bool&, uint32_t&) override { return false; }
  bool setIpConf(uint32_t, bool, bool, const KVR_HostAddress&, const KVR_HostAddress&, const KVR_HostAddress&,
                 const std::vector<uint8_t>&, const std::list<KVR_HostAddress>&) override {
    return false;
  }
  bool getIpConf(uint32_t, bool&, bool&, KVR_HostAddress&, KVR_HostAddress&, KVR_HostAddress&, std::vector<uint8_t>&,
                 std::list<KVR_HostAddress>&) override {
    return false;
  }
  bool getDiscoveryRecordFlag() override { return false; }

  bool macReadable = true;

 private:
  KVR_HostAddress m_address{192, 168, 1, 20};
  KVR_HostAddress m_mask{255, 255, 255, 0};
};

TEST(KVR_EthernetInterfaceTest, StatusNames) {
  const std::pair<int, const char*> names[] = {{0, "Device is booting"},
                                               {1, "Status feedback not supported"},
                                               {500, "Network peripheral cannot be initialized"},
                                               {1000, "Network peripheral is initialized"},
                                               {2000, "Network is disconnected"},
                                               {3000, "Network is connected"},
                                               {4000, "Device has an Ip address"},
                                               {10000, "Device is ready to communicate"},
                                               {7, "Unknown (7)"},
                                               {-5, "Unknown (-5)"}};
  for (const auto& [status, name] : names) EXPECT_EQ(KVR_EthernetInterface::getNetworkStatusName(status), name);
}

TEST(KVR_EthernetInterfaceTest, OptionalFeaturesAnswerNotSupported) {
  Port port;
  EXPECT_EQ(port.getInterfaceType(), 1);
  EXPECT_EQ(port.getInterfaceName(), "Ethernet");
  EXPECT_EQ(port.getNetworkAdaptersCount(), 1u);
  EXPECT_EQ(port.getNetworkAdapterName(5), "Default adapter");
  EXPECT_FALSE(port.isDnsSupported());
  EXPECT_FALSE(port.canModifyMac(0));
  port.enabledSendAlive(true);
  port.setSendAlivePeriod(5000);
  EXPECT_FALSE(port.isSendAliveEnabled());
  EXPECT_EQ(port.getSendAlivePeriod(), 0u);
  EXPECT_TRUE(port.isGetCurrentIpConfSupported());

  std::list<KVR_HostAddress> servers;
  const std::function<bool()> unsupported[] = {
      [&] { return port.releaseDhcp(); },
      [&] { return port.dnsDummyQuery(); },
      [&] {
        return port.setMac(0, {1, 2, 3, 4, 5, 6});
      },
      [&] { return port.setDnsServers(0, servers); },
      [&] { return port.getDnsServers(0, servers); },
  };
  for (const auto& call : unsupported) {
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    EXPECT_FALSE(call());
    EXPECT_EQ(KVR_Object::getLastError(), 19);
  }
  for (bool extended : {false, true}) {
    KVR_EthernetInterface::NetworkStatus status = 3000;
    EXPECT_FALSE(extended ? port.getExtendedNetworkStatus(status) : port.getNetworkStatus(status));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(KVR_Object::getLastError(), 19);
  }
}

TEST(KVR_EthernetInterfaceTest, CurrentIpConfiguration) {
  Port port;
  bool enable = false, dhcp = true;
  KVR_HostAddress address, mask, gateway(10, 0, 0, 1);
  std::vector<uint8_t> mac{9};
  std::list<KVR_HostAddress> dns{KVR_HostAddress(8, 8, 8, 8)};

  EXPECT_FALSE(port.getCurrentIpConf(1, enable, dhcp, address, mask, gateway, mac, dns));
  EXPECT_EQ(KVR_Object::getLastError(), 23);
  EXPECT_FALSE(enable);
  EXPECT_TRUE(dhcp);
  EXPECT_FALSE(address.isValid());
  EXPECT_EQ(gateway, KVR_HostAddress(10, 0, 0, 1));
  EXPECT_EQ(mac, std::vector<uint8_t>{9});
  EXPECT_EQ(dns.size(), 1u);

  port.macReadable = false;
  ASSERT_TRUE(port.getCurrentIpConf(0, enable, dhcp, address, mask, gateway, mac, dns));
  EXPECT_TRUE(enable);
  EXPECT_FALSE(dhcp);
  EXPECT_EQ(address, KVR_HostAddress(192, 168, 1, 20));
  EXPECT_EQ(mask, KVR_HostAddress(255, 255, 255, 0));
  EXPECT_FALSE(gateway.isValid());
  EXPECT_TRUE(dns.empty());

  port.macReadable = true;
  ASSERT_TRUE(port.getCurrentIpConf(0, enable, dhcp, address, mask, gateway, mac, dns));
  EXPECT_EQ(mac.size(), 6u);
}

}  // namespace
