#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/KVR_BusContext.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetBusDevice.h"
#include "support/FakeDevice.h"
#include "support/FakeNetworks.h"
#include "support/TestErrors.h"
#include "zel/net/KVR_ZelNetSettings.h"

// What the tests see of the ZelNet bus: the discovery replies it hands on,
// and, on its receive thread, what checkThread answers there.
class ZelNetTestBus : public KVR_ZelNetBus {
 public:
  ZelNetTestBus() : KVR_Object("ZelNetTestBus") {}
  ~ZelNetTestBus() override { shutdown(); }

  std::vector<DiscoveryEntry> entries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }
  // Waits (real time, bounded) until count replies arrived.
  bool waitForEntries(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_entries.size() >= count; });
  }
  bool queue(const std::vector<uint8_t>& bytes, const KVR_HostAddress& sender) {
    return KVR_ZelNetBus::pQueueDatagram(bytes.data(), bytes.size(), sender);
  }
  // checkThread(false) and its error, as the receive thread saw them on the
  // first datagram.
  // Whether the replies also go the bus's own way (hot-plug, the listed
  // devices' records); set before the traffic.
  std::atomic<bool> forwardReplies{false};
  bool receiveThreadChecked = false;
  bool receiveThreadAllowed = true;
  KVR_ErrorCode receiveThreadError = KVR_Error_NoError;

 protected:
  bool pQueueDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!receiveThreadChecked) {
        clearError();
        receiveThreadAllowed = checkThread(nullptr, false);
        receiveThreadError = KVR_Object::getLastError();
        receiveThreadChecked = true;
      }
    }
    return KVR_ZelNetBus::pQueueDatagram(data, size, sender);
  }
  void pOnDiscoveryReply(const DiscoveryEntry& entry) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_entries.push_back(entry);
    }
    if (forwardReplies) KVR_ZelNetBus::pOnDiscoveryReply(entry);
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<DiscoveryEntry> m_entries;
};

// The datagrams a fake network device was handed; kept by the test, as the
// bus frees the device.
struct NetDeviceInbox {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> datagrams;
  // When set, each hand-over waits at it before it returns.
  FakeDevice::Gate* gate = nullptr;
  std::atomic<bool> deleted{false};
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return datagrams.size();
  }
};

class FakeNetDevice : public FakeDevice, public KVR_ZelNetBusDevice {
 public:
  FakeNetDevice(const KVR_HostAddress& address, std::shared_ptr<NetDeviceInbox> inbox)
      : KVR_Object("FakeNetDevice"),
        FakeDevice("net-" + address.toString(), KVR_BusType_ZelNet, "ZelNet"),
        m_address(address),
        m_inbox(std::move(inbox)) {}
  ~FakeNetDevice() override { m_inbox->deleted = true; }
  KVR_Device& zelNetDevice() override { return *this; }
  KVR_HostAddress getCurrentAddress() const override { return m_address; }
  void onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress&) override {
    {
      std::lock_guard<std::mutex> lock(m_inbox->mutex);
      m_inbox->datagrams.emplace_back(data, data + size);
    }
    if (m_inbox->gate) m_inbox->gate->pass();
  }

 private:
  KVR_HostAddress m_address;
  std::shared_ptr<NetDeviceInbox> m_inbox;
};

// The library around the bus as a test plays it: its own pool and its own
// networks, where 127.0.0.1 is one of the host's addresses.
class ZelNetTestContext : public KVR_BusContext {
 public:
  explicit ZelNetTestContext(unsigned int workers) : m_pool(workers) {
    m_adapters.set({FakeNetworks::ethernet("lo-test", 0x7F000001, 0xFF000000)});
    m_networks.getUsedNetworks(true);
  }
  KVR_ThreadPool* threadPool() override { return &m_pool; }
  KVR_NetworksManager& networksManager() override { return m_networks; }
  void registerDevice(KVR_Device*) override {}
  void unregisterDevice(KVR_Device*) override {}
  bool hostWantsHotPlug() override { return hostHotPlug.load(); }
  KVR_ThreadPool& pool() { return m_pool; }
  // Whether the host of this library asked for hot-plug callbacks.
  std::atomic<bool> hostHotPlug{true};

 private:
  FakeNetworks m_adapters;
  KVR_NetworksManager m_networks;
  KVR_ThreadPool m_pool;
};

// A bus on a free loopback port with its own context; the bus goes before
// the context.
class ZelNetBusFixture : public ::testing::Test {
 protected:
  explicit ZelNetBusFixture(unsigned int workers = 1) : m_context(workers) {
    m_settings.busPort = 0;
    m_settingsSeam = std::make_unique<KVR_ScopedSeam<KVR_ZelNetSettings>>(&m_settings);
    bus = std::make_unique<ZelNetTestBus>();
    KVR_BusFactory::attachContext(*bus, m_context);
  }
  ~ZelNetBusFixture() override {
    bus.reset();
    m_settingsSeam.reset();
  }

  ZelNetTestContext& context() { return m_context; }

  // A datagram of a family row, opcode field and total length; the rest
  // 0x11.
  static std::vector<uint8_t> datagram(int row, uint16_t opcode, size_t length) {
    std::vector<uint8_t> bytes(length, 0x11);
    std::memcpy(bytes.data(), KVR_ZelNetConstant::familyWord(row), std::min<size_t>(8, length));
    if (length >= 10) KVR_ZelNetConstant::writeU16(bytes.data() + 8, opcode);
    return bytes;
  }

  KVR_ZelNetSettings m_settings;
  ZelNetTestContext m_context;
  std::unique_ptr<KVR_ScopedSeam<KVR_ZelNetSettings>> m_settingsSeam;
  std::unique_ptr<ZelNetTestBus> bus;
};
