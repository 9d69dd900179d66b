#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "support/FakeArtNetPeer.h"

namespace P = KVR_ArtNetPackets;

namespace {

const KVR_HostAddress kPeer(127, 0, 0, 2);

// A reply of a four-port node at 127.0.0.2, net 2, sub-net 3.
KVR_ArtNetDevice::Reply reply(int protocol = 3) {
  P::PollReplyFields f;
  f.ipAddress = kPeer.toIPv4Address();
  f.versionHi = 0x01;
  f.versionLo = 0x24;
  f.netSwitch = 2;
  f.subSwitch = 3;
  f.oem = 0x00FF;
  f.estaName = "AB";
  f.shortName = "Stage left";
  f.longName = "Stage left dimmer rack";
  f.ports = {{0xC0, 0x01, 0x01}, {0x80, 0x02, 0x02}, {0x40, 0x35, 0x35}, {0x05, 0x04, 0x04}};
  f.style = 1;
  f.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  f.protocol = protocol;
  return P::buildPollReply(f);
}

class ConfigurationCounter : public KVR_ArtNetInterface::ConfigurationChangedListener {
 public:
  void onConfigurationChanged(KVR_Device*) override { ++calls; }
  std::atomic<int> calls{0};
};

class DmxInRecorder : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(frame);
    changed.notify_all();
  }
  size_t waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return frames.size() >= count; });
    return frames.size();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<KVR_DmxSecuredBuffer> frames;
};

// A bus that takes the node of a test as discovery adds its own. It goes as the
// library lets a bus go, told first: its receive thread has stopped before
// the bus's own parts are destroyed.
class NodeListBus : public KVR_ArtNetBus {
 public:
  NodeListBus() : KVR_Object("KVR_ArtNetBus") {}
  ~NodeListBus() override { pAboutToBeDestroyed(); }
  using KVR_ArtNetBus::pAddDevice;
};

// A bus on a free port whose sends go to a fake node on 127.0.0.2, and one
// remote node for it.
class ArtNetDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.isOpen());
    bus.setPort(0);
    bus.setPeerPort(peer.port());
    ASSERT_NE(bus.getSocket(), nullptr);
    node = new KVR_ArtNetDevice(&bus, reply(), kPeer, KVR_HostAddress(255, 0, 0, 0));
    bus.pAddDevice(node);
  }
  void deliver(std::vector<uint8_t> data) { ASSERT_TRUE(peer.send(data, bus.getPort())); }
  std::vector<uint8_t> artDmx(uint16_t portAddress, std::vector<uint8_t> slots) {
    const auto packet = P::buildDmx(1, 1, portAddress, slots.data(), slots.size());
    return std::vector<uint8_t>(packet.begin(), packet.end());
  }

  FakeArtNetPeer peer{kPeer};
  NodeListBus bus;
  KVR_ArtNetDevice* node = nullptr;
};

}  // namespace

TEST_F(ArtNetDeviceTest, AnswersEveryQueryFromItsReply) {
  EXPECT_EQ(node->getDeviceTypeId(), 43);
  EXPECT_EQ(node->getDeviceTypeName(), "ART NET DEVICE");
  EXPECT_EQ(node->getOwnerBusType(), 3);
  EXPECT_EQ(node->getUID(), "ARTNET:00:1a:2b:3c:4d:5e");
  EXPECT_EQ(node->getPathUid(), "ArtNet-127.0.0.2-ARTNET:00:1a:2b:3c:4d:5e");
  EXPECT_EQ(node->getOem(), 0x00FF);
  EXPECT_EQ(node->getEstaName(), "AB");
  EXPECT_EQ(node->getShortName(), "Stage left");
  EXPECT_EQ(node->getLongName(), "Stage left dimmer rack");
  EXPECT_EQ(node->getDeviceFirmwareVersion(), 0x0124u);
  EXPECT_EQ(node->getUdpPort(), 6454);
  EXPECT_EQ(node->getArtNetProtocol(), 3);
  EXPECT_EQ(node->getStyleName(), "Controller (ligting console)");
  EXPECT_EQ(node->getCommonPortAddress(), 0x0230);
  EXPECT_TRUE(node->canInputDataOntoArtNet(0));
  EXPECT_TRUE(node->canOuputDataFromArtNet(0));
  EXPECT_FALSE(node->canInputDataOntoArtNet(1));
  EXPECT_EQ(node->getPortType(3), 5);
  EXPECT_EQ(node->getCompletPortInAddress(0), 0x0231);
  // A port byte with high bits cannot reach another sub-net.
  EXPECT_EQ(node->getCompletPortInAddress(2), 0x0235);
  EXPECT_EQ(node->getLocalNetworkAddress().toString(), "127.0.0.2");
  EXPECT_EQ(node->getUniversesCount(), 4u);
  ASSERT_TRUE(node->open(true));
  EXPECT_NE(node->getDmxUniverse(0), nullptr);
  EXPECT_EQ(node->getDmxUniverse(3), nullptr);  // not a DMX512 port
}

TEST_F(ArtNetDeviceTest, EstaNamesPortsBeyondFourAndMissingMacs) {
  struct Case {
    uint8_t hi, lo;
    const char* name;
  } cases[] = {{'A', 'B', "AB"}, {'A', 0, "A"}, {0, 'B', ""}};
  for (const Case& c : cases) {
    auto r = reply();
    r[25] = c.hi;
    r[24] = c.lo;
    KVR_ArtNetDevice other(&bus, r, kPeer, KVR_HostAddress(255, 0, 0, 0));
    EXPECT_EQ(other.getEstaName(), c.name);
  }
  auto r = reply(2);
  r[173] = 6;
  r[212] = 0x03;
  std::fill(r.begin() + 201, r.begin() + 207, 0);
  KVR_ArtNetDevice six(&bus, r, kPeer, KVR_HostAddress(255, 0, 0, 0));
  EXPECT_EQ(six.getPortCount(), 6u);
  EXPECT_EQ(six.getPortType(5), 63);
  EXPECT_FALSE(six.canOuputDataFromArtNet(4));
  EXPECT_EQ(six.getArtNetProtocol(), 2);
  EXPECT_TRUE(six.isDhcpConfigured());
  const std::string uid = six.getUID();
  EXPECT_EQ(uid.rfind("ARTNET:WRONG_UUID:", 0), 0u);
  EXPECT_EQ(uid.size(), std::string("ARTNET:WRONG_UUID:").size() + 16);
  EXPECT_EQ(six.getUID(), uid);
}

TEST_F(ArtNetDeviceTest, NewerRepliesAreNoticedButNeverMoveTheNode) {
  ConfigurationCounter counter;
  node->addConfigurationChangedListener(&counter);
  auto waitForCalls = [&](int calls) {
    for (int i = 0; i < 250 && counter.calls.load() < calls; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  auto same = reply();
  deliver(std::vector<uint8_t>(same.begin(), same.end()));
  auto changed = reply();
  changed[108] = 'X';  // NodeReport only
  deliver(std::vector<uint8_t>(changed.begin(), changed.end()));
  waitForCalls(1);
  EXPECT_EQ(counter.calls.load(), 1);
  EXPECT_EQ(node->getNodeReport(), "X");

  // Any host can send a reply naming another's address: the node stays at
  // the address its replies come from, and the reply is taken.
  auto claimsOther = changed;
  claimsOther[13] = 3;
  claimsOther[108] = 'Y';
  deliver(std::vector<uint8_t>(claimsOther.begin(), claimsOther.end()));
  waitForCalls(2);
  EXPECT_EQ(node->getNodeAddress().toString(), "127.0.0.2");
  EXPECT_EQ(node->getNodeReport(), "Y");

  // Another MAC behind the same address is another node: this one keeps its
  // image. The reply after it shows it was handled.
  auto otherMac = claimsOther;
  otherMac[206] ^= 0x01;
  otherMac[108] = 'Z';
  deliver(std::vector<uint8_t>(otherMac.begin(), otherMac.end()));
  auto last = claimsOther;
  last[108] = 'W';
  deliver(std::vector<uint8_t>(last.begin(), last.end()));
  waitForCalls(3);
  EXPECT_EQ(counter.calls.load(), 3);
  EXPECT_EQ(node->getNodeReport(), "W");
  EXPECT_EQ(node->getUID(), "ARTNET:00:1a:2b:3c:4d:5e");
  node->removeConfigurationChangedListener(&counter);
}

TEST_F(ArtNetDeviceTest, SendDmxSendsArtDmxWithSequenceRunningOneTo255) {
  ASSERT_TRUE(node->open(true));
  KVR_DmxUniverse* universe = node->getDmxUniverse(1);
  ASSERT_NE(universe, nullptr);
  KVR_DmxSecuredBuffer frame(24);
  for (unsigned int i = 0; i < 24; ++i) frame.setValue(i, i + 1);
  // In batches the fake node's socket buffer holds.
  for (int i = 0; i < 256; ++i) {
    ASSERT_TRUE(universe->sendDmx(frame)) << i;
    if (i % 32 == 31) {
      ASSERT_EQ(peer.waitFor(P::OpDmx, i + 1).size(), size_t(i + 1));
    }
  }
  const auto sent = peer.waitFor(P::OpDmx, 256);
  ASSERT_EQ(sent.size(), 256u);
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(sent[i].size(), 530u);
    ASSERT_EQ(sent[i][12], i < 255 ? i + 1 : 1) << i;
  }
  EXPECT_EQ(sent[0][13], 2);     // port index + 1
  EXPECT_EQ(sent[0][14], 0x32);  // sub-net 3, SwOut 2
  EXPECT_EQ(sent[0][15], 0x02);  // net 2
  EXPECT_EQ(sent[0][17], 24);
  EXPECT_EQ(sent[0][18 + 23], 24);
  EXPECT_EQ(sent[0][18 + 24], 0);

  node->close(KVR_DeviceState_Closed, 0);
  EXPECT_FALSE(universe->sendDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), 12);
}

// The universe reuses one packet: a shorter frame after a longer one leaves
// none of the longer one's slots behind, and an odd count goes out with an
// even Length and a zero after its last slot.
TEST_F(ArtNetDeviceTest, AShorterFrameLeavesNoSlotsOfTheLongerOneBehind) {
  ASSERT_TRUE(node->open(true));
  KVR_DmxUniverse* universe = node->getDmxUniverse(1);
  ASSERT_NE(universe, nullptr);
  KVR_DmxSecuredBuffer full(512);
  for (unsigned int i = 0; i < 512; ++i) full.setValue(i, 0xFF);
  KVR_DmxSecuredBuffer shorter(23);
  for (unsigned int i = 0; i < 23; ++i) shorter.setValue(i, 7);
  ASSERT_TRUE(universe->sendDmx(full));
  ASSERT_TRUE(universe->sendDmx(shorter));
  const auto sent = peer.waitFor(P::OpDmx, 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][16] << 8 | sent[0][17], 512);
  EXPECT_EQ(sent[0][529], 0xFF);
  ASSERT_EQ(sent[1].size(), 530u);
  EXPECT_EQ(sent[1][16] << 8 | sent[1][17], 24);
  EXPECT_EQ(sent[1][18 + 22], 7);
  const std::vector<uint8_t> rest(sent[1].begin() + 18 + 23, sent[1].end());
  EXPECT_EQ(rest, std::vector<uint8_t>(530 - 18 - 23, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[1].data())), "Art-Net");
  EXPECT_EQ(sent[1][11], 14);
}

// The universe keeps its port address and the node its address ready for
// sending: a newer reply and an ArtIpProgReply show in the next ArtDmx.
TEST_F(ArtNetDeviceTest, SendsFollowNewerRepliesAndTheNodesMove) {
  ConfigurationCounter counter;
  node->addConfigurationChangedListener(&counter);
  ASSERT_TRUE(node->open(true));
  KVR_DmxUniverse* universe = node->getDmxUniverse(1);
  ASSERT_NE(universe, nullptr);
  KVR_DmxSecuredBuffer frame(2);
  const auto portAddress = [](const std::vector<uint8_t>& d) { return d[14] | d[15] << 8; };
  ASSERT_TRUE(universe->sendDmx(frame));
  auto sent = peer.waitFor(P::OpDmx, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(portAddress(sent[0]), 0x0232);

  auto renumbered = reply();
  renumbered[18] = 4;       // net 4
  renumbered[190 + 1] = 5;  // SwOut of port 1
  deliver(std::vector<uint8_t>(renumbered.begin(), renumbered.end()));
  for (int i = 0; i < 250 && counter.calls.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(counter.calls.load(), 1);
  ASSERT_TRUE(universe->sendDmx(frame));
  sent = peer.waitFor(P::OpDmx, 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(portAddress(sent[1]), 0x0435);

  // Moved to 127.0.0.7, the node is sent to there.
  const KVR_HostAddress moved(127, 0, 0, 7);
  KVR_UdpSocket there;
  ASSERT_TRUE(there.bind(peer.port(), moved, false));
  ASSERT_TRUE(there.setTimeout(5000));
  std::vector<uint8_t> ipProgReply(34, 0);
  std::memcpy(ipProgReply.data(), "Art-Net", 8);
  ipProgReply[9] = 0xF9;
  ipProgReply[16] = 127, ipProgReply[19] = 7;
  deliver(ipProgReply);
  for (int i = 0; i < 250 && node->getNodeAddress() != moved; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(node->getNodeAddress().toString(), "127.0.0.7");
  frame.setValue(0, 0x77);
  ASSERT_TRUE(universe->sendDmx(frame));
  std::vector<uint8_t> data;
  KVR_HostAddress from;
  ASSERT_TRUE(there.receiveFrom(data, from));
  ASSERT_EQ(data.size(), 530u);
  EXPECT_EQ(P::opCode(data.data(), data.size()), P::OpDmx);
  EXPECT_EQ(portAddress(data), 0x0435);
  EXPECT_EQ(data[18], 0x77);
  EXPECT_EQ(peer.count(P::OpDmx), 2u);
  node->removeConfigurationChangedListener(&counter);
}

TEST_F(ArtNetDeviceTest, IoModesFollowThePortDirections) {
  ASSERT_TRUE(node->open(true));
  struct Case {
    unsigned int port;
    KVR_DmxUniverse::KVR_IoMode mode;
    bool allowed;
  } cases[] = {{0, 0, true},  {0, 1, true}, {0, 3, true},  {1, 0, false}, {1, 1, true},
               {2, 1, false}, {2, 3, true}, {0, 4, false}, {0, 2, false}};
  for (const Case& c : cases) {
    KVR_DmxUniverse* universe = node->getDmxUniverse(c.port);
    const auto before = universe->getIoMode();
    EXPECT_EQ(universe->setIoMode(c.mode), c.allowed) << c.port << " " << c.mode;
    EXPECT_EQ(universe->getIoMode(), c.allowed ? c.mode : before);
  }
}

TEST_F(ArtNetDeviceTest, ArtDmxFromTheNodeReachesInputUniversesOnly) {
  auto r = reply();
  r[186 + 1] = 0x01;  // port 1 listens to the same universe as port 0
  r[174 + 1] = 0xC0;
  node->updateFromPollReply(r);
  ASSERT_TRUE(node->open(true));
  DmxInRecorder input, twin, output;
  node->getDmxUniverse(0)->setIoMode(KVR_DmxUniverse::IoMode_Input);
  node->getDmxUniverse(1)->setIoMode(KVR_DmxUniverse::IoMode_EventInput);
  node->getDmxUniverse(2)->setIoMode(KVR_DmxUniverse::IoMode_Output);
  node->getDmxUniverse(0)->addDmxInCallBack(&input);
  node->getDmxUniverse(1)->addDmxInCallBack(&twin);
  node->getDmxUniverse(2)->addDmxInCallBack(&output);
  auto oversized = artDmx(0x0231, {9, 9});
  oversized[16] = 0x02;  // Length 512 in a datagram of 100 bytes: dropped
  oversized[17] = 0x00;
  oversized.resize(100);
  deliver(oversized);
  deliver(artDmx(0x0235, {7, 7}));  // port 2, in Output mode
  deliver(artDmx(0x0231, {10, 20, 30}));
  EXPECT_EQ(input.waitFor(1), 1u);
  EXPECT_EQ(twin.waitFor(1), 1u);
  EXPECT_EQ(input.frames[0].getValue(0), 10u);
  EXPECT_EQ(input.frames[0].getValue(2), 30u);
  EXPECT_EQ(output.frames.size(), 0u);
  for (auto* callback : {&input, &twin})
    node->getDmxUniverse(callback == &input ? 0 : 1)->removeDmxInCallBack(callback);
  node->getDmxUniverse(2)->removeDmxInCallBack(&output);
}

TEST_F(ArtNetDeviceTest, ProgrammingSendsTheStoredFieldsWithTheChangedOnes) {
  uint8_t in[4] = {1, 2, 3, 4};
  uint8_t out[4] = {17, 18, 19, 20};
  EXPECT_FALSE(node->setAddress(3, 5, in, out));  // not open yet
  EXPECT_EQ(KVR_Object::getLastError(), 12);
  EXPECT_TRUE(node->setAddressNodeConfig(0x04));  // sent even so
  ASSERT_TRUE(node->open(true));
  ASSERT_TRUE(node->setAddress(3, 5, in, out));
  EXPECT_EQ(std::vector<uint8_t>(in, in + 4), (std::vector<uint8_t>{0x81, 0x82, 0x83, 0x84}));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x81, 0x82, 0x83, 0x84}));
  ASSERT_TRUE(node->setShortName("Renamed"));
  const auto sent = peer.waitFor(P::OpAddress, 3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0][106], 0x04);
  EXPECT_EQ(sent[0][12], 2);  // stored net, program bit clear
  EXPECT_EQ(sent[1][12], 0x83);
  EXPECT_EQ(sent[1][104], 0x85);
  EXPECT_EQ(std::vector<uint8_t>(sent[1].begin() + 96, sent[1].begin() + 104),
            (std::vector<uint8_t>{0x81, 0x82, 0x83, 0x84, 0x81, 0x82, 0x83, 0x84}));
  EXPECT_EQ(P::readText(sent[1].data() + 14, 18), "Stage left");
  EXPECT_EQ(P::readText(sent[2].data() + 14, 18), "Renamed");
  EXPECT_EQ(P::readText(sent[2].data() + 32, 64), "Stage left dimmer rack");

  KVR_ArtNetDevice art2(&bus, reply(2), kPeer, KVR_HostAddress(255, 0, 0, 0));
  ASSERT_TRUE(art2.open(true));
  ASSERT_TRUE(art2.setAddress(3, 5, in, out));
  EXPECT_EQ(peer.waitFor(P::OpAddress, 4).at(3)[12], 0);  // no net without 15-bit addresses

  ASSERT_TRUE(node->setIpConf(0, true, true, KVR_HostAddress(10, 0, 0, 9), KVR_HostAddress(255, 0, 0, 0),
                              KVR_HostAddress(), {}, {}));
  const auto prog = peer.waitFor(P::OpIpProg, 1);
  ASSERT_EQ(prog.size(), 1u);
  EXPECT_EQ(prog[0][14], 0xC6);
  EXPECT_EQ(prog[0][16], 0);
  EXPECT_FALSE(node->setIpConf(1, true, true, KVR_HostAddress(), KVR_HostAddress(), KVR_HostAddress(), {}, {}));
  EXPECT_EQ(KVR_Object::getLastError(), 23);
}

TEST_F(ArtNetDeviceTest, IpProgReplyMovesTheNodeAndMarksDhcp) {
  auto otherReply = reply();
  otherReply[206] = 0x5F;
  auto* other = new KVR_ArtNetDevice(&bus, otherReply, KVR_HostAddress(127, 0, 0, 5), KVR_HostAddress(255, 0, 0, 0));
  bus.pAddDevice(other);
  ASSERT_EQ(bus.getDevice(0u), node);
  std::vector<uint8_t> d(34, 0);
  std::memcpy(d.data(), "Art-Net", 8);
  d[8] = 0x00;
  d[9] = 0xF9;
  d[16] = 127, d[17] = 0, d[18] = 0, d[19] = 7;
  d[26] = 0x40;
  std::vector<uint8_t> shortOne(d.begin(), d.begin() + 33);
  deliver(shortOne);
  deliver(d);
  for (int i = 0; i < 100 && node->getNodeAddress() == kPeer; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(node->getNodeAddress().toString(), "127.0.0.7");
  EXPECT_TRUE(node->isDhcpConfigured());
  // The bus's list follows the move: it stays in address order.
  EXPECT_EQ(bus.getDevice(0u), other);
  EXPECT_EQ(bus.getDevice(1u), node);
}

TEST_F(ArtNetDeviceTest, MacAndPeriodicPollSwitches) {
  EXPECT_FALSE(node->setMac(0, {1, 2, 3, 4, 5}));
  EXPECT_EQ(KVR_Object::getLastError(), 28);
  EXPECT_FALSE(node->setMac(1, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(KVR_Object::getLastError(), 23);
  EXPECT_FALSE(node->checkNetworkConnection(0));
  EXPECT_EQ(KVR_Object::getLastError(), 19);

  KVR_ThreadPool* pool = KVR_Kavrone::getInstance().getThreadPool();
  const uint32_t base = pool->getDelayedJobsCount();
  EXPECT_TRUE(node->getPerformPeriodicPool());  // on from construction
  node->setPerformPeriodicPool(true);
  EXPECT_EQ(pool->getDelayedJobsCount(), base);  // still one job
  node->setPerformPeriodicPool(false);
  EXPECT_EQ(pool->getDelayedJobsCount(), base - 1);
  node->setPerformPeriodicPool(true);
  EXPECT_EQ(pool->getDelayedJobsCount(), base);
  bus.closeAndCleanDeviceList();  // deleting the node withdraws its job
  EXPECT_EQ(pool->getDelayedJobsCount(), base - 1);
}
