/*
 * Tests the Art-Net bus through its configuration interface: adding controllers, broadcast
 * listeners and plain virtual nodes, removing them, enumerating, and answering a poll. Each
 * fixture test gets a new bus, whose polls go to a fake peer on this machine and whose callbacks
 * land in Listeners. The broadcast target and the library instance outlive a bus, so SetUp
 * prepares them and TearDown resets the target and, once a test has set the software, destroys the
 * instance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "artnet/KVR_ArtNetBroadcastTarget.h"
#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/artnet/KVR_ArtNetBusConfiguration.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/net/KVR_Network.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "support/FakeArtNetPeer.h"
#include "support/FakeInterComLink.h"
#include "support/FakeNetworks.h"
#include "support/HostDoubles.h"

namespace P = KVR_ArtNetPackets;

namespace {

using Node = KVR_VirtualArtNetDevice;
const KVR_HostAddress kPeer(127, 0, 0, 2);

// Null when the device is null or of another class, which the tests check before using the node.
Node* asNode(KVR_Device* device) {
  return dynamic_cast<Node*>(device);
}

std::vector<uint8_t> macOf(Node* node) {
  std::vector<uint8_t> mac;
  node->getMac(mac);
  return mac;
}

// Keeps each found device as "status|name|description" and counts list changes. The mutex and the
// atomic counter let callbacks come from a thread other than the test's; read found with the mutex
// held.
class Listeners : public KVR_Bus::CallBackOnDeviceFound, public KVR_Bus::CallBackHotPlug {
 public:
  void onDeviceFound(KVR_BusType, int status, std::string name, std::string description) override {
    std::lock_guard<std::mutex> lock(mutex);
    found.push_back(std::to_string(status) + "|" + name + "|" + description);
  }
  bool onDeviceArrival(KVR_Device*, int, const KVR_BusType&, const std::string&, const std::string&) override {
    return false;
  }
  bool onDeviceLeft(KVR_Device*, const KVR_BusType&) override { return false; }
  void onDeviceListChanged() override { ++listChanged; }

  std::mutex mutex;
  std::vector<std::string> found;
  std::atomic<int> listChanged{0};
};

// A host that wants the device list updated as soon as it adds a node.
class ImmediateProfile : public HostProfile {
 public:
  ImmediateProfile() : HostProfile({}, true) {}
  bool updateDeviceListOnManualChange(KVR_BusType type) const override { return type == KVR_BusType_ArtNet; }
};

// The machine's adapters are scripted; the bus polls a fake node on
// 127.0.0.2 in place of the broadcast addresses.
class ArtNetBusConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager keeps an adapter it knows under its first name: tests that
    // name their own adapters use other addresses.
    setAdapters({FakeNetworks::ethernet("Ethernet", 0xC0A8050A, 0xFFFFFF00)});
    // Set before any test enumerates, so that polls go to the peer alone and not to real broadcast
    // addresses.
    KVR_ArtNetBroadcastTarget target;
    target.addresses = {kPeer};
    KVR_ArtNetBroadcastTarget::set(target);
    // Tests assume no fixed number here: the ArtPoll test asks getPort where to send.
    bus->setPort(0);
    bus->setPeerPort(peer.port());
    // Replaces the default of 3000, so that enumerations do not make the tests wait for it.
    bus->setEnumerationDelayTime(0);
    bus->addCallBackOnDeviceFound(&listeners);
    bus->addCallBackHotPlug(&listeners);
  }
  void TearDown() override {
    // Listeners go first, so nothing the bus does while it is destroyed reaches them.
    bus->removeCallBackHotPlug(&listeners);
    bus->removeCallBackOnDeviceFound(&listeners);
    bus.reset();
    // A default target replaces the scripted one; otherwise later tests in the same process would
    // inherit 127.0.0.2.
    KVR_ArtNetBroadcastTarget::set(KVR_ArtNetBroadcastTarget());
    // After the bus: its nodes leave the library's device map as they go.
    if (KVR_Kavrone::getInstance().getSoftware() != -1) KVR_Kavrone::destroyInstance();
  }
  // Sets the script, then at once queries the manager with true. adapter() queries without that
  // argument, so tests change adapters through here and not by networks.set alone.
  void setAdapters(const std::vector<KVR_NetworkAdapterInfo>& adapters) {
    networks.set(adapters);
    KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
  }
  const KVR_Network& adapter(const std::string& name) {
    for (const KVR_Network* network : KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks())
      if (network->getName() == name) return *network;
    // ADD_FAILURE records the failure but does not leave the function, and a reference must be
    // returned: the first adapter stands in, so at least one must be scripted.
    ADD_FAILURE() << "no adapter " << name;
    return *KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks().front();
  }
  KVR_ArtNetBusConfiguration& config() { return *bus; }

  // The order of these members counts: noLink and networks are in place before bus is constructed,
  // and bus, declared last, would be the first to go.
  NoInterComLink noLink;
  FakeNetworks networks;
  FakeArtNetPeer peer{kPeer};
  Listeners listeners;
  std::unique_ptr<KVR_ArtNetBus> bus = std::make_unique<KVR_ArtNetBus>();
};

}  // namespace

TEST_F(ArtNetBusConfigurationTest, TheBusHandsOutItsConfigurationWithTheDefaultDelay) {
  EXPECT_EQ(dynamic_cast<KVR_ArtNetBusConfiguration*>(bus->getBusConfiguration()), &config());
  // A bus of its own, because SetUp has already set the fixture's delay to 0.
  KVR_ArtNetBus fresh;
  EXPECT_EQ(fresh.getEnumerationDelayTime(), 3000u);
  fresh.setEnumerationDelayTime(123456789);  // stored unbounded
  EXPECT_EQ(fresh.getEnumerationDelayTime(), 123456789u);
}

TEST_F(ArtNetBusConfigurationTest, ControllerTakesItsIdentityAndPortsFromTheAdapter) {
  struct Case {
    const char* longName;
    unsigned int net, subNet;
    bool createPorts;
    const char* expectedLongName;
    std::vector<uint16_t> expectedPorts;
  };
  // A port address is net * 256 + subNet * 16 + port: net 1 and subNet 2 give 0x120 to 0x123, and
  // the largest pair, 0x7F and 0xF, gives 0x7FF0 to 0x7FF3. An empty long name becomes the short
  // name plus the adapter's name.
  const Case cases[] = {
      {"", 1, 2, true, "Desk Ethernet", {0x120, 0x121, 0x122, 0x123}},
      {"Main console", 0, 0, true, "Main console", {0x000, 0x001, 0x002, 0x003}},
      {"", 0x7F, 0xF, true, "Desk Ethernet", {0x7FF0, 0x7FF1, 0x7FF2, 0x7FF3}},
      {"", 1, 2, false, "Desk Ethernet", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedLongName + std::string(" ports ") + std::to_string(c.expectedPorts.size()));
    Node* node =
        asNode(config().addController(adapter("Ethernet"), "Desk", c.longName, c.net, c.subNet, c.createPorts));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getShortName(), "Desk");
    EXPECT_EQ(node->getLongName(), c.expectedLongName);
    // The fixture's adapter, 0xC0A8050A, byte by byte: 0xC0 is 192, 0xA8 is 168, then 5 and 10.
    EXPECT_EQ(node->getLocalNetworkAddress().toString(), "192.168.5.10");
    EXPECT_EQ(node->getNetworkMask().toString(), "255.255.255.0");
    EXPECT_EQ(macOf(node), adapter("Ethernet").getMacAddress());
    // ASSERT, not EXPECT: the loop below indexes the ports by the expected count.
    ASSERT_EQ(node->getPortCount(), c.expectedPorts.size());
    for (unsigned int i = 0; i < c.expectedPorts.size(); ++i) {
      EXPECT_EQ(node->getCompletPortInAddress(i), c.expectedPorts[i]) << i;
      EXPECT_EQ(node->getCompletPortOutAddress(i), c.expectedPorts[i]) << i;
      EXPECT_EQ(node->getPortType(i), KVR_ArtNetTypesAndConstants::Dmx512);
      EXPECT_TRUE(node->canInputDataOntoArtNet(i));
      EXPECT_TRUE(node->canOuputDataFromArtNet(i));
    }
    // Without ports the switches are left unchecked.
    if (c.createPorts) {
      EXPECT_EQ(node->getNetSwitch(), c.net);
      EXPECT_EQ(node->getSubSwitch(), c.subNet);
    }
    EXPECT_TRUE(node->isReplyingToPool());
    EXPECT_TRUE(node->getBrodcastSending());
    EXPECT_FALSE(node->getAutomaticPortCreation());
    EXPECT_TRUE(node->getPerformPeriodicPool());
    EXPECT_EQ(node->getStyleCode(), KVR_ArtNetTypesAndConstants::StController);
    EXPECT_EQ(node->getArtNetProtocol(), 3);
    // A new node goes to the end of the list. The cases share one bus, so their nodes add up to
    // the four expected after the loop.
    EXPECT_EQ(config().getVirtualDevice(config().getVirtualDeviceCount() - 1), node);
  }
  EXPECT_EQ(config().getVirtualDeviceCount(), 4u);
}

TEST_F(ArtNetBusConfigurationTest, BroadcastListenerSitsSilentOnTheBroadcastAddress) {
  setAdapters({FakeNetworks::ethernet("LAN", 0xC0A8010A, 0xFFFFFF00)});
  Node* node = asNode(config().addVirtualBrodcastNode(adapter("LAN")));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getLocalNetworkAddress().toString(), "192.168.1.255");
  EXPECT_EQ(node->getShortName(), "Broadcast LAN");
  EXPECT_EQ(node->getLongName(), "Virtual Broadcast Device LAN 192.168.1.255");
  EXPECT_EQ(macOf(node), adapter("LAN").getMacAddress());
  EXPECT_EQ(node->getArtNetProtocol(), 2);
  // These flags are the reverse of a controller's: it neither answers nor sends polls, and it
  // starts without ports but with automatic port creation on.
  EXPECT_FALSE(node->isReplyingToPool());
  EXPECT_FALSE(node->getBrodcastSending());
  EXPECT_TRUE(node->getAutomaticPortCreation());
  EXPECT_FALSE(node->getPerformPeriodicPool());
  EXPECT_EQ(node->getStyleCode(), KVR_ArtNetTypesAndConstants::StNode);
  EXPECT_EQ(node->getPortCount(), 0u);
}

TEST_F(ArtNetBusConfigurationTest, PlainVirtualDevicesAreNumberedInCreationOrder) {
  Node* first = asNode(config().addVirtualDevice(KVR_HostAddress(10, 1, 2, 3), KVR_HostAddress(255, 0, 0, 0)));
  Node* second = asNode(config().addVirtualDevice(KVR_HostAddress(10, 1, 2, 4), KVR_HostAddress(255, 0, 0, 0)));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->getShortName(), "Virtual Device");
  EXPECT_EQ(first->getLongName(), "Virtual Device 10.1.2.3");
  EXPECT_EQ(first->getNetworkMask().toString(), "255.0.0.0");
  EXPECT_TRUE(first->getPerformPeriodicPool());
  // Compared with the first node's number and not with a constant, so the test does not depend on
  // where the numbering starts.
  EXPECT_EQ(second->getNumber(), first->getNumber() + 1);
  EXPECT_EQ(second->getUID(), "ARTNET:VirtualDevice#" + std::to_string(second->getNumber()));
  EXPECT_EQ(config().getVirtualDevice(0), first);
  EXPECT_EQ(config().getVirtualDevice(1), second);
  // An index just past the end gives null.
  EXPECT_EQ(config().getVirtualDevice(2), nullptr);
}

TEST_F(ArtNetBusConfigurationTest, ForAllAdaptersSkipsTheLoopbackAdapter) {
  setAdapters({FakeNetworks::ethernet("lo", 0x7F000001, 0xFF000000),
               FakeNetworks::ethernet("Ethernet", 0xC0A8050A, 0xFFFFFF00),
               FakeNetworks::ethernet("Wifi", 0x0A000005, 0xFF000000)});
  config().addControllerForAllNetworkAdapter("Desk", "");
  ASSERT_EQ(config().getVirtualDeviceCount(), 2u);
  EXPECT_EQ(asNode(config().getVirtualDevice(0))->getLongName(), "Desk Ethernet");
  EXPECT_EQ(asNode(config().getVirtualDevice(1))->getLongName(), "Desk Wifi");
  EXPECT_EQ(asNode(config().getVirtualDevice(1))->getPortCount(), 4u);

  config().addVirtualBordcastNodeForAllNetworkAdapter();
  ASSERT_EQ(config().getVirtualDeviceCount(), 4u);
  EXPECT_EQ(asNode(config().getVirtualDevice(2))->getLocalNetworkAddress().toString(), "192.168.5.255");
  EXPECT_EQ(asNode(config().getVirtualDevice(3))->getLocalNetworkAddress().toString(), "10.255.255.255");
}

TEST_F(ArtNetBusConfigurationTest, RemovalsDestroyOnlyNodesOfTheList) {
  const KVR_HostAddress mask(255, 255, 255, 0);
  KVR_Device* a = config().addVirtualDevice(KVR_HostAddress(10, 0, 0, 1), mask);
  KVR_Device* b = config().addVirtualDevice(KVR_HostAddress(10, 0, 0, 2), mask);
  KVR_Device* c = config().addVirtualDevice(KVR_HostAddress(10, 0, 0, 3), mask);
  // Built on the same bus but never added to its list. It lives on the stack, so a removal that
  // deleted it would destroy it twice.
  Node stray(bus.get(), KVR_HostAddress(10, 0, 0, 4), mask, false);

  // Three nodes hold indexes 0 to 2, so 3 is the first one out of range. This and the next two
  // calls must leave the list as it is.
  config().removeVirtualDevice(3u);  // beyond the list
  config().removeVirtualDevice(&stray);
  config().removeVirtualDevice(static_cast<KVR_Device*>(nullptr));
  ASSERT_EQ(config().getVirtualDeviceCount(), 3u);

  // Takes out the middle node, so the last one moves from index 2 to 1.
  config().removeVirtualDevice(1u);
  ASSERT_EQ(config().getVirtualDeviceCount(), 2u);
  EXPECT_EQ(config().getVirtualDevice(0), a);
  EXPECT_EQ(config().getVirtualDevice(1), c);
  config().removeVirtualDevice(a);
  ASSERT_EQ(config().getVirtualDeviceCount(), 1u);
  EXPECT_EQ(config().getVirtualDevice(0), c);
  (void)b;  // destroyed: its pointer is not used again

  // Gives removeAllVirtualDevice two nodes to destroy, not just one.
  config().addVirtualDevice(KVR_HostAddress(10, 0, 0, 5), mask);
  config().removeAllVirtualDevice();
  EXPECT_EQ(config().getVirtualDeviceCount(), 0u);
  EXPECT_EQ(config().getVirtualDevice(0), nullptr);
  EXPECT_EQ(listeners.listChanged.load(), 0);  // the standard profile asks for no update
}

// Virtual nodes leave the node list at each enumeration start and are
// announced again after the ArtPoll passes; remote nodes do not survive.
TEST_F(ArtNetBusConfigurationTest, EnumerationAnnouncesTheVirtualNodesEveryTime) {
  KVR_Device* node = config().addVirtualDevice(KVR_HostAddress(192, 168, 1, 20), KVR_HostAddress(255, 255, 255, 0));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(bus->getDeviceCount(), 0u);  // until the next enumeration
  EXPECT_EQ(listeners.listChanged.load(), 0);

  // Two rounds show that the node is announced each time but listed once: found is not cleared and
  // grows to 1, then 2, while the device count stays 1.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    EXPECT_EQ(bus->getDevice(0u), node);
    EXPECT_EQ(bus->getDevice(node->getUID()), node);
    // Taken after enumerate and released at the end of the round. Held over the next enumerate, it
    // would block onDeviceFound, which locks the same mutex.
    std::lock_guard<std::mutex> lock(listeners.mutex);
    ASSERT_EQ(listeners.found.size(), static_cast<size_t>(round));
    EXPECT_EQ(listeners.found.back(), "0|Virtual Device|IP: 192.168.1.20");
  }
  EXPECT_EQ(bus->getDeviceByUid(node->getUID()).size(), 1u);  // announced twice, indexed once
  // Copied first, because the removal destroys the node.
  const std::string uid = node->getUID();
  config().removeVirtualDevice(node);
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  EXPECT_EQ(bus->getDevice(uid), nullptr);
}

TEST_F(ArtNetBusConfigurationTest, ImmediateUpdateProfileListsTheNodeAtOnce) {
  // Setting the software also makes getSoftware differ from -1, which is what TearDown tests
  // before it destroys the library instance.
  KVR_Kavrone::getInstance().setSoftware(7, "Desk", new ImmediateProfile);
  const KVR_HostAddress mask(255, 255, 255, 0);
  KVR_Device* node = config().addVirtualDevice(KVR_HostAddress(192, 168, 1, 30), mask);
  ASSERT_EQ(bus->getDeviceCount(), 1u);
  EXPECT_EQ(bus->getDevice(0u), node);
  // The node can be found through the library as well as through the bus, with no enumeration.
  EXPECT_EQ(KVR_Kavrone::getInstance().getDeviceByPathUid(node->getPathUid()), node);
  // The counter is not reset during the test, so the expected values are running totals: 1 after
  // the first add, 3 after removal by node, 4 and 5 for an add and a removal by index, 6 after the
  // last add.
  EXPECT_EQ(listeners.listChanged.load(), 1);

  // By node: once as it leaves the list, once before it is destroyed.
  config().removeVirtualDevice(node);
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  EXPECT_EQ(listeners.listChanged.load(), 3);

  config().addVirtualDevice(KVR_HostAddress(192, 168, 1, 31), mask);
  ASSERT_EQ(listeners.listChanged.load(), 4);
  config().removeVirtualDevice(0u);  // by index: once
  EXPECT_EQ(listeners.listChanged.load(), 5);
  EXPECT_EQ(bus->getDeviceCount(), 0u);

  config().addVirtualDevice(KVR_HostAddress(192, 168, 1, 32), mask);
  config().removeAllVirtualDevice();  // no event
  EXPECT_EQ(listeners.listChanged.load(), 6);
  EXPECT_EQ(bus->getDeviceCount(), 0u);
}

// A controller on the loopback network, after an enumeration put it in the
// node list, answers an ArtPoll with its reply sent by broadcast.
TEST_F(ArtNetBusConfigurationTest, ControllerAnswersArtPollWithItsOwnReply) {
  // Without an open socket the wait for a reply could not succeed, so the test stops here.
  ASSERT_TRUE(peer.isOpen());
  // The loopback adapter is fine here: addController takes the adapter it is given, and only the
  // call for all adapters skips loopback.
  setAdapters({FakeNetworks::ethernet("eth0", 0x7F000001, 0xFF000000)});
  KVR_Device* node = config().addController(adapter("eth0"), "Desk", "", 1, 2, true);
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(bus->enumerate(false, false, false));
  ASSERT_EQ(bus->getDeviceCount(), 1u);

  const auto poll = P::buildPoll(2);
  ASSERT_TRUE(peer.send(std::vector<uint8_t>(poll.begin(), poll.end()), bus->getPort()));
  // Waits by opcode, so polls that the enumeration sent to the peer are not taken for the reply.
  const auto replies = peer.waitFor(P::OpPollReply, 1);
  ASSERT_EQ(replies.size(), 1u);
  const std::vector<uint8_t>& r = replies[0];
  // Must hold before the fixed offsets below are read.
  ASSERT_EQ(r.size(), P::PollReplySize);
  // The names are fixed fields: the short one takes 18 bytes from offset 26, so the long one
  // starts at 44.
  EXPECT_EQ(P::readText(r.data() + 26, P::ShortNameSize), "Desk");
  EXPECT_EQ(P::readText(r.data() + 44, P::LongNameSize), "Desk eth0");
  EXPECT_EQ(r[18], 1);  // NetSwitch
  EXPECT_EQ(r[19], 2);  // SubSwitch
  // Two bytes, high one first: 0x00, then 0xFF.
  EXPECT_EQ((r[20] << 8) | r[21], 0x00FF);
  EXPECT_EQ(r[173], 4);  // NumPortsLo
  for (int i = 0; i < 4; ++i) {
    // The two top bits: the port can output data from Art-Net and input data onto it, as the
    // controller's ports do.
    EXPECT_EQ(r[174 + i], 0xC0) << i;
    // Each port carries just the low four bits of its address; net and subnet are in bytes 18 and
    // 19. Port 3 sends 3 and stands for 0x123.
    EXPECT_EQ(r[186 + i], i) << i;
    EXPECT_EQ(r[190 + i], i) << i;
  }
  EXPECT_EQ(r[200], 1);  // StController
  // Six bytes, offsets 201 to 206, compared with the adapter's MAC address.
  EXPECT_TRUE(std::equal(r.begin() + 201, r.begin() + 207, adapter("eth0").getMacAddress().begin()));
  // Only this bit is checked; the others in the byte may take any value.
  EXPECT_EQ(r[212] & 0x08, 0x08);  // 15-bit port addresses
}

TEST(ArtNetBusConfigurationLibraryTest, TheLibraryHandsOutTheBusOfTypeThreeAsItsConfiguration) {
  NoInterComLink noLink;
  // This test has no fixture and so no TearDown. The guard destroys the library on every way out,
  // a failed ASSERT included, and, being declared after noLink, does so while noLink still exists.
  struct LibraryGuard {
    ~LibraryGuard() { KVR_Kavrone::destroyInstance(); }
  } guard;
  KVR_Kavrone& library = KVR_Kavrone::getInstance();
  EXPECT_EQ(library.getBusConfiguration<KVR_BusType_ArtNet>(), nullptr);  // not enabled yet
  library.setSoftware(7, "Desk", new HostProfile({KVR_BusType_ArtNet}, true));
  KVR_ArtNetBusConfiguration* config = library.getBusConfiguration<KVR_BusType_ArtNet>();
  ASSERT_NE(config, nullptr);
  // The configuration handed out is the bus object itself, seen through another of its base
  // classes.
  EXPECT_NE(dynamic_cast<KVR_ArtNetBus*>(config), nullptr);
  // No SetUp has shortened the delay here, so the default shows.
  EXPECT_EQ(config->getEnumerationDelayTime(), 3000u);
}
