// DMX input reaches the host's callbacks with no bus or node-list lock held:
// a callback may read the bus's device list while another thread enumerates,
// and the node the enumeration destroys is not freed while its callback
// still runs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "artnet/KVR_ArtNetBroadcastTarget.h"
#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "support/FakeArtNetPeer.h"
#include "support/ScriptedNetworks.h"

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
  ScriptedNetworks networks;
  networks.set({ScriptedNetworks::ethernet("eth0", 0x7F000001, 0xFF000000)});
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
