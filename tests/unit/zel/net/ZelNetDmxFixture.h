#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/dmx/KVR_DmxUniverseConfiguration.h"
#include "kavrone/zel/net/KVR_ZelNetDmxUniverse.h"
#include "sim/zelnet/ZelNetSimDmx.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"
#include "zel/net/KVR_ZelNetEccAesCryptography.h"

// A test model that hands the opcode-21 datagrams the bus routes to it on to
// its universes, as a network model does, and is its own channel cipher with
// the simulator's fixed public key and initialisation vector.
class DmxTestNetDevice : public TestNetDevice, public KVR_ZelNetEccAesCryptography {
 public:
  DmxTestNetDevice(const KVR_HostAddress& address, KVR_ZelNetBus* bus, ZelNetSimDmx& dmx)
      : KVR_Object("DmxTestNetDevice"),
        TestNetDevice(address, bus, 3),
        KVR_ZelNetEccAesCryptography(this),
        m_dmx(dmx) {}
  const unsigned char* getDeviceStaticPublicKey() override { return m_dmx.fixedPublicKeyCompressed().data(); }
  const unsigned char* getInitVector() override { return m_dmx.initVector().data(); }
  void onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) override {
    TestNetDevice::onDatagram(data, size, sender);
    std::lock_guard<std::mutex> lock(universesMutex);
    for (KVR_ZelNetDmxUniverse* universe : universes) universe->onDmxInDatagram(data, size);
  }
  std::mutex universesMutex;
  std::vector<KVR_ZelNetDmxUniverse*> universes;

 private:
  ZelNetSimDmx& m_dmx;
};

// The frames a universe's DMX-in callbacks were given.
class DmxInRecorder : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int universe, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    std::vector<uint8_t> values(frame.getSize());
    frame.copyTo(values.data(), frame.getSize());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({universe, values});
    m_changed.notify_all();
  }
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_calls.size() >= count; });
  }
  std::vector<std::pair<unsigned int, std::vector<uint8_t>>> calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<unsigned int, std::vector<uint8_t>>> m_calls;
};

// An open discovered device on a simulator with its DMX side, in DMX I/O
// mode 2.
class ZelNetDmxFixture : public ZelNetDeviceFixture {
 protected:
  explicit ZelNetDmxFixture(uint8_t host) : sim(host, 0, identity("pw")), dmx(sim, 3, 600) {
    m_settings.devicePort = sim.port();
    device = new DmxTestNetDevice(KVR_HostAddress(sim.address()), bus.get(), dmx);
    EXPECT_TRUE(bus->listDevice(device));
    EXPECT_TRUE(device->open(true)) << KVR_Object::getLastError();
    EXPECT_TRUE(device->setDmxIoMode(2));
  }
  ~ZelNetDmxFixture() override {
    {
      std::lock_guard<std::mutex> lock(device->universesMutex);
      device->universes.clear();
    }
    m_owned.clear();
  }
  // A universe of the device, routed its DMX input and freed before it; in
  // the given I/O mode, set in the universe only.
  template <class Universe = KVR_ZelNetDmxUniverse, class... Args>
  Universe* universe(uint16_t number, KVR_DmxUniverse::KVR_IoMode mode, Args&&... args) {
    auto made = std::make_unique<Universe>(number, device, config, std::forward<Args>(args)...);
    Universe* raw = made.get();
    raw->KVR_DmxUniverse::setIoMode(mode);
    m_owned.push_back(std::move(made));
    std::lock_guard<std::mutex> lock(device->universesMutex);
    device->universes.push_back(raw);
    return raw;
  }
  static KVR_DmxSecuredBuffer buffer(unsigned int size, uint8_t first) {
    KVR_DmxSecuredBuffer frame(size);
    for (unsigned int i = 0; i < size; ++i) frame.setValue(i, static_cast<uint8_t>(first + i));
    return frame;
  }

  const KVR_DmxUniverseConfiguration config{512, true, true, false};
  ZelNetSimDevice sim;
  ZelNetSimDmx dmx;
  DmxTestNetDevice* device = nullptr;

 private:
  std::vector<std::unique_ptr<KVR_ZelNetDmxUniverse>> m_owned;
};
