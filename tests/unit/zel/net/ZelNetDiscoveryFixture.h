#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "runtime/KVR_Clock.h"
#include "sim/zelnet/SimZelNetDevice.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

// The library clock of the discovery tests: while a hold is set, the 10 ms
// sleeps of the reply queue's poll do not move time (they pause a millisecond
// of real time) until the hold's condition comes true, so that an
// enumeration's collecting window lasts until the replies a test expects have
// arrived, however slow the machine; everything else as NetTestClock.
class DiscoveryClock : public NetTestClock {
 public:
  static constexpr uint64_t QueuePollMs = 10;
  void sleepMilliSeconds(uint64_t ms) const override {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ms == QueuePollMs && held() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    NetTestClock::sleepMilliSeconds(ms);
  }
  // Time stands until done() answers true. With freeze, the library reads
  // the time the hold began for as long as it lasts, and what other threads
  // spend meanwhile is dropped: a search's budget then cannot run out while
  // the bus's probes of earlier replies wait on their sessions (each session
  // read spends its whole time-out on this clock at once).
  void holdUntil(std::function<bool()> done, bool freeze = false) {
    std::lock_guard<std::mutex> lock(m_holdMutex);
    pSettle();
    m_done = std::move(done);
    m_freeze = freeze && m_done;
    m_frozenAt = NetTestClock::getElapsedMicroSeconds() - m_dropped;
  }
  void release() { holdUntil(nullptr); }
  uint64_t getElapsedMicroSeconds() const override {
    std::lock_guard<std::mutex> lock(m_holdMutex);
    if (m_freeze && m_done && !m_done()) return m_frozenAt;
    pSettle();
    return NetTestClock::getElapsedMicroSeconds() - m_dropped;
  }

 private:
  bool held() const {
    std::lock_guard<std::mutex> lock(m_holdMutex);
    return m_done && !m_done();
  }
  // Once a frozen hold's condition came true, time goes on from where it
  // stood.
  void pSettle() const {
    if (!m_freeze) return;
    m_dropped = NetTestClock::getElapsedMicroSeconds() - m_frozenAt;
    m_freeze = false;
  }
  mutable std::mutex m_holdMutex;
  std::function<bool()> m_done;
  mutable bool m_freeze = false;
  mutable uint64_t m_frozenAt = 0;
  mutable uint64_t m_dropped = 0;
};

// The bus with its replies counted and the software profile's answer for
// manual devices set by the test.
class DiscoveryTestBus : public KVR_ZelNetBus {
 public:
  DiscoveryTestBus() : KVR_Object("DiscoveryTestBus") {}
  ~DiscoveryTestBus() override { shutdown(); }

  uint32_t replies() const { return m_replies.load(); }
  std::atomic<bool> listsManualAtOnce{false};

 protected:
  void pOnDiscoveryReply(const DiscoveryEntry& entry) override {
    KVR_ZelNetBus::pOnDiscoveryReply(entry);
    ++m_replies;
  }
  bool pListsManualDevicesAtOnce() const override { return listsManualAtOnce.load(); }

 private:
  std::atomic<uint32_t> m_replies{0};
};

// Which test model the bus built last.
inline std::atomic<int>& lastBuiltModel() {
  static std::atomic<int> model{-1};
  return model;
}

template <KVR_ZelNetBus::NetModel M>
KVR_ZelNetDevice* buildDiscoveredTestModel(const KVR_ZelNetBus::DiscoveryEntry& entry, const KVR_HostAddress&,
                                           KVR_ZelNetBus* bus) {
  lastBuiltModel() = M;
  auto* device = new TestNetDevice(KVR_HostAddress(entry.address.toIPv4Address()), bus, entry.row);
  device->pTakeRecord(entry.record);
  return device;
}

template <KVR_ZelNetBus::NetModel M>
KVR_ZelNetDevice* buildManualTestModel(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus,
                                       const KVR_ZelNetConstant::Record& record) {
  lastBuiltModel() = M;
  auto* device = new TestNetDevice(reference, bus, M == KVR_ZelNetBus::Brane3A ? 3 : 7);
  device->pTakeRecord(record);
  return device;
}

// Simulated devices on 127.0.0.N that share one UDP port, a bus whose probes
// go to their addresses, test models in every row of the factory, and the
// reports of the bus.
class ZelNetDiscoveryFixture : public ::testing::Test {
 protected:
  static constexpr const char* Prefix = "test-login-key1";

  ZelNetDiscoveryFixture() : m_context(2) {
    m_settings.busPort = 0;
    m_settings.serverPorts = {0};
    // The first simulator takes a port no socket of any address holds and
    // the others share it: a fixed port (the protocol's 2430) would meet the
    // same address and port in another test program running beside this one.
    m_settings.devicePort = 0;
    // The probes are counted; the alive test turns the rebroadcast on.
    m_settings.aliveRebroadcast = false;
    m_seam = std::make_unique<KVR_ScopedSeam<KVR_ZelNetSettings>>(&m_settings);
    const std::string prefix = Prefix;
    KVR_ModelKeyData::getInstance().registerItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                 KVR_ModelKeyData::ZelNetLoginKeyPrefix,
                                                 std::vector<uint8_t>(prefix.begin(), prefix.end()));
    using B = KVR_ZelNetBus;
    // The models the library registered come back when the test ends.
    for (int model = 0; model < B::NetModelCount; ++model) {
      const auto netModel = static_cast<B::NetModel>(model);
      m_saved[model] = {B::registeredDiscoveryCreator(netModel), B::registeredManualCreator(netModel)};
    }
    B::registerNetModel(B::Tov1, &buildDiscoveredTestModel<B::Tov1>, nullptr);
    B::registerNetModel(B::Brane1A, &buildDiscoveredTestModel<B::Brane1A>, nullptr);
    B::registerNetModel(B::Brane1B, &buildDiscoveredTestModel<B::Brane1B>, nullptr);
    B::registerNetModel(B::Brane3A, &buildDiscoveredTestModel<B::Brane3A>, &buildManualTestModel<B::Brane3A>);
    B::registerNetModel(B::Kelto7B, &buildDiscoveredTestModel<B::Kelto7B>, nullptr);
    B::registerNetModel(B::Kelto10A, &buildDiscoveredTestModel<B::Kelto10A>, &buildManualTestModel<B::Kelto10A>);
    // A row left without a model during the test.
    B::registerNetModel(B::Brane5A, nullptr, nullptr);
    lastBuiltModel() = -1;
    bus = std::make_unique<DiscoveryTestBus>();
    KVR_BusFactory::attachContext(*bus, m_context);
    bus->addCallBackOnDeviceFound(&reports);
    bus->addCallBackHotPlug(&reports);
  }
  ~ZelNetDiscoveryFixture() override {
    clock.release();
    bus.reset();
    sims.clear();
    for (int model = 0; model < KVR_ZelNetBus::NetModelCount; ++model) {
      KVR_ZelNetBus::registerNetModel(static_cast<KVR_ZelNetBus::NetModel>(model), m_saved[model].first,
                                      m_saved[model].second);
    }
    m_seam.reset();
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                   KVR_ModelKeyData::ZelNetLoginKeyPrefix);
  }

  // A simulated device of the model on 127.0.0.<host>, a target of the
  // probes; all share the first one's UDP port.
  static SimZelNetDevice::Identity identityOf(SimZelNetModel model, const std::string& password = "pw") {
    SimZelNetDevice::Identity who;
    who.model = model;
    who.model.sessionPort = 0;
    who.model.compatibility = 1;
    who.password = password;
    return who;
  }
  SimZelNetDevice& addSim(uint8_t host, SimZelNetModel model, const std::string& password = "pw") {
    return addSim(host, identityOf(model, password));
  }
  SimZelNetDevice& addSim(uint8_t host, const SimZelNetDevice::Identity& who) {
    sims.push_back(std::make_unique<SimZelNetDevice>(host, m_settings.devicePort, who));
    SimZelNetDevice& sim = *sims.back();
    EXPECT_TRUE(sim.isUp());
    m_settings.devicePort = sim.port();
    m_settings.discoveryTargets.push_back(KVR_HostAddress(sim.address()));
    return sim;
  }
  SimZelNetDevice& addSim(uint8_t host, int row, uint32_t serial) {
    SimZelNetModel model = SimZelNetModel::ofRow(row);
    model.serial = serial;
    return addSim(host, model);
  }

  // Each simulated device answers the row-0 probe and its own row's in each
  // of the three passes (rows above 4 only the row-0 one).
  static uint32_t repliesOf(const SimZelNetModel& model) { return model.row <= 4 && model.row != 0 ? 6 : 3; }
  // Waits in real time, bounded, until done() answers true.
  static bool pollUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // An enumeration whose collecting lasts until count replies arrived.
  bool enumerateUntil(uint32_t count) {
    const uint32_t before = bus->replies();
    clock.holdUntil([this, before, count] { return bus->replies() >= before + count; });
    const bool result = bus->enumerate(true, true, false);
    clock.release();
    return result;
  }

  KVR_ZelNetSettings m_settings;
  DiscoveryClock clock;
  ZelNetTestContext m_context;
  std::unique_ptr<KVR_ScopedSeam<KVR_ZelNetSettings>> m_seam;
  std::array<std::pair<KVR_ZelNetBus::DiscoveryCreator, KVR_ZelNetBus::ManualCreator>, KVR_ZelNetBus::NetModelCount>
      m_saved{};
  std::vector<std::unique_ptr<SimZelNetDevice>> sims;
  SimUsbBusReports reports;
  std::unique_ptr<DiscoveryTestBus> bus;
};
