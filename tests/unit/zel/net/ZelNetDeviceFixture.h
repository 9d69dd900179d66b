#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "sim/zelnet/SimZelNetDevice.h"
#include "unit/zel/net/ZelNetBusFixture.h"

// A network device model made of test constants.
class TestNetDevice : public KVR_ZelNetDevice {
 public:
  // Not inlined: GCC's bounds warning misreads the virtual bases of an
  // inlined constructor under the address checker.
  __attribute__((noinline)) TestNetDevice(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus, int row)
      : KVR_Object("TestNetDevice"), KVR_ZelNetDevice(reference, bus), m_row(row) {}
  __attribute__((noinline)) TestNetDevice(const KVR_HostAddress& address, KVR_ZelNetBus* bus, int row)
      : KVR_Object("TestNetDevice"),
        KVR_ZelNetDevice(address, KVR_HostAddress(255, 0, 0, 0), KVR_ZelNetConstant::DefaultSessionPort, bus),
        m_row(row) {}

  int getFamilyIndex() const override { return m_row; }
  uint32_t getFrameSize() const override { return 600; }
  KVR_DeviceTypeId getDeviceTypeId() const override { return typeIdOfFamily(m_row); }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelNet; }
  bool isBackEndVersionCheckSupported() override { return backEndCheck.load(); }
  uint32_t getMinSerialNumber() const override { return 0; }
  uint32_t getMaxSerialNumber() const override { return 0xFFFFFFFF; }
  uint32_t getMinFirmwareVersion() const override { return 0; }
  uint32_t getMaxFirmwareVersion() const override { return 0xFFFF; }
  uint32_t getSettingsBlockSize() const override { return 1000; }
  const uint8_t* getFirmwareImage(KVR_FirmwareChannel) override { return nullptr; }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel) override { return nullptr; }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel) override { return 0; }
  bool updateParameters(bool) override { return parametersRead.load() || KVR_FAIL(KVR_Error_InternalUsbError, ""); }
  bool readHardwareUid(uint8_t*) override { return false; }
  bool restoreDefaultSettings(bool) override { return false; }
  void createSettingItems() override {}
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "STABLE"; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }
  unsigned long long getDeviceFirmwareDate() override { return 0; }
  bool updateFirmware(KVR_FirmwareChannel) override { return false; }
  bool enterBootloaderMode(bool) override { return false; }
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int) override { return nullptr; }
  unsigned int getUniversesCount() override { return 0; }
  bool setUniverseTimings(unsigned int, const unsigned short*) override { return false; }

  // The error of the last change to an error state.
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override {
    if (state == KVR_DeviceState_ErrorDisconnected || state == KVR_DeviceState_Error) lastCloseError = error;
    KVR_ZelNetDevice::setDeviceState(state, error);
  }
  std::atomic<bool> backEndCheck{false};
  std::atomic<bool> parametersRead{true};
  std::atomic<KVR_ErrorCode> lastCloseError{KVR_Error_NoError};

 private:
  const int m_row;
};

// The library clock of these tests: a wait on a socket lasts a twentieth of
// its length in real time and moves the clock by its whole length; sleeps
// pass at once, but for the pauses of a millisecond. Both are recorded, so that a test can check the waits and
// pauses of a protocol exactly.
class NetTestClock : public KVR_Clock {
 public:
  uint64_t getElapsedMicroSeconds() const override { return m_us.load(); }
  void sleepMilliSeconds(uint64_t ms) const override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_sleeps.push_back(ms);
      m_sleepers.push_back(std::this_thread::get_id());
    }
    m_us += ms * 1000;
    // A pause of a millisecond is a thread's pause between tries of a held
    // lock or a busy session: it lasts as long in real time, so that a
    // thread that spins meanwhile spends the clock no faster than real time
    // (a spin at once would move it by seconds within a few milliseconds).
    if (ms == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms) const override {
    if (condition.wait(&mutex, ms == KVR_WaitCondition::Infinite ? ms : shortened(ms))) return true;
    if (ms != KVR_WaitCondition::Infinite) m_us += ms * 1000;
    return false;
  }
  uint64_t realMilliSeconds(uint64_t ms) const override {
    record(m_waits, ms);
    m_us += ms * 1000;
    return shortened(ms);
  }
  // From here on waits last as long in real time as on the library clock. A
  // test turns this on before a wait that must end with an answer: the
  // shortened waits of every thread (the alive and poll jobs too) spend the
  // library clock about twenty times faster than real time, so on a loaded
  // machine an answer can miss a budget it meets in real time.
  void waitInRealTime() { m_divisor = 1; }
  // Back to waits of a twentieth of their length, for a stretch where the
  // library's own periodic jobs must run many times (alive requests).
  void shortenWaits() { m_divisor = 20; }
  std::vector<uint64_t> sleeps() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
  }
  // The sleeps of the calling thread only (the poll and alive threads of an
  // open device sleep too, whenever they run).
  std::vector<uint64_t> sleepsOfThisThread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint64_t> mine;
    for (size_t at = 0; at < m_sleeps.size(); ++at) {
      if (m_sleepers[at] == std::this_thread::get_id()) mine.push_back(m_sleeps[at]);
    }
    return mine;
  }
  // The waits of the given lengths, in order.
  std::vector<uint64_t> waitsAmong(const std::vector<uint64_t>& lengths) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint64_t> found;
    for (uint64_t ms : m_waits) {
      if (std::find(lengths.begin(), lengths.end(), ms) != lengths.end()) found.push_back(ms);
    }
    return found;
  }

 private:
  // Waits last a twentieth of their length in real time, at least 1 ms.
  uint64_t shortened(uint64_t ms) const { return std::max<uint64_t>(ms / m_divisor.load(), 1); }
  void record(std::vector<uint64_t>& list, uint64_t ms) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    list.push_back(ms);
  }
  mutable std::mutex m_mutex;
  mutable std::vector<uint64_t> m_sleeps;
  mutable std::vector<std::thread::id> m_sleepers;
  mutable std::vector<uint64_t> m_waits;
  mutable std::atomic<uint64_t> m_us{0};
  std::atomic<uint64_t> m_divisor{20};
  KVR_ScopedSeam<const KVR_Clock> m_installed{this};
};

// A bus with its host TCP server on a free port, a test login key prefix
// and the test clock; the devices made here are listed on the bus, which
// frees them.
class ZelNetDeviceFixture : public ZelNetBusFixture {
 protected:
  static constexpr const char* Prefix = "test-login-key1";

  ZelNetDeviceFixture() : ZelNetBusFixture(2) {
    m_settings.serverPorts = {0};
    const std::string prefix = Prefix;
    EXPECT_TRUE(KVR_ModelKeyData::getInstance().registerItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                             KVR_ModelKeyData::ZelNetLoginKeyPrefix,
                                                             std::vector<uint8_t>(prefix.begin(), prefix.end())));
  }
  ~ZelNetDeviceFixture() override {
    bus.reset();
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                   KVR_ModelKeyData::ZelNetLoginKeyPrefix);
  }

  static SimZelNetDevice::Identity identity(const std::string& password, uint16_t sessionPort = 0) {
    SimZelNetDevice::Identity who;
    who.model = SimZelNetModel::ofRow(3);
    who.model.sessionPort = sessionPort;
    who.model.compatibility = 1;
    who.password = password;
    return who;
  }

  // A device of a manual reference to the simulator's session server,
  // listed on the bus.
  TestNetDevice* manualDevice(SimZelNetDevice& sim, const std::string& credential, uint16_t port = 0) {
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(sim.address());
    reference.port = port ? port : sim.sessionPort();
    reference.name = "admin";
    auto* device = new TestNetDevice(reference, bus.get(), 3);
    device->setCredential(credential);
    EXPECT_TRUE(bus->listDevice(device));
    return device;
  }
  // A discovered device at the simulator's address, listed on the bus; its
  // datagrams go to the simulator's UDP port.
  TestNetDevice* discoveredDevice(SimZelNetDevice& sim) {
    m_settings.devicePort = sim.port();
    auto* device = new TestNetDevice(KVR_HostAddress(sim.address()), bus.get(), 3);
    EXPECT_TRUE(bus->listDevice(device));
    return device;
  }

  NetTestClock clock;
};
