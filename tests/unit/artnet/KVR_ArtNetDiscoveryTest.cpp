#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "artnet/KVR_ArtNetBroadcastTarget.h"
#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "support/FakeArtNetPeer.h"
#include "support/FakeNetworks.h"
#include "support/LogCapture.h"

namespace P = KVR_ArtNetPackets;

namespace {

const KVR_HostAddress kPeer(127, 0, 0, 2);

std::vector<uint8_t> reply(const char* shortName, uint8_t macTail, const KVR_HostAddress& ip = kPeer) {
  P::PollReplyFields f;
  f.ipAddress = ip.toIPv4Address();
  f.shortName = shortName;
  f.ports = {{0x80, 0, 0}};
  f.mac = {0x02, 0x42, 0x0A, 0x42, 0x00, macTail};
  const auto r = P::buildPollReply(f);
  return std::vector<uint8_t>(r.begin(), r.end());
}

class Listeners : public KVR_Bus::CallBackOnDeviceFound, public KVR_Bus::CallBackHotPlug {
 public:
  struct Found {
    int status;
    std::string name, description;
  };
  void onDeviceFound(KVR_BusType, int status, std::string name, std::string description) override {
    std::lock_guard<std::mutex> lock(mutex);
    found.push_back({status, name, description});
  }
  bool onDeviceArrival(KVR_Device*, int, const KVR_BusType&, const std::string&, const std::string& d) override {
    std::lock_guard<std::mutex> lock(mutex);
    arrivals.push_back(d);
    return accept;
  }
  bool onDeviceLeft(KVR_Device* device, const KVR_BusType&) override {
    std::lock_guard<std::mutex> lock(mutex);
    leftStates.push_back(device->getDeviceState());
    return accept;
  }
  void onDeviceListChanged() override { ++listChanged; }
  size_t arrivalCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return arrivals.size();
  }

  std::mutex mutex;
  std::vector<Found> found;
  std::vector<std::string> arrivals;
  std::vector<KVR_DeviceState> leftStates;
  std::atomic<int> listChanged{0};
  std::atomic<bool> accept{false};
};

// The bus polls a fake node on 127.0.0.2 in place of the broadcast
// addresses; the machine's one adapter is scripted.
class ArtNetDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.isOpen());
    setAdapter(0x7F000001, 0xFF000000);
    KVR_ArtNetBroadcastTarget target;
    target.addresses = {kPeer};
    KVR_ArtNetBroadcastTarget::set(target);
    bus.setPort(0);
    bus.setPeerPort(peer.port());
    bus.setEnumerationDelayTime(300);
    bus.addCallBackOnDeviceFound(&listeners);
    bus.addCallBackHotPlug(&listeners);
    peer.answerPollsWith(reply("Stage left", 1));
  }
  void TearDown() override {
    KVR_ArtNetBroadcastTarget::set(KVR_ArtNetBroadcastTarget());
    bus.removeCallBackHotPlug(&listeners);
    bus.removeCallBackOnDeviceFound(&listeners);
  }
  void setAdapter(unsigned int address, unsigned int mask, bool alive = true) {
    networks.set({FakeNetworks::ethernet("eth0", address, mask)}, KVR_NetworksPlateform::Listing::Ok, alive);
    KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
  }
  void waitForArrivals(size_t count) {
    for (int i = 0; i < 250 && listeners.arrivalCount() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  FakeNetworks networks;
  Listeners listeners;
  FakeArtNetPeer peer{kPeer};
  KVR_ArtNetBus bus;
};

}  // namespace

TEST_F(ArtNetDiscoveryTest, ThreePassesFindANodeOnceThoughItAnswersEveryPoll) {
  ASSERT_TRUE(bus.enumerate(false, false, false));
  EXPECT_EQ(peer.count(P::OpPoll), 3u);
  ASSERT_EQ(bus.getDeviceCount(), 1u);
  auto* node = dynamic_cast<KVR_ArtNetDevice*>(bus.getDevice(0u));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getUID(), "ARTNET:02:42:0a:42:00:01");
  EXPECT_EQ(node->getNetworkMask().toString(), "255.0.0.0");
  EXPECT_EQ(bus.getDevice(node->getUID()), node);
  ASSERT_EQ(listeners.found.size(), 1u);
  EXPECT_EQ(listeners.found[0].status, 0);
  EXPECT_EQ(listeners.found[0].name, "Stage left");
  EXPECT_EQ(listeners.found[0].description, "IP: 127.0.0.2");

  // The next enumeration starts afresh: the node is found again as new.
  ASSERT_TRUE(bus.enumerate(false, false, false));
  EXPECT_EQ(bus.getDeviceCount(), 1u);
  EXPECT_EQ(listeners.found.size(), 2u);
  EXPECT_EQ(listeners.arrivalCount(), 0u);  // late answers of a known MAC
}

// Any host can send a reply naming another's address; the node is where
// the reply came from.
TEST_F(ArtNetDiscoveryTest, ANodeIsWhereItsReplyCameFromNotWhereItClaimsToBe) {
  peer.answerPollsWith(reply("Elsewhere", 1, KVR_HostAddress(127, 0, 0, 9)));
  ASSERT_TRUE(bus.enumerate(false, false, false));
  ASSERT_EQ(bus.getDeviceCount(), 1u);
  auto* node = dynamic_cast<KVR_ArtNetDevice*>(bus.getDevice(0u));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getNodeAddress().toString(), "127.0.0.2");
  ASSERT_EQ(listeners.found.size(), 1u);
  EXPECT_EQ(listeners.found[0].description, "IP: 127.0.0.2");
}

TEST_F(ArtNetDiscoveryTest, RepliesOutsideAnEnumerationNeedAHotPlugListener) {
  ASSERT_TRUE(bus.enumerate(false, false, false));
  ASSERT_EQ(bus.getDeviceCount(), 1u);
  const KVR_HostAddress other(127, 0, 0, 3);
  FakeArtNetPeer late(other);
  ASSERT_TRUE(late.send(reply("Refused", 2, other), bus.getPort()));
  waitForArrivals(1);
  EXPECT_EQ(bus.getDeviceCount(), 1u);
  EXPECT_EQ(listeners.listChanged.load(), 0);

  listeners.accept = true;
  ASSERT_TRUE(late.send(reply("Accepted", 3, other), bus.getPort()));
  waitForArrivals(2);
  for (int i = 0; i < 100 && bus.getDeviceCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(bus.getDeviceCount(), 2u);
  EXPECT_EQ(listeners.listChanged.load(), 1);
  std::lock_guard<std::mutex> lock(listeners.mutex);
  EXPECT_EQ(listeners.arrivals,
            (std::vector<std::string>{"Name: Refused\nIP: 127.0.0.3", "Name: Accepted\nIP: 127.0.0.3"}));
  EXPECT_EQ(bus.getDevice(1u)->getUID(), "ARTNET:02:42:0a:42:00:03");
}

TEST_F(ArtNetDiscoveryTest, ANodeNoAdapterReachesIsReportedAndKept) {
  setAdapter(0x0A000001, 0xFFFFFF00);  // 10.0.0.1/24
  LogCapture log;
  ASSERT_TRUE(bus.enumerate(false, false, false));
  EXPECT_EQ(bus.getDeviceCount(), 1u);
  ASSERT_EQ(listeners.found.size(), 2u);
  EXPECT_EQ(listeners.found[0].status, 10);
  EXPECT_EQ(listeners.found[0].name, "ArtNet Stage left");
  EXPECT_EQ(listeners.found[0].description,
            "a ArtNert device \"Stage left\" with IP:127.0.0.2\nis not reacheable, because this device is not properly "
            "configured to be reach by one of the following network adapter(s):\neth0 10.0.0.1/255.255.255.0\n");
  EXPECT_EQ(listeners.found[1].status, 0);
  EXPECT_NE(log.errors.str().find("[KVR_ArtNetBus::factoryArtNetDevice] Cannot find network mask for IP127.0.0.2 "
                                  "for device Stage left"),
            std::string::npos);
}

TEST_F(ArtNetDiscoveryTest, WithoutLanOrWithoutASendTheNodeListStays) {
  ASSERT_TRUE(bus.enumerate(false, false, false));
  setAdapter(0x7F000001, 0xFF000000, false);
  EXPECT_TRUE(bus.enumerate(false, false, false));
  EXPECT_EQ(bus.getDeviceCount(), 1u);
  EXPECT_EQ(peer.count(P::OpPoll), 3u);

  setAdapter(0x7F000001, 0xFF000000);
  KVR_ArtNetBroadcastTarget target;
  target.addresses = {KVR_HostAddress()};  // no address: the send fails
  KVR_ArtNetBroadcastTarget::set(target);
  LogCapture log;
  EXPECT_FALSE(bus.enumerate(false, false, false));
  EXPECT_NE(log.errors.str().find("[KVR_ArtNetBus::enumerate] sendPool failed"), std::string::npos);
  bus.setEnumerationDelayTime(0);
  KVR_ArtNetBroadcastTarget::set(KVR_ArtNetBroadcastTarget{6454, {kPeer}});
  EXPECT_TRUE(bus.enumerate(false, false, false));  // the enumerating flag was cleared
}

TEST_F(ArtNetDiscoveryTest, NodesNoAdapterReachesAnyMoreAreOfferedAsLeft) {
  ASSERT_TRUE(bus.enumerate(false, false, false));
  ASSERT_EQ(bus.getDeviceCount(), 1u);
  KVR_Device* node = bus.getDevice(0u);
  ASSERT_TRUE(node->open(true));
  peer.answerPollsWith({});  // gone: it would come back as an arrival otherwise
  const size_t polls = peer.count(P::OpPoll);
  setAdapter(0x0A000001, 0xFFFFFF00);
  EXPECT_TRUE(bus.networksChanged(false));  // refused: the node stays
  EXPECT_EQ(bus.getDeviceCount(), 1u);
  EXPECT_EQ(peer.count(P::OpPoll), polls + 3);  // a new ArtPoll after each offer

  ASSERT_TRUE(node->open(true));
  listeners.accept = true;
  const int changes = listeners.listChanged.load();
  EXPECT_TRUE(bus.networksChanged(false));
  EXPECT_EQ(bus.getDeviceCount(), 0u);
  EXPECT_EQ(listeners.listChanged.load(), changes + 1);
  std::lock_guard<std::mutex> lock(listeners.mutex);
  EXPECT_EQ(listeners.leftStates, (std::vector<KVR_DeviceState>{10, 10}));
}
