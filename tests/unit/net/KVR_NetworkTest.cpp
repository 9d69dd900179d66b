#include <gtest/gtest.h>

#include <cerrno>
#include <list>
#include <memory>
#include <vector>

#include "kavrone/net/KVR_NetworksManager.h"
#include "support/FakeNetworks.h"
#include "support/LogCapture.h"

namespace {

constexpr unsigned int kLan = 0xC0A80114;  // 192.168.1.20
constexpr unsigned int kMask24 = 0xFFFFFF00;
constexpr unsigned int kTen = 0x0A000005;  // 10.0.0.5
constexpr unsigned int kMask8 = 0xFF000000;

KVR_HostAddress ip(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
  return KVR_HostAddress(a, b, c, d);
}

TEST(KVR_NetworkTest, BroadcastReachabilityAndMacText) {
  KVR_Network lan("eth0", KVR_HostAddress(kLan), KVR_HostAddress(kMask24), {0, 26, 43});
  EXPECT_EQ(lan.getNetworkBroadcastAddress().toString(), "192.168.1.255");
  EXPECT_TRUE(lan.isReachable(ip(192, 168, 1, 200)));
  EXPECT_FALSE(lan.isReachable(ip(192, 168, 2, 1)));
  EXPECT_FALSE(lan.isReachable(KVR_HostAddress()));
  EXPECT_FALSE(lan.isLoopBack());
  EXPECT_FALSE(KVR_Network("x", KVR_HostAddress(kLan), KVR_HostAddress(), {}).getNetworkBroadcastAddress().isValid());
  EXPECT_EQ(KVR_Network::stringifyMac({0, 26, 43}), "00:1A:2B");
  EXPECT_EQ(KVR_Network::stringifyMac({}), "Invalid Mac Address");
  // Equality is address and mask, whatever the name and hardware address.
  EXPECT_TRUE(lan == KVR_Network("wlan0", KVR_HostAddress(kLan), KVR_HostAddress(kMask24), {1}));
  EXPECT_FALSE(lan == KVR_Network("eth0", KVR_HostAddress(kLan), KVR_HostAddress(kMask8), {0, 26, 43}));
}

class KVR_NetworksManagerTest : public ::testing::Test {
 protected:
  FakeNetworks networks;
};

TEST_F(KVR_NetworksManagerTest, KeepsAddressedEthernetAndWirelessAdaptersOnly) {
  KVR_NetworkAdapterInfo disconnected = FakeNetworks::ethernet("wlan0", 0, 0);
  KVR_NetworkAdapterInfo loopback = FakeNetworks::ethernet("lo", 0x7F000001, kMask8);
  loopback.kind = KVR_NetworkAdapterInfo::Kind::Skipped;
  KVR_NetworkAdapterInfo odd = FakeNetworks::ethernet("can0", 0x0B000001, kMask8);
  odd.kind = KVR_NetworkAdapterInfo::Kind::Unknown;
  odd.systemType = 280;
  networks.set({FakeNetworks::ethernet("eth0", kLan, kMask24), disconnected, loopback, odd});
  LogCapture log;
  KVR_NetworksManager manager;
  auto used = manager.getUsedNetworks();
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used.front()->getName(), "eth0");
  EXPECT_EQ(used.front()->getNetworkBroadcastAddress().toString(), "192.168.1.255");
  EXPECT_EQ(KVR_Network::stringifyMac(used.front()->getMacAddress()), "02:00:00:00:00:14");
  EXPECT_EQ(LogCapture::lines(log.warnings),
            (std::vector<std::string>{"[KVR_Network::getLocalNetworks]Unknown type 280"}));
  EXPECT_TRUE(manager.isMineIpAddress(KVR_HostAddress(kLan)));
  EXPECT_FALSE(manager.isMineIpAddress(ip(192, 168, 1, 21)));
}

TEST_F(KVR_NetworksManagerTest, NetworksKeepTheirObjectAndPlaceAcrossRefreshes) {
  auto a = FakeNetworks::ethernet("eth0", kLan, kMask24);
  auto b = FakeNetworks::ethernet("eth1", kTen, kMask8);
  networks.set({a, b});
  KVR_NetworksManager manager;
  auto first = manager.getUsedNetworks();
  ASSERT_EQ(first.size(), 2u);
  const KVR_Network* lan = first.front();
  const KVR_Network* ten = first.back();

  // eth0 goes away: it leaves the used list but its object stays valid.
  networks.set({b});
  EXPECT_EQ(manager.getUsedNetworks(true), (std::list<const KVR_Network*>{ten}));
  EXPECT_EQ(lan->getName(), "eth0");

  // It comes back, after eth1 in the system's order: same object, old place.
  networks.set({b, a});
  EXPECT_EQ(manager.getUsedNetworks(true), (std::list<const KVR_Network*>{lan, ten}));

  // An address change is a new network, appended; the old one leaves.
  auto moved = FakeNetworks::ethernet("eth1", 0x0A000006, kMask8);
  networks.set({a, moved});
  auto after = manager.getUsedNetworks(true);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.front(), lan);
  EXPECT_NE(after.back(), ten);
  EXPECT_EQ(after.back()->getAddress().toString(), "10.0.0.6");
}

// The broadcast of every frame reads the directed broadcast addresses into
// a fixed array: in the used list's order, cut at the capacity, with the
// full count told so the caller sees what was left out.
TEST_F(KVR_NetworksManagerTest, UsedBroadcastAddressesFollowTheUsedList) {
  networks.set({FakeNetworks::ethernet("eth1", kTen, kMask8), FakeNetworks::ethernet("eth0", kLan, kMask24)});
  KVR_NetworksManager manager;
  uint32_t addresses[3] = {0, 0, 0};
  EXPECT_EQ(manager.getUsedBroadcastAddresses(addresses, 3), 2u);
  EXPECT_EQ(addresses[0], 0x0AFFFFFFu);
  EXPECT_EQ(addresses[1], 0xC0A801FFu);
  EXPECT_EQ(addresses[2], 0u);
  uint32_t one[2] = {0, 0};
  EXPECT_EQ(manager.getUsedBroadcastAddresses(one, 1), 2u);
  EXPECT_EQ(one[0], 0x0AFFFFFFu);
  EXPECT_EQ(one[1], 0u);

  networks.set({FakeNetworks::ethernet("eth0", kLan, kMask24)});
  manager.getUsedNetworks(true);
  EXPECT_EQ(manager.getUsedBroadcastAddresses(addresses, 3), 1u);
  EXPECT_EQ(addresses[0], 0xC0A801FFu);
}

// A query the system refuses (at the descriptor limit) says nothing about
// the networks: the lists stay until a query succeeds again, and the error
// says why.
TEST_F(KVR_NetworksManagerTest, FailedQueriesKeepTheListsAndTheLastAnswer) {
  networks.set({FakeNetworks::ethernet("eth0", kLan, kMask24)});
  KVR_NetworksManager manager;
  LogCapture log;
  networks.set({}, KVR_NetworksPlateform::Listing::OutOfMemory);
  EXPECT_EQ(manager.getUsedNetworks(true).size(), 1u);
  EXPECT_EQ(KVR_Object::getLastError(), 11);
  EXPECT_EQ(KVR_NetworksManager::getLocalNetworks(), nullptr);

  networks.set({}, KVR_NetworksPlateform::Listing::Failed, true, EMFILE);
  const std::list<const KVR_Network*> kept = manager.getUsedNetworks(true);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front()->getName(), "eth0");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TooManyOpenFiles);
  EXPECT_NE(log.warnings.str().find("[KVR_Network::getLocalNetworks] GetAdaptersInfo failed with error: 24"),
            std::string::npos);
  std::unique_ptr<std::vector<KVR_Network>> none(KVR_NetworksManager::getLocalNetworks());
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TooManyOpenFiles);
  KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
  EXPECT_TRUE(manager.isLanAvailable());  // no answer yet: let the caller try
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TooManyOpenFiles);

  networks.set({FakeNetworks::ethernet("eth1", kTen, kMask8)}, KVR_NetworksPlateform::Listing::Ok, false);
  const std::list<const KVR_Network*> updated = manager.getUsedNetworks(true);
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated.front()->getName(), "eth1");
  EXPECT_FALSE(manager.isLanAvailable());
  networks.set({}, KVR_NetworksPlateform::Listing::Failed, true, ENFILE);
  EXPECT_FALSE(manager.isLanAvailable());  // the last answer
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TooManyOpenFiles);
  EXPECT_EQ(manager.getUsedNetworks(true).size(), 1u);

  // A machine that really has no adapter empties the list.
  networks.set({});
  EXPECT_TRUE(manager.getUsedNetworks(true).empty());
}

TEST_F(KVR_NetworksManagerTest, MaskForAnAddress) {
  networks.set({FakeNetworks::ethernet("eth0", kLan, kMask24)});
  KVR_NetworksManager manager;
  LogCapture log;
  struct Case {
    KVR_HostAddress host;
    const char* mask;
  };
  for (const Case& c : {Case{ip(192, 168, 1, 77), "255.255.255.0"}, Case{ip(2, 1, 2, 3), "2.255.255.255"},
                        Case{ip(10, 9, 8, 7), "10.255.255.255"}, Case{ip(172, 16, 0, 1), "Invalid Address"}}) {
    EXPECT_EQ(manager.getNetworkMaskForAddress(c.host).toString(), c.mask) << c.host.toString();
  }
  EXPECT_EQ(LogCapture::lines(log.errors),
            (std::vector<std::string>{"Device with host address 172.16.0.1 is not reacheable with current network "
                                      "adapter"}));
}

TEST_F(KVR_NetworksManagerTest, FirewallCheckFindsNoStoppingRule) {
  KVR_WString description("unchanged");
  EXPECT_TRUE(KVR_NetworksManager::checkFirewallRules(2430, KVR_Socket::UDP, description));
  EXPECT_EQ(description.toString(), "unchanged");
}

}  // namespace
