// DMX input reaches the host's callbacks with no bus or node-list lock held:
// a callback may read the bus's device list while another thread enumerates,
// and the node the enumeration destroys is not freed while its callback
// still runs. A virtual node's input goes on through an enumeration.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "artnet/KVR_ArtNetBroadcastTarget.h"
#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/net/KVR_Network.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "support/FakeArtNetPeer.h"
#include "support/FakeNetworks.h"

namespace P = KVR_ArtNetPackets;

namespace {

const KVR_HostAddress kPeer(127, 0, 0, 2);
// Far beyond what the scenario needs (well under a second); only a hang
// reaches it.
constexpr auto kHang = std::chrono::seconds(30);

// A one-shot signal between two threads.
class Latch {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  bool wait(std::chrono::seconds limit = kHang) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

// Tells the test when an enumeration holds the bus mutex and is about to
// empty the node list.
class EnumeratingBus : public KVR_ArtNetBus {
 public:
  EnumeratingBus() : KVR_Object("KVR_ArtNetBus") {}
  ~EnumeratingBus() override { pAboutToBeDestroyed(); }
  using KVR_ArtNetBus::pAddDevice;
  void closeAndCleanDeviceList() override {
    cleaning.open();
    KVR_ArtNetBus::closeAndCleanDeviceList();
  }
  Latch cleaning;
};

class CallingBack : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  explicit CallingBack(std::function<void()> action) : m_action(std::move(action)) {}
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    if (m_calls++ > 0) return;
    firstValue = frame.getValue(0);
    entered.open();
    // The enumeration now runs on the other thread and holds the bus mutex.
    enumerationHoldsBus = m_bus->cleaning.wait();
    m_action();
    ended.open();
  }
  void setBus(EnumeratingBus* bus) { m_bus = bus; }
  Latch entered;
  Latch ended;
  bool enumerationHoldsBus = false;
  unsigned int firstValue = 0;

 private:
  std::function<void()> m_action;
  EnumeratingBus* m_bus = nullptr;
  int m_calls = 0;  // receive thread only
};

KVR_ArtNetDevice::Reply inputNodeReply() {
  P::PollReplyFields f;
  f.ipAddress = kPeer.toIPv4Address();
  f.ports = {{0x40, 0x01, 0x01}};
  f.mac = {0x02, 0, 0, 0, 0, 0x21};
  return P::buildPollReply(f);
}

}  // namespace

// One remote node at 127.0.0.2 with an input port; a fake node there sends
// it ArtDmx. Its callback waits until another thread's enumerate holds the
// bus mutex, then does the case's bus call. Everything runs on a worker: a
// deadlock fails the test (and ends the process) instead of hanging it.
TEST(ArtNetBusDeliveryTest, ADmxInCallbackMayUseTheBusWhileAnotherThreadEnumerates) {
  struct Case {
    const char* name;
    std::function<void(EnumeratingBus&)> call;
  } cases[] = {
      {"getDevice", [](EnumeratingBus& bus) { bus.getDevice(0u); }},
      {"getDeviceCount", [](EnumeratingBus& bus) { bus.getDeviceCount(); }},
      {"isValidDevice", [](EnumeratingBus& bus) { bus.isValidDevice(nullptr); }},
  };
  FakeNetworks networks;
  networks.set({FakeNetworks::ethernet("eth0", 0x7F000001, 0xFF000000)});
  KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
  KVR_ArtNetBroadcastTarget target;
  target.addresses = {kPeer};
  KVR_ArtNetBroadcastTarget::set(target);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeArtNetPeer peer(kPeer);
    ASSERT_TRUE(peer.isOpen());
    auto bus = std::make_unique<EnumeratingBus>();
    bus->setPort(0);
    bus->setPeerPort(peer.port());
    bus->setEnumerationDelayTime(20);
    ASSERT_NE(bus->getSocket(), nullptr);
    auto* node = new KVR_ArtNetDevice(bus.get(), inputNodeReply(), kPeer, KVR_HostAddress(255, 0, 0, 0));
    bus->pAddDevice(node);
    ASSERT_TRUE(node->open(true));
    KVR_DmxUniverse* universe = node->getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_EventInput));
    EnumeratingBus* raw = bus.get();
    CallingBack callback([&c, raw] { c.call(*raw); });
    callback.setBus(raw);
    universe->addDmxInCallBack(&callback);

    bool enumerated = false;
    Latch finished;
    std::thread worker([&] {
      std::thread enumerator([&] {
        if (callback.entered.wait()) enumerated = raw->enumerate(false, false, false);
      });
      const auto packet = P::buildDmx(1, 1, 0x01, std::vector<uint8_t>{42}.data(), 1);
      peer.send(std::vector<uint8_t>(packet.begin(), packet.end()), raw->getPort());
      enumerator.join();
      callback.ended.wait();
      finished.open();
    });
    if (!finished.wait(kHang)) {
      ADD_FAILURE() << c.name << ": the receive thread and the enumeration wait for each other";
      std::fflush(stdout);
      std::_Exit(1);  // the deadlocked threads cannot be joined
    }
    worker.join();
    EXPECT_TRUE(callback.enumerationHoldsBus);
    EXPECT_TRUE(enumerated);
    EXPECT_EQ(callback.firstValue, 42u);
    // The enumeration destroyed the node once its delivery had ended.
    EXPECT_FALSE(bus->isValidDevice(node));
    bus.reset();
  }
  KVR_ArtNetBroadcastTarget::set(KVR_ArtNetBroadcastTarget());
}

namespace {

// Counts the frames a universe hands the host, by their first slot.
class FrameCounter : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firstSlots.push_back(frame.getValue(0));
    m_changed.notify_all();
  }
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_firstSlots.size() >= count; });
  }
  std::vector<unsigned int> firstSlots() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstSlots;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<unsigned int> m_firstSlots;
};

// When an enumeration has emptied the node list for its ArtPoll passes, a
// controller sends it an ArtPoll and then frames, and waits (bounded) for
// the node's universe to hand the frames on.
class SendingWhileEnumeratingBus : public KVR_ArtNetBus {
 public:
  SendingWhileEnumeratingBus(FakeArtNetPeer& controller, FrameCounter& counter)
      : KVR_Object("KVR_ArtNetBus"), m_controller(controller), m_counter(counter) {}
  ~SendingWhileEnumeratingBus() override { pAboutToBeDestroyed(); }
  void closeAndCleanDeviceList() override {
    KVR_ArtNetBus::closeAndCleanDeviceList();
    if (framesDuringPasses == 0) return;
    const auto poll = P::buildPoll(2);
    m_controller.send(std::vector<uint8_t>(poll.begin(), poll.end()), getPort());
    for (unsigned int i = 0; i < framesDuringPasses; ++i) {
      const auto uI = static_cast<uint8_t>(i);
      const auto dmx = P::buildDmx(uI, 0, 0x0000, &uI, 1);
      m_controller.send(std::vector<uint8_t>(dmx.begin(), dmx.end()), getPort());
    }
    handedOnDuringPasses = m_counter.waitFor(framesBefore + framesDuringPasses);
  }
  unsigned int framesDuringPasses = 0;
  size_t framesBefore = 0;
  bool handedOnDuringPasses = false;

 private:
  FakeArtNetPeer& m_controller;
  FrameCounter& m_counter;
};

}  // namespace

// A controller node hosted by the library keeps its DMX input through an
// enumeration: no frame that arrives during the ArtPoll passes is lost,
// while an ArtPoll that arrives then still goes unanswered.
TEST(ArtNetBusDeliveryTest, AVirtualNodeLosesNoFrameWhileTheBusEnumerates) {
  FakeNetworks networks;
  networks.set({FakeNetworks::ethernet("eth0", 0x7F000001, 0xFF000000)});
  const std::list<const KVR_Network*> used = KVR_Kavrone::getInstance().getNetworksManager().getUsedNetworks(true);
  ASSERT_EQ(used.size(), 1u);
  KVR_ArtNetBroadcastTarget target;
  target.addresses = {kPeer};
  KVR_ArtNetBroadcastTarget::set(target);
  FakeArtNetPeer controller(kPeer);
  ASSERT_TRUE(controller.isOpen());
  FrameCounter counter;
  SendingWhileEnumeratingBus bus(controller, counter);
  bus.setPort(0);
  bus.setPeerPort(controller.port());
  bus.setEnumerationDelayTime(0);
  KVR_Device* node = bus.addController(*used.front(), "Desk", "", 0, 0, true);
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(bus.enumerate(false, false, false));  // lists the node
  auto* dmx = node->getInterface<KVR_InterfaceType_DmxIo>();
  ASSERT_NE(dmx, nullptr);
  KVR_DmxUniverse* universe = dmx->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  universe->addDmxInCallBack(&counter);

  constexpr unsigned int kBefore = 3;
  for (unsigned int i = 0; i < kBefore; ++i) {
    const auto value = static_cast<uint8_t>(100 + i);
    const auto packet = P::buildDmx(value, 0, 0x0000, &value, 1);
    ASSERT_TRUE(controller.send(std::vector<uint8_t>(packet.begin(), packet.end()), bus.getPort()));
  }
  ASSERT_TRUE(counter.waitFor(kBefore));
  bus.framesBefore = kBefore;
  bus.framesDuringPasses = 40;
  ASSERT_TRUE(bus.enumerate(false, false, false));
  EXPECT_TRUE(bus.handedOnDuringPasses);
  std::vector<unsigned int> expected = {100, 101, 102};
  for (unsigned int i = 0; i < 40; ++i) expected.push_back(i);
  EXPECT_EQ(counter.firstSlots(), expected);
  EXPECT_EQ(bus.getDevice(0u), node);

  // Only the poll sent after the enumeration is answered (replies come back
  // in the order of the polls).
  const auto poll = P::buildPoll(2);
  ASSERT_TRUE(controller.send(std::vector<uint8_t>(poll.begin(), poll.end()), bus.getPort()));
  EXPECT_EQ(controller.waitFor(P::OpPollReply, 1).size(), 1u);
  universe->removeDmxInCallBack(&counter);
  bus.removeAllVirtualDevice();
  KVR_ArtNetBroadcastTarget::set(KVR_ArtNetBroadcastTarget());
}
