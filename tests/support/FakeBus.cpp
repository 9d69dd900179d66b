#include "support/FakeBus.h"

#include <algorithm>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Thread.h"

FakeBus::FakeBus(KVR_BusType type) : KVR_Object("FakeBus"), m_type(type) {}

FakeBus::~FakeBus() {
  std::vector<FakeDevice*> devices;
  {
    KVR_MutexLocker locker(this);
    devices.swap(m_devices);
  }
  for (FakeDevice* device : devices) {
    removeDevice(device);
    if (KVR_Kavrone* library = KVR_Kavrone::getInstancePointer()) library->unregisterDevice(device);
    freeDevice(device);
  }
  if (m_liveCounter) --*m_liveCounter;
}

void FakeBus::setDiscovery(std::function<void(FakeBus&)> discovery) {
  KVR_MutexLocker locker(this);
  m_discovery = std::move(discovery);
}

std::vector<FakeBus::Enumeration> FakeBus::enumerations() {
  KVR_MutexLocker locker(this);
  return m_enumerations;
}

void FakeBus::setLiveCounter(std::atomic<int>* counter) {
  m_liveCounter = counter;
  ++*counter;
}

FakeDevice* FakeBus::plug(const std::string& uid) {
  auto* device = new FakeDevice(uid, m_type);
  {
    KVR_MutexLocker locker(this);
    m_devices.push_back(device);
  }
  addDevice(device);
  if (KVR_Kavrone* library = KVR_Kavrone::getInstancePointer()) library->registerDevice(device);
  emitDeviceArrival(device, 0, device->getDeviceTypeName(), "fake device " + uid);
  return device;
}

void FakeBus::unplug(FakeDevice* device) {
  {
    KVR_MutexLocker locker(this);
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
  }
  removeDevice(device);
  if (KVR_Kavrone* library = KVR_Kavrone::getInstancePointer()) library->unregisterDevice(device);
  destroyDevice(device);
  emitDeviceLeft(device);
}

bool FakeBus::enumerate(bool keepTooOld, bool keepTooNew, bool third) {
  std::function<void(FakeBus&)> discovery;
  {
    KVR_MutexLocker locker(this);
    KVR_Thread* thread = KVR_Thread::getKVRThread(KVR_Thread::callingThreadID());
    m_enumerations.push_back({keepTooOld, keepTooNew, third, thread ? thread->getName() : std::string()});
    discovery = m_discovery;
  }
  if (discovery) discovery(*this);
  if (KVR_ErrorCode error = m_enumerationError.load()) {
    KVR_Object::setErrorD(error, "", true, __FILE__, __LINE__);
    return false;
  }
  return true;
}

unsigned int FakeBus::getDeviceCount() {
  KVR_MutexLocker locker(this);
  return static_cast<unsigned int>(m_devices.size());
}

KVR_Device* FakeBus::getDevice(unsigned int index) {
  KVR_MutexLocker locker(this);
  return index < m_devices.size() ? m_devices[index] : nullptr;
}

void FakeBus::closeAndCleanDeviceList() {
  std::vector<FakeDevice*> devices;
  {
    KVR_MutexLocker locker(this);
    devices = m_devices;
  }
  for (FakeDevice* device : devices) {
    device->close(KVR_DeviceState_Closed, 0);
    unplug(device);
  }
}

bool FakeBus::isValidDevice(const KVR_Device* device) const {
  KVR_MutexLocker locker(const_cast<FakeBus*>(this));
  return std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end();
}
