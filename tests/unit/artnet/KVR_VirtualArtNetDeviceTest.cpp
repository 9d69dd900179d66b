/*
 * Drives a virtual Art-Net node with datagrams over loopback and checks its ports, the frames it
 * delivers, its poll replies and the ArtDmx it sends. Datagrams go from a test socket to the bus,
 * whose receive thread hands them to the node; the node calls back into an Inbox on which the test
 * thread waits. That one thread handles datagrams in order, so the visible effect of a later one
 * proves that an earlier one was dealt with, which is how the tests show that something did not
 * happen. The last two tests use nodes without a bus and call them directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/dmx/KVR_DmxInEvent.h"
#include "kavrone/dmx/KVR_DmxLtpMerger.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "support/FakeArtNetPeer.h"

namespace {

using Node = KVR_VirtualArtNetDevice;
// Bounds the waits on a condition; they return as soon as it holds, so only a failing test takes
// this long.
constexpr auto kWait = std::chrono::seconds(10);
const KVR_HostAddress kLoopback(127, 0, 0, 1);
// Serves as a second controller or as a sender outside the node's network, depending on the mask.
const KVR_HostAddress kSecondLoopback(127, 0, 0, 2);

// The opcode 0x2000 goes low byte first and the protocol version 14 high byte first, so each needs
// one byte set here.
std::vector<uint8_t> artPoll() {
  std::vector<uint8_t> d(14, 0);
  std::memcpy(d.data(), "Art-Net", 8);
  d[9] = 0x20;
  d[11] = 14;
  d[12] = 6;
  return d;
}

// Length is the exact slot count, neither rounded to even nor padded: three slots make a 21-byte
// datagram with Length 3. Sequence and physical stay 0.
std::vector<uint8_t> artDmx(uint16_t portAddress, const std::vector<uint8_t>& slots) {
  std::vector<uint8_t> d(18 + slots.size(), 0);
  std::memcpy(d.data(), "Art-Net", 8);
  d[9] = 0x50;
  d[11] = 14;
  d[14] = portAddress & 0xFF;
  d[15] = portAddress >> 8;
  d[16] = static_cast<uint8_t>(slots.size() >> 8);
  d[17] = static_cast<uint8_t>(slots.size() & 0xFF);
  std::memcpy(d.data() + 18, slots.data(), slots.size());
  return d;
}

std::vector<uint8_t> valuesOf(const KVR_DmxSecuredBuffer& frame) {
  std::vector<uint8_t> values(frame.getSize());
  frame.copyTo(values.data(), frame.getSize());
  return values;
}

// Waits, bounded, for what the receive thread reports.
class Inbox : public KVR_DmxInEvent::DmxInEventCallBack, public KVR_VirtualArtNetInterface::NewPortListener {
 public:
  // Runs on the bus's receive thread. The values are copied out under the lock, so the test thread
  // can compare them after the call has returned.
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    frames.push_back(valuesOf(frame));
    m_changed.notify_all();
  }
  void onNewPort(KVR_Device* device, unsigned int index, uint16_t address) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    newPorts.push_back({device, index, address});
    m_changed.notify_all();
  }
  // Returns at once if the frames came before the call, and false after the time limit. It asks
  // for at least count frames, since more may arrive before the waiter wakes.
  bool waitFrames(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kWait, [&] { return frames.size() >= count; });
  }
  // Under the lock: the receive thread may append meanwhile.
  std::vector<uint8_t> frameAt(size_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A missing frame gives an empty vector, which fails the caller's comparison instead of
    // reading past the end.
    return index < frames.size() ? frames[index] : std::vector<uint8_t>{};
  }
  size_t frameCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return frames.size();
  }
  bool waitNewPorts(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kWait, [&] { return newPorts.size() >= count; });
  }
  struct NewPort {
    KVR_Device* device;
    unsigned int index;
    uint16_t address;
  };
  // The receive thread appends to both lists under the mutex. Tests read newPorts without it,
  // which holds only after waitNewPorts() and while no datagram under way can make another port.
  std::vector<std::vector<uint8_t>> frames;
  std::vector<NewPort> newPorts;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

using TestBus = FakeArtNetBus;

// A bus on a free loopback port, a controller on 127.0.0.1 that receives the
// node's replies, and one virtual node on 127.0.0.1 whose mask is given.
class VirtualNodeOnBus : public ::testing::Test {
 protected:
  // Kept out of SetUp() because the mask differs by test. The controller is bound first, since the
  // bus is told its port number as the peer port. The node is handed to the bus here and goes back
  // through release() in TearDown(), so the fixture does not delete it.
  void start(const KVR_HostAddress& mask) {
    ASSERT_TRUE(m_controller.bind(0, kLoopback, false));
    ASSERT_TRUE(m_controller.setTimeout(5000));
    m_bus.setPort(0);
    m_bus.setPeerPort(m_controller.getLocalPort());
    ASSERT_NE(m_bus.getSocket(), nullptr);
    m_node = new Node(&m_bus, kLoopback, mask, false);
    m_bus.pAddDevice(m_node);
    m_node->addNewPortListener(&m_inbox);
  }
  void TearDown() override {
    // Without a node start() did not get to the end and nothing is registered. Otherwise the inbox
    // is taken off before the node is released; the universe is null in tests that attached no
    // callback through the fixture.
    if (!m_node) return;
    m_node->removeNewPortListener(&m_inbox);
    if (KVR_DmxUniverse* universe = m_universe) universe->removeDmxInCallBack(&m_inbox);
    m_bus.release(m_node);
  }
  // The socket passed in decides the source address that the node sees; the destination is always
  // the bus.
  void send(KVR_UdpSocket& from, const std::vector<uint8_t>& datagram) {
    ASSERT_TRUE(from.sendTo(datagram.data(), static_cast<unsigned int>(datagram.size()), kLoopback, m_bus.getPort()));
  }
  // Creates port 0 for the universe through the first ArtDmx, then listens.
  void openPortByTraffic(uint16_t portAddress) {
    send(m_controller, artDmx(portAddress, {1}));
    ASSERT_TRUE(m_inbox.waitNewPorts(1));
    m_universe = m_node->getDmxUniverse(0);
    ASSERT_NE(m_universe, nullptr);
    // The callback is attached after the frame that made the port, so that frame never reaches the
    // inbox and frame index 0 is the next one sent.
    m_universe->addDmxInCallBack(&m_inbox);
  }

  TestBus m_bus;
  KVR_UdpSocket m_controller;
  Node* m_node = nullptr;
  KVR_DmxUniverse* m_universe = nullptr;
  Inbox m_inbox;
};

// Counts the two kinds of notification apart. The counters need no lock because the test using
// them has no bus and changes the node from its own thread.
class CountingListener : public KVR_ArtNetInterface::ConfigurationChangedListener,
                         public KVR_DmxIoInterface::KVR_DmxIoConfigurationChangeListener {
 public:
  void onConfigurationChanged(KVR_Device*) override { ++artNet; }
  void onDmxIoConfigurationChanged(KVR_Device*) override { ++dmx; }
  int artNet = 0;
  int dmx = 0;
};

}  // namespace

TEST_F(VirtualNodeOnBus, AnswersPollsOnlyWhenAskedWithItsOwnSettings) {
  start(KVR_HostAddress(255, 0, 0, 0));
  // A controller on another address than the node's: the reply must come
  // back to it, not go to the node's own address.
  KVR_UdpSocket poller;
  // Shares the controller's port number, as that is the peer port the bus was given.
  ASSERT_TRUE(poller.bind(m_controller.getLocalPort(), kSecondLoopback, false));
  ASSERT_TRUE(poller.setTimeout(5000));
  // Not answered: replying is off. The new port that follows proves the
  // poll was handled before replying is switched on.
  send(poller, artPoll());
  openPortByTraffic(0x0120);

  m_node->setReplyToPool(true);
  m_node->setShortName("Desk");
  m_node->setLongName("Desk lo");
  m_node->setStyle(KVR_ArtNetTypesAndConstants::StController);
  m_node->setArtNetProtocol(3);
  m_node->setMac(0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
  m_node->setPortAddress(0, 0, true, 0x0120, true, 0x0120);
  // Makes six ports, on 0x0120 to 0x0125, which is more than one reply announces.
  for (uint16_t port = 1; port < 6; ++port) m_node->addNewPort(0, true, 0x0120 + port, true, 0x0120 + port);
  const uint8_t sw[4] = {0, 1, 2, 3};
  // The first two arguments come back as the reply's net and sub switch. The four values are the
  // last digits of ports 0 to 3 and match what these already have, so port 3 stays on 0x0123.
  m_node->setAddress(1, 2, sw, sw);
  send(poller, artPoll());

  std::vector<uint8_t> reply;
  KVR_HostAddress from;
  ASSERT_TRUE(poller.receiveFrom(reply, from));
  ASSERT_EQ(reply.size(), 239u);
  // The string ends at the zero in byte 7, so this also checks that the identifier is terminated.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data())), "Art-Net");
  EXPECT_EQ(reply[8], 0x00);
  EXPECT_EQ(reply[9], 0x21);
  EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 10, reply.begin() + 14), (std::vector<uint8_t>{127, 0, 0, 1}));
  EXPECT_EQ(reply[14] | reply[15] << 8, 6454);
  EXPECT_EQ(reply[16], 1);
  EXPECT_EQ(reply[17], 10);
  EXPECT_EQ(reply[18], 1);  // net switch
  EXPECT_EQ(reply[19], 2);  // sub switch
  EXPECT_EQ(reply[20] << 8 | reply[21], 0x00FF);
  // The default letters ZE are sent second letter first.
  EXPECT_EQ(reply[25], 'Z');
  EXPECT_EQ(reply[24], 'E');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 26)), "Desk");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 44)), "Desk lo");
  EXPECT_EQ(reply[172], 0);
  EXPECT_EQ(reply[173], 4);  // six ports, four announced
  for (int i = 0; i < 4; ++i) {
    // 0xC0 sets both the input and the output bit, as these ports were set up for both directions.
    EXPECT_EQ(reply[174 + i], 0xC0) << i;
    EXPECT_EQ(reply[186 + i], i) << i;
    EXPECT_EQ(reply[190 + i], i) << i;
  }
  EXPECT_EQ(reply[200], 1);
  EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 201, reply.begin() + 207),
            (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(reply[212], 8);
  EXPECT_EQ(m_node->getCompletPortInAddress(3), 0x0123);
}

TEST_F(VirtualNodeOnBus, IgnoresTrafficFromOutsideItsNetwork) {
  start(KVR_HostAddress(255, 255, 255, 255));
  KVR_UdpSocket outsider;
  ASSERT_TRUE(outsider.bind(0, kSecondLoopback, false));
  send(outsider, artDmx(0x0005, {9}));
  // Ordered behind the outsider's frame on the one receive thread.
  openPortByTraffic(0x0006);
  // The frame for 0x0005 was handled first; had it been accepted, there would be two ports and
  // port 0 would be on 0x0005.
  EXPECT_EQ(m_node->getPortCount(), 1u);
  EXPECT_EQ(m_node->getCompletPortInAddress(0), 0x0006);
  ASSERT_EQ(m_inbox.newPorts.size(), 1u);
}

TEST_F(VirtualNodeOnBus, NewUniverseGetsAPortAndItsNextFrameIsDelivered) {
  start(KVR_HostAddress(255, 0, 0, 0));
  openPortByTraffic(0x0012);
  ASSERT_EQ(m_inbox.newPorts.size(), 1u);
  EXPECT_EQ(m_inbox.newPorts[0].device, static_cast<KVR_Device*>(m_node));
  EXPECT_EQ(m_inbox.newPorts[0].index, 0u);
  EXPECT_EQ(m_inbox.newPorts[0].address, 0x0012);
  EXPECT_EQ(m_node->getPortType(0), KVR_ArtNetTypesAndConstants::Dmx512);
  // A port made by received ArtDmx has its input side on and its output side off.
  EXPECT_TRUE(m_node->canInputDataOntoArtNet(0));
  EXPECT_FALSE(m_node->canOuputDataFromArtNet(0));
  EXPECT_EQ(m_inbox.frameCount(), 0u);

  send(m_controller, artDmx(0x0012, {11, 22, 33}));
  ASSERT_TRUE(m_inbox.waitFrames(1));
  // Three slots are delivered as three, not padded to a full universe.
  EXPECT_EQ(m_inbox.frameAt(0), (std::vector<uint8_t>{11, 22, 33}));
  EXPECT_EQ(m_node->getPortCount(), 1u);
}

// Frames find their port by its address however the host changes the ports.
TEST_F(VirtualNodeOnBus, FramesFollowThePortsTheHostReaddresses) {
  start(KVR_HostAddress(255, 0, 0, 0));
  openPortByTraffic(0x0012);
  // Moves port 0 from 0x0012 to 0x0034, which leaves 0x0012 without a port.
  m_node->setPortAddress(0, KVR_ArtNetTypesAndConstants::Dmx512, true, 0x0034, false, 0);
  send(m_controller, artDmx(0x0012, {1}));  // no port on it any more: a new one
  ASSERT_TRUE(m_inbox.waitNewPorts(2));
  EXPECT_EQ(m_inbox.newPorts[1].index, 1u);
  send(m_controller, artDmx(0x0034, {2}));
  // The inbox listens to port 0's universe, so getting this frame shows that the lookup used the
  // new address.
  ASSERT_TRUE(m_inbox.waitFrames(1));
  EXPECT_EQ(m_inbox.frameAt(0), (std::vector<uint8_t>{2}));

  // A switch replaces just the last digit of a port's address: 0x0034 with 5 becomes 0x0035, and
  // 0x0012 with 2 stays as it is.
  const uint8_t swIn[4] = {5, 2, 0, 0}, swOut[4] = {0, 0, 0, 0};
  m_node->setAddress(0, 0, swIn, swOut);  // port 0 on 0x0035, port 1 stays on 0x0012
  send(m_controller, artDmx(0x0035, {3}));
  ASSERT_TRUE(m_inbox.waitFrames(2));
  EXPECT_EQ(m_inbox.frameAt(1), (std::vector<uint8_t>{3}));

  // Port 1 moves down to index 0, whose universe was built before.
  m_node->removePort(0);
  // A callback belongs to the universe of an index, not to a port: the inbox attached at index 0
  // now gets the frames for 0x0012.
  send(m_controller, artDmx(0x0012, {4}));
  ASSERT_TRUE(m_inbox.waitFrames(3));
  EXPECT_EQ(m_inbox.frameAt(2), (std::vector<uint8_t>{4}));
  EXPECT_EQ(m_inbox.newPorts.size(), 2u);
}

// With automatic port creation off the bus routes ArtDmx by its table of
// input ports: every change of the host's ports must reach it.
TEST_F(VirtualNodeOnBus, WithoutAutomaticPortsFramesFollowTheHostsPorts) {
  start(KVR_HostAddress(255, 0, 0, 0));
  m_node->setAutomaticPortCreation(false);
  // The host makes the port before any traffic, so the callback is in place early and even the
  // first frame is delivered.
  m_node->addNewPort(KVR_ArtNetTypesAndConstants::Dmx512, true, 0x0040, false, 0);
  m_universe = m_node->getDmxUniverse(0);
  ASSERT_NE(m_universe, nullptr);
  m_universe->addDmxInCallBack(&m_inbox);
  send(m_controller, artDmx(0x0040, {2}));
  ASSERT_TRUE(m_inbox.waitFrames(1));
  EXPECT_EQ(m_inbox.frameAt(0), (std::vector<uint8_t>{2}));

  m_node->setPortAddress(0, KVR_ArtNetTypesAndConstants::Dmx512, true, 0x0041, false, 0);
  send(m_controller, artDmx(0x0040, {3}));  // the old address: dropped
  send(m_controller, artDmx(0x0041, {4}));
  ASSERT_TRUE(m_inbox.waitFrames(2));
  // The frame for the old address was sent first; had it been delivered, this one would hold 3.
  EXPECT_EQ(m_inbox.frameAt(1), (std::vector<uint8_t>{4}));

  // Changes the last digit, so 0x0041 becomes 0x0042. The same check follows: 5 goes to the old
  // address and must not show up.
  const uint8_t swIn[4] = {2, 0, 0, 0}, swOut[4] = {0, 0, 0, 0};
  m_node->setAddress(0, 0, swIn, swOut);  // port 0 on 0x0042
  send(m_controller, artDmx(0x0041, {5}));
  send(m_controller, artDmx(0x0042, {6}));
  ASSERT_TRUE(m_inbox.waitFrames(3));
  EXPECT_EQ(m_inbox.frameAt(2), (std::vector<uint8_t>{6}));

  // Switched back on, an unknown universe gets its port again.
  m_node->setAutomaticPortCreation(true);
  send(m_controller, artDmx(0x0043, {7}));
  ASSERT_TRUE(m_inbox.waitNewPorts(1));
  EXPECT_EQ(m_inbox.newPorts[0].address, 0x0043);
  EXPECT_EQ(m_node->getPortCount(), 2u);
  // The frame with 7 made port 1, whose universe has no callback, so the count stays at three.
  EXPECT_EQ(m_inbox.frameCount(), 3u);
}

// A universe reads its port's output address again only after the node's
// ports changed: every kind of change shows in the next ArtDmx it sends.
TEST_F(VirtualNodeOnBus, SentFramesFollowTheOutputAddressesTheHostChanges) {
  start(KVR_HostAddress(255, 0, 0, 0));
  m_node->setAutomaticPortCreation(false);
  m_node->addNewPort(KVR_ArtNetTypesAndConstants::Dmx512, false, 0, true, 0x0120);
  m_node->addNewPort(KVR_ArtNetTypesAndConstants::Dmx512, false, 0, true, 0x0230);
  // This is the one test in which the node itself sends, and the only one that opens it.
  ASSERT_TRUE(m_node->open(true));
  KVR_DmxUniverse* universe = m_node->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  const uint8_t none[4] = {0, 0, 0, 0}, swOut[4] = {7, 1, 0, 0};
  // One change to the ports and the address that the next ArtDmx from universe 0 must carry.
  struct Step {
    const char* change;
    std::function<void()> apply;
    uint16_t portAddress;
  };
  // The steps build on each other. Switch 7 turns 0x0345 into 0x0347 and, in the same call, switch
  // 1 turns port 1's 0x0230 into 0x0231, which shows only once removePort() has moved that port to
  // index 0.
  const Step steps[] = {
      {"as added", [] {}, 0x0120},
      {"setPortAddress",
       [&] { m_node->setPortAddress(0, KVR_ArtNetTypesAndConstants::Dmx512, false, 0, true, 0x0345); }, 0x0345},
      {"setAddress", [&] { m_node->setAddress(0, 0, none, swOut); }, 0x0347},
      {"removePort: port 1 moves to index 0", [&] { m_node->removePort(0); }, 0x0231},
  };
  KVR_DmxSecuredBuffer frame(1);
  for (const Step& step : steps) {
    step.apply();
    ASSERT_TRUE(universe->sendDmx(frame)) << step.change;
    std::vector<uint8_t> data;
    KVR_HostAddress from;
    // Skips datagrams other than ArtDmx. The size is tested first so that byte 9 exists, and the
    // socket's timeout ends the loop if nothing comes.
    do {
      ASSERT_TRUE(m_controller.receiveFrom(data, from)) << step.change;
    } while (data.size() < 18 || data[9] != 0x50);
    EXPECT_EQ(data[14] | data[15] << 8, step.portAddress) << step.change;
    // The physical byte is the port index plus one, so it stays 1 even after another port has
    // moved to index 0.
    EXPECT_EQ(data[13], 1) << step.change;
  }
}

// Each node keeps its own ports: a universe another node of the bus already
// takes still gets a port on a node that makes them automatically, and the
// frames reach both, once each.
TEST_F(VirtualNodeOnBus, TwoNodesOnOneUniverseBothTakeItsFrames) {
  start(KVR_HostAddress(255, 0, 0, 0));
  // Has the same address and mask as the first node, so the same traffic concerns both.
  Node* second = new Node(&m_bus, kLoopback, KVR_HostAddress(255, 0, 0, 0), false);
  second->setAutomaticPortCreation(false);
  second->addNewPort(KVR_ArtNetTypesAndConstants::Dmx512, true, 0x0050, false, 0);
  m_bus.pAddDevice(second);
  Inbox secondInbox;
  KVR_DmxUniverse* secondUniverse = second->getDmxUniverse(0);
  ASSERT_NE(secondUniverse, nullptr);
  secondUniverse->addDmxInCallBack(&secondInbox);

  openPortByTraffic(0x0050);
  send(m_controller, artDmx(0x0050, {8}));
  ASSERT_TRUE(m_inbox.waitFrames(1));
  // The second node had its port and callback before any traffic, so it also got the frame that
  // made the first node's port: two frames here against one there.
  ASSERT_TRUE(secondInbox.waitFrames(2));
  EXPECT_EQ(secondInbox.frameAt(1), (std::vector<uint8_t>{8}));
  EXPECT_EQ(m_inbox.frameAt(0), (std::vector<uint8_t>{8}));
  // The next frame is ordered behind any duplicate on the receive thread.
  send(m_controller, artDmx(0x0050, {9}));
  ASSERT_TRUE(secondInbox.waitFrames(3));
  ASSERT_TRUE(m_inbox.waitFrames(2));
  EXPECT_EQ(secondInbox.frameCount(), 3u);
  EXPECT_EQ(m_inbox.frameCount(), 2u);
  // The inbox is a local of this test, so it is taken off before the node goes and the test ends.
  secondUniverse->removeDmxInCallBack(&secondInbox);
  m_bus.release(second);
}

TEST_F(VirtualNodeOnBus, MergesControllersLatestFirstAndTakesTheHostsMerger) {
  start(KVR_HostAddress(255, 0, 0, 0));
  openPortByTraffic(0x0001);
  KVR_UdpSocket second;
  ASSERT_TRUE(second.bind(0, kSecondLoopback, false));
  const std::vector<uint8_t> x(512, 0x11), y(512, 0x22);

  send(m_controller, artDmx(0x0001, x));
  send(second, artDmx(0x0001, y));
  // Repeats values this controller sent before and still takes over from the second one: the
  // latest frame wins, whether or not its values are new.
  send(m_controller, artDmx(0x0001, x));
  ASSERT_TRUE(m_inbox.waitFrames(3));
  EXPECT_EQ(m_inbox.frameAt(0), x);
  EXPECT_EQ(m_inbox.frameAt(1), y);
  EXPECT_EQ(m_inbox.frameAt(2), x);

  KVR_DmxMerger<KVR_HostAddress>* own = m_node->getMerger(0);
  ASSERT_NE(own, nullptr);
  // With its sources forgotten, the merger gives 512 zeros and not the last merged frame.
  own->clear();  // no controller is sending now
  EXPECT_EQ(valuesOf(own->getMergedBuffer()), std::vector<uint8_t>(512, 0));

  KVR_DmxLtpMerger<KVR_HostAddress> hosts;
  // The host's merger stays the host's own: it is a local here, and the call with nullptr below
  // takes the node off it before the test ends.
  m_node->setMerger(0, &hosts);
  EXPECT_EQ(m_node->getMerger(0), &hosts);
  send(second, artDmx(0x0001, {7, 8}));
  ASSERT_TRUE(m_inbox.waitFrames(4));
  EXPECT_EQ(m_inbox.frameAt(3), (std::vector<uint8_t>{7, 8}));
  EXPECT_EQ(valuesOf(hosts.getMergedBuffer()), (std::vector<uint8_t>{7, 8}));

  m_node->setMerger(0, nullptr);
  send(m_controller, artDmx(0x0001, {5}));
  ASSERT_TRUE(m_inbox.waitFrames(5));
  EXPECT_EQ(m_inbox.frameAt(4), (std::vector<uint8_t>{5}));
  // The host's merger still holds the earlier frame, so the last one went through a different
  // merger.
  EXPECT_EQ(valuesOf(hosts.getMergedBuffer()), (std::vector<uint8_t>{7, 8}));
}

TEST(VirtualArtNetDeviceTest, SettersTellListenersOnlyOfChanges) {
  Node node(nullptr, kLoopback, KVR_HostAddress(255, 0, 0, 0), false);
  CountingListener listener;
  node.addConfigurationChangedListener(&listener);
  node.addDmxIoConfigurationChangeListener(&listener);

  const std::string thirty(30, 'n');
  // One call on the node and how many notifications of each kind it must cause.
  struct Step {
    const char* what;
    std::function<void()> change;
    int artNetCalls;
    int dmxCalls;
  };
  // The steps run in order on one node. A new name is compared with the stored, already cut one,
  // so a text that is too long counts as a change every time. Port changes notify both listeners
  // and the other settings only the Art-Net one; an index beyond the table notifies neither.
  const std::vector<Step> steps = {
      {"30-character short name", [&] { node.setShortName(thirty); }, 1, 0},
      {"same long text again differs from the cut one", [&] { node.setShortName(thirty); }, 1, 0},
      {"10-character name", [&] { node.setShortName("0123456789"); }, 1, 0},
      {"same 10-character name", [&] { node.setShortName("0123456789"); }, 0, 0},
      {"3-character ESTA name", [&] { node.setEstaName("ABC"); }, 1, 0},
      {"current OEM code", [&] { node.setOemCode(0x00FF); }, 0, 0},
      {"other OEM code", [&] { node.setOemCode(0x1234); }, 1, 0},
      {"current style", [&] { node.setStyle(KVR_ArtNetTypesAndConstants::StNode); }, 0, 0},
      {"first port", [&] { EXPECT_EQ(node.addNewPort(0, true, 0x0001, false, 0), 0u); }, 1, 1},
      {"second port", [&] { EXPECT_EQ(node.addNewPort(0, true, 0x0123, false, 0), 1u); }, 1, 1},
      {"removing a port beyond the table", [&] { node.removePort(5); }, 0, 0},
      {"readdressing a port beyond the table", [&] { node.setPortAddress(9, 0, true, 1, true, 1); }, 0, 0},
      {"readdressing port 0", [&] { node.setPortAddress(0, 0, true, 0x0002, false, 0); }, 1, 1},
  };
  for (const Step& step : steps) {
    // Compares differences, so a step's expected counts do not depend on the steps before it.
    const int artNetBefore = listener.artNet, dmxBefore = listener.dmx;
    step.change();
    EXPECT_EQ(listener.artNet - artNetBefore, step.artNetCalls) << step.what;
    EXPECT_EQ(listener.dmx - dmxBefore, step.dmxCalls) << step.what;
  }
  EXPECT_EQ(node.getShortName(), "0123456789");
  // Only two letters are kept of the three that were set.
  EXPECT_EQ(node.getEstaName(), "AB");
  EXPECT_EQ(node.getOem(), 0x1234);
  EXPECT_EQ(node.getPortCount(), 2u);
  EXPECT_EQ(node.getPortInAddress(0), 2);
  // Index 2 is just past the two ports; the getters answer with a fixed value or false and do not
  // fail.
  EXPECT_EQ(node.getPortType(2), 63);
  EXPECT_FALSE(node.canInputDataOntoArtNet(2));

  // A switch of 0 is applied too and does not mean unchanged: port 1 goes from 0x0123 to 0x0120.
  const uint8_t swIn[4] = {5, 0, 0, 0}, swOut[4] = {0, 0, 0, 0};
  EXPECT_TRUE(node.setAddress(0, 0, swIn, swOut));
  EXPECT_EQ(node.getCompletPortInAddress(1), 0x0120);
  node.setPortAddress(1, 0, true, 0x0123, false, 0);
  // Here port 1 gets the 5: 0x0123 becomes 0x0125.
  const uint8_t secondPortIn[4] = {0, 5, 0, 0};
  EXPECT_TRUE(node.setAddress(0, 0, secondPortIn, swOut));
  EXPECT_EQ(node.getCompletPortInAddress(1), 0x0125);

  // The ports above the removed one move down, so 0x0125 is now found at index 0.
  node.removePort(0);
  EXPECT_EQ(node.getPortCount(), 1u);
  EXPECT_EQ(node.getCompletPortInAddress(0), 0x0125);
  // The listener was declared after the node and is destroyed before it, so it has to be taken off
  // first.
  node.removeConfigurationChangedListener(&listener);
  node.removeDmxIoConfigurationChangeListener(&listener);
}

TEST(VirtualArtNetDeviceTest, IdentityFacetsAndRefusals) {
  Node first(nullptr, kLoopback, KVR_HostAddress(255, 0, 0, 0), false);
  Node second(nullptr, kLoopback, KVR_HostAddress(255, 0, 0, 0), false);
  EXPECT_EQ(first.getUID(), "ARTNET:VirtualDevice#" + std::to_string(first.getNumber()));
  // The numbers are compared with each other only, so nodes made by earlier tests do not matter.
  EXPECT_EQ(second.getNumber(), first.getNumber() + 1);
  EXPECT_EQ(first.getPathUid(), first.getUID());
  EXPECT_EQ(first.getFamily(), "ARTNET(virtual)");
  EXPECT_EQ(first.getOem(), 0x00FF);
  EXPECT_EQ(first.getEstaName(), "ZE");
  EXPECT_EQ(first.getArtNetProtocol(), 2);
  EXPECT_FALSE(first.isReplyingToPool());
  EXPECT_TRUE(first.getAutomaticPortCreation());
  EXPECT_EQ(first.getDeviceInfo(), nullptr);

  for (KVR_InterfaceType type : {KVR_InterfaceType_Ethernet, KVR_InterfaceType_ArtNet, KVR_InterfaceType_VirtualArtNet})
    EXPECT_TRUE(first.isInterfaceSupported(type)) << type;
  // The expected pointer is cast to the interface type first, as a base class part can lie at
  // another address than the node itself.
  EXPECT_EQ(first.getInterface<KVR_InterfaceType_VirtualArtNet>(), static_cast<KVR_VirtualArtNetInterface*>(&first));

  // Requests that this node refuses outright set error 19; an index with nothing behind it sets
  // 23, as for port 0 of a node without ports.
  EXPECT_FALSE(first.setInput(0));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  EXPECT_FALSE(first.setAddressNodeConfig(0));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  EXPECT_EQ(first.getMerger(0), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 23);

  KVR_HostAddress address, mask, gateway;
  bool enable = false, dhcp = false;
  std::vector<uint8_t> mac;
  std::list<KVR_HostAddress> dns{kLoopback};
  // Index 0 is the one accepted below; 1 is refused as out of range.
  EXPECT_FALSE(first.setIpConf(1, true, false, kSecondLoopback, mask, gateway, mac, dns));
  EXPECT_EQ(KVR_Object::getLastError(), 23);
  // A default-constructed address is refused, while the equally unset gateway is accepted in the
  // next call.
  EXPECT_FALSE(first.setIpConf(0, true, false, KVR_HostAddress(), KVR_HostAddress(255, 0, 0, 0), gateway, mac, dns));
  ASSERT_TRUE(first.setIpConf(0, true, false, kSecondLoopback, KVR_HostAddress(255, 255, 0, 0), gateway, mac, dns));
  ASSERT_TRUE(first.getIpConf(0, enable, dhcp, address, mask, gateway, mac, dns));
  EXPECT_TRUE(enable);
  EXPECT_EQ(address.toIPv4Address(), kSecondLoopback.toIPv4Address());
  EXPECT_EQ(mask.toIPv4Address(), 0xFFFF0000u);
  EXPECT_FALSE(gateway.isValid());
  // The empty MAC passed in comes back as six zero bytes.
  EXPECT_EQ(mac, std::vector<uint8_t>(6, 0));
  // The list went in with one entry and comes back empty, so getIpConf() replaces what the
  // caller's list held.
  EXPECT_TRUE(dns.empty());
  // The mask set through setIpConf() is also the node's network mask.
  EXPECT_EQ(first.getNetworkMask().toIPv4Address(), 0xFFFF0000u);
}
