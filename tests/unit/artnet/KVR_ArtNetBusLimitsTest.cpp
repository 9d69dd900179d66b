// Floods from the network leave the bus's tables bounded: ArtDmx to ever new
// port addresses stops making ports on a virtual node, poll replies with ever
// new MACs stop making remote nodes, and the receive thread goes on
// delivering a controller's frames.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetBus.h"
#include "kavrone/artnet/KVR_VirtualArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/dmx/KVR_DmxInEvent.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/net/KVR_UdpSocket.h"
#include "support/FakeArtNetPeer.h"
#include "support/FakeNetworks.h"
#include "support/LogCapture.h"

namespace P = KVR_ArtNetPackets;

namespace {

// Only a hang reaches it.
constexpr auto kHang = std::chrono::seconds(60);
const KVR_HostAddress kController(127, 0, 0, 1);
const KVR_HostAddress kFlooder(127, 0, 0, 2);
constexpr uint16_t kControllerPort = 0x0001;
constexpr size_t kFlood = 10000;
// Datagrams in flight at once: far below what the socket buffers hold, so
// the kernel drops none of them.
constexpr size_t kBatch = 100;

std::vector<uint8_t> artDmx(uint16_t portAddress, uint8_t value) {
  const uint8_t slots[1] = {value};
  const auto packet = P::buildDmx(1, 1, portAddress, slots, 1);
  return std::vector<uint8_t>(packet.begin(), packet.end());
}

std::vector<uint8_t> pollReply(uint32_t serial) {
  P::PollReplyFields f;
  f.ipAddress = kFlooder.toIPv4Address();
  f.shortName = "Flood";
  f.mac = {0x02,
           0x10,
           static_cast<uint8_t>(serial >> 24),
           static_cast<uint8_t>(serial >> 16),
           static_cast<uint8_t>(serial >> 8),
           static_cast<uint8_t>(serial)};
  const auto r = P::buildPollReply(f);
  return std::vector<uint8_t>(r.begin(), r.end());
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class Frames : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    values.push_back(frame.getValue(0));
    m_changed.notify_all();
  }
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kHang, [&] { return values.size() >= count; });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return values.size();
  }
  unsigned int last() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return values.back();
  }

 private:
  std::vector<unsigned int> values;
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

// A bus on a free loopback port with one virtual node on 127.0.0.0/8 whose
// port 1 a controller on 127.0.0.1 feeds, and a flooder on 127.0.0.2.
class ArtNetBusLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    networks.set({FakeNetworks::ethernet("lo", 0x7F000001, 0xFF000000)});
    KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
    ASSERT_TRUE(controller.bind(0, kController, false));
    ASSERT_TRUE(flooder.bind(0, kFlooder, false));
    bus.setPort(0);
    bus.setPeerPort(controller.getLocalPort());
    ASSERT_NE(bus.getSocket(), nullptr);
    node = new KVR_VirtualArtNetDevice(&bus, kController, KVR_HostAddress(255, 0, 0, 0), false);
    node->addNewPort(KVR_ArtNetTypesAndConstants::Dmx512, true, kControllerPort, false, 0);
    bus.pAddDevice(node);
    universe = node->getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    universe->addDmxInCallBack(&frames);
  }
  void TearDown() override {
    universe->removeDmxInCallBack(&frames);
    bus.release(node);
  }
  void send(KVR_UdpSocket& from, const std::vector<uint8_t>& datagram) {
    ASSERT_TRUE(from.sendTo(datagram.data(), static_cast<unsigned int>(datagram.size()), kController, bus.getPort()));
  }
  // The controller's frame, and the wait for it: the receive thread handles
  // datagrams in order, so everything sent before it has been handled.
  void controllerFrameGetsThrough() {
    const size_t before = frames.count();
    const auto value = static_cast<uint8_t>(before + 1);
    send(controller, artDmx(kControllerPort, value));
    ASSERT_TRUE(frames.waitFor(before + 1));
    EXPECT_EQ(frames.last(), value);
  }
  // Sends count datagrams made by make(i), a batch at a time.
  void flood(KVR_UdpSocket& from, size_t count, const std::function<std::vector<uint8_t>(size_t)>& make) {
    for (size_t i = 0; i < count; ++i) {
      send(from, make(i));
      if ((i + 1) % kBatch == 0) {
        ASSERT_NO_FATAL_FAILURE(controllerFrameGetsThrough());
      }
    }
  }

  FakeNetworks networks;
  KVR_UdpSocket controller;
  KVR_UdpSocket flooder;
  FakeArtNetBus bus;
  KVR_VirtualArtNetDevice* node = nullptr;
  KVR_DmxUniverse* universe = nullptr;
  Frames frames;
};

}  // namespace

TEST_F(ArtNetBusLimitsTest, ArtDmxToEverNewPortAddressesStopsMakingPorts) {
  LogCapture log;
  flood(controller, kFlood, [](size_t i) { return artDmx(static_cast<uint16_t>(0x0100 + i), 9); });
  EXPECT_EQ(node->getPortCount(), KVR_VirtualArtNetDevice::MaxAutomaticPorts);
  // The last port made is the one of the 511th new address.
  const unsigned int last = node->getPortCount() - 1;
  EXPECT_EQ(node->getCompletPortInAddress(last), 0x0100 + last - 1);
  EXPECT_EQ(occurrences(log.errors.str(), "ports: no port is made for new universes"), 1u);
  ASSERT_NO_FATAL_FAILURE(controllerFrameGetsThrough());

  // Room again: the next new address gets a port.
  node->removePort(last);
  send(controller, artDmx(0x7000, 9));
  ASSERT_NO_FATAL_FAILURE(controllerFrameGetsThrough());
  EXPECT_EQ(node->getCompletPortInAddress(last), 0x7000);
}

TEST_F(ArtNetBusLimitsTest, PollRepliesWithEverNewMacsStopMakingNodes) {
  ArtNetHotPlugAnswer accepting;
  bus.addCallBackHotPlug(&accepting);
  LogCapture log;
  flood(flooder, kFlood, [](size_t i) { return pollReply(static_cast<uint32_t>(i)); });
  EXPECT_EQ(accepting.arrivals.load(), KVR_ArtNetBus::MaxRemoteNodes);
  EXPECT_EQ(bus.getDeviceCount(), KVR_ArtNetBus::MaxRemoteNodes + 1);  // and the virtual node
  EXPECT_EQ(occurrences(log.errors.str(), "remote nodes listed: replies from new nodes are ignored"), 1u);
  ASSERT_NO_FATAL_FAILURE(controllerFrameGetsThrough());

  // A known MAC is still known, and after the next enumeration's clean-up
  // the list takes new nodes again.
  send(flooder, pollReply(0));
  ASSERT_NO_FATAL_FAILURE(controllerFrameGetsThrough());
  EXPECT_EQ(accepting.arrivals.load(), KVR_ArtNetBus::MaxRemoteNodes);
  bus.closeAndCleanDeviceList();
  bus.pAddDevice(node);
  send(flooder, pollReply(kFlood));
  ASSERT_NO_FATAL_FAILURE(controllerFrameGetsThrough());
  EXPECT_EQ(accepting.arrivals.load(), KVR_ArtNetBus::MaxRemoteNodes + 1);
  EXPECT_EQ(bus.getDeviceCount(), 2u);
  bus.removeCallBackHotPlug(&accepting);
}
