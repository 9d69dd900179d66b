#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/dmx/KVR_DmxUniverseConfiguration.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/zel/net/KVR_ZelNetDmxUniverse.h"
#include "sim/zelnet/SimZelNetDmx.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"
#include "zel/net/KVR_ZelNetEccAesCryptography.h"

// A test model with eight DMX ports of one capability record, which is its
// own channel cipher with the simulator's fixed public key and
// initialisation vector; its ports encipher their frames when asked to.
class DmxTestNetDevice : public TestNetDevice, public KVR_ZelNetEccAesCryptography {
 public:
  static constexpr unsigned int Ports = 8;

  DmxTestNetDevice(const KVR_HostAddress& address, KVR_ZelNetBus* bus, SimZelNetDmx& dmx,
                   const KVR_DmxUniverseConfiguration& configuration, bool enciphered)
      : KVR_Object("DmxTestNetDevice"),
        TestNetDevice(address, bus, 3),
        KVR_ZelNetEccAesCryptography(this),
        m_dmx(dmx),
        m_configuration(configuration),
        m_enciphered(enciphered) {}
  const unsigned char* getDeviceStaticPublicKey() override { return m_dmx.fixedPublicKeyCompressed().data(); }
  const unsigned char* getInitVector() override { return m_dmx.initVector().data(); }
  unsigned int getUniversesCount() override { return Ports; }
  const KVR_DmxUniverseConfiguration* getUniverseConfiguration(unsigned int index) const override {
    return index < Ports ? &m_configuration : nullptr;
  }
  KVR_ZelCryptography* getDmxCipher() override { return m_enciphered ? this : nullptr; }
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override {
    return KVR_ZelNetDevice::pCreateDmxUniverse(index);
  }
  // While refuseSession is set, exchanges get a socket that was never
  // connected, so their sends fail (error 4).
  KVR_TcpSocket* lockTcpSocket() override {
    KVR_TcpSocket* socket = KVR_ZelNetDevice::lockTcpSocket();
    return refuseSession.load() ? &m_unconnected : socket;
  }
  void pHandleCommunicationError(KVR_ErrorCode error) override {
    handledErrors.fetch_add(1);
    KVR_ZelNetDevice::pHandleCommunicationError(error);
  }
  std::atomic<bool> refuseSession{false};
  std::atomic<int> handledErrors{0};

 private:
  SimZelNetDmx& m_dmx;
  KVR_TcpSocket m_unconnected;
  const KVR_DmxUniverseConfiguration& m_configuration;
  const bool m_enciphered;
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
  explicit ZelNetDmxFixture(uint8_t host, bool enciphered = false) : sim(host, 0, identity("pw")), dmx(sim, 3, 600) {
    m_settings.devicePort = sim.port();
    device = new DmxTestNetDevice(KVR_HostAddress(sim.address()), bus.get(), dmx, config, enciphered);
    EXPECT_TRUE(bus->listDevice(device));
    EXPECT_TRUE(device->open(true)) << KVR_Object::getLastError();
    EXPECT_TRUE(device->setDmxIoMode(2));
  }
  ~ZelNetDmxFixture() override { m_owned.clear(); }
  // The device's own universe of a port, in the given I/O mode (set in the
  // universe only).
  template <class Universe = KVR_ZelNetDmxUniverse>
  Universe* universe(uint16_t number, KVR_DmxUniverse::KVR_IoMode mode) {
    auto* made = dynamic_cast<Universe*>(device->getDmxUniverse(number));
    EXPECT_NE(made, nullptr) << number;
    if (made) made->KVR_DmxUniverse::setIoMode(mode);
    return made;
  }
  // A universe of a test's own class on the device, beside the device's
  // own (the device hands it no input); freed before the device.
  template <class Universe, class... Args>
  Universe* extraUniverse(uint16_t number, KVR_DmxUniverse::KVR_IoMode mode, Args&&... args) {
    auto made = std::make_unique<Universe>(number, device, config, std::forward<Args>(args)...);
    Universe* raw = made.get();
    raw->KVR_DmxUniverse::setIoMode(mode);
    m_owned.push_back(std::move(made));
    return raw;
  }
  static KVR_DmxSecuredBuffer buffer(unsigned int size, uint8_t first) {
    KVR_DmxSecuredBuffer frame(size);
    for (unsigned int i = 0; i < size; ++i) frame.setValue(i, static_cast<uint8_t>(first + i));
    return frame;
  }

  // Static: the device's universes keep it and the bus frees them last.
  static inline const KVR_DmxUniverseConfiguration config{512, true, true, false};
  SimZelNetDevice sim;
  SimZelNetDmx dmx;
  DmxTestNetDevice* device = nullptr;

 private:
  std::vector<std::unique_ptr<KVR_ZelNetDmxUniverse>> m_owned;
};
