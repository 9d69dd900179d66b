#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/core/KVR_Bus.h"
#include "support/FakeDevice.h"

// A bus without hardware. Its discovery runs what the test gives it and then
// succeeds or fails as told; devices are plugged and unplugged by hand, with
// the bookkeeping and the hot-plug reports of a real bus.
class FakeBus : public KVR_Bus {
 public:
  struct Enumeration {
    bool keepTooOld;
    bool keepTooNew;
    bool third;
    std::string threadName;
  };

  explicit FakeBus(KVR_BusType type);
  ~FakeBus() override;

  // Runs inside enumerate, on the enumerating thread.
  void setDiscovery(std::function<void(FakeBus&)> discovery);
  // The next discoveries fail with this error (0: they succeed).
  void failEnumerationWith(KVR_ErrorCode error) { m_enumerationError = error; }
  std::vector<Enumeration> enumerations();
  // Counts down when the bus is deleted.
  void setLiveCounter(std::atomic<int>* counter);

  // Adds a new device to the bus, the library's path map and the hot-plug
  // reports (onDeviceArrival with status 0).
  FakeDevice* plug(const std::string& uid);
  // Takes the device off the bus and into the destroyed list.
  void unplug(FakeDevice* device);
  using KVR_Bus::emitDeviceFound;
  using KVR_Bus::emitDeviceListChanged;
  using KVR_Bus::purgeDevices;
  void addToIndex(KVR_Device* device) { addDevice(device); }
  void removeFromIndex(KVR_Device* device) { removeDevice(device); }
  void destroy(KVR_Device* device) { destroyDevice(device); }
  // The thread the bus counts as its own (as a network bus's receive thread);
  // none unless set.
  void setOwnThread(std::thread::id thread) { m_ownThread = thread; }
  bool isOwnThread() const override { return m_ownThread.load() == std::this_thread::get_id(); }

  bool enumerate(bool keepTooOld, bool keepTooNew, bool third) override;
  unsigned int getDeviceCount() override;
  KVR_Device* getDevice(const std::string& uid) override { return KVR_Bus::getDevice(uid); }
  KVR_Device* getDevice(unsigned int index) override;
  void closeAndCleanDeviceList() override;
  KVR_BusType getBusType() const override { return m_type; }
  bool isValidDevice(const KVR_Device* device) const override;
  KVR_BusConfiguration* getBusConfiguration() override { return nullptr; }
  bool networksChanged(bool flag) override { return !flag; }

 private:
  std::atomic<std::thread::id> m_ownThread{};
  KVR_BusType m_type;
  std::vector<FakeDevice*> m_devices;  // guarded by the bus mutex
  std::function<void(FakeBus&)> m_discovery;
  std::atomic<KVR_ErrorCode> m_enumerationError{0};
  std::vector<Enumeration> m_enumerations;  // guarded by the bus mutex
  std::atomic<int>* m_liveCounter = nullptr;
};
