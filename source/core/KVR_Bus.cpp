#include "kavrone/core/KVR_Bus.h"

#include <algorithm>
#include <new>

#include "core/KVR_BusContext.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "runtime/KVR_AnyTrueCall.h"
#include "runtime/KVR_Fail.h"

KVR_Bus::KVR_Bus() : KVR_Object("KVR_Bus") {}

KVR_BusContext& KVR_Bus::getContext() const {
  return m_context ? *m_context : KVR_BusContext::library();
}

KVR_Bus::~KVR_Bus() {
  KVR_RWLLocker locker(&m_destroyedLock, 1);
  for (KVR_Device* device : m_destroyedDevices) freeDevice(device);
  m_destroyedDevices.clear();
}

std::string KVR_Bus::getNameForBusType(KVR_BusType type) {
  switch (type) {
    case KVR_BusType_ZelUsb:
      return "ZelUsb";
    case KVR_BusType_ZelUsbSecondary:
      return "ZelUsb-Secondary";
    case KVR_BusType_ZelNet:
      return "ZelNet";
    case KVR_BusType_ArtNet:
      return "ArtNet";
    default:
      return "Unknown Bus";
  }
}

KVR_Device* KVR_Bus::getDevice(const std::string& uid) {
  KVR_RWLLocker locker(&m_indexLock, 0);
  auto range = m_uidIndex.equal_range(uid);
  return range.first == range.second ? nullptr : range.first->second;
}

std::list<KVR_Device*> KVR_Bus::getDeviceByUid(const std::string& uid) {
  KVR_RWLLocker locker(&m_indexLock, 0);
  std::list<KVR_Device*> devices;
  auto range = m_uidIndex.equal_range(uid);
  for (auto it = range.first; it != range.second; ++it) devices.push_back(it->second);
  return devices;
}

KVR_Device* KVR_Bus::getDeviceByTransportKey(const std::string&) {
  return nullptr;
}

bool KVR_Bus::isOwnThread() const {
  return false;
}

void KVR_Bus::addCallBackOnDeviceFound(CallBackOnDeviceFound* listener) {
  m_deviceFoundListeners.addListener(listener);
}

void KVR_Bus::removeCallBackOnDeviceFound(CallBackOnDeviceFound* listener) {
  m_deviceFoundListeners.removeListener(listener);
}

void KVR_Bus::addCallBackHotPlug(CallBackHotPlug* listener) {
  m_hotPlugListeners.addListener(listener);
  KVR_MutexLocker locker(m_hotPlugRegisteredMutex);
  m_hotPlugRegistered.insert(listener);
}

void KVR_Bus::removeCallBackHotPlug(CallBackHotPlug* listener) {
  m_hotPlugListeners.removeListener(listener);
  KVR_MutexLocker locker(m_hotPlugRegisteredMutex);
  m_hotPlugRegistered.erase(listener);
}

bool KVR_Bus::hasCallBackHotPlug(CallBackHotPlug* listener) {
  KVR_MutexLocker locker(m_hotPlugRegisteredMutex);
  return m_hotPlugRegistered.count(listener) > 0;
}

void KVR_Bus::lockAll() {
  lock();
  std::vector<KVR_Device*> locked;
  unsigned int count = getDeviceCount();
  for (unsigned int i = 0; i < count; ++i) {
    if (KVR_Device* device = getDevice(i)) {
      device->lock();
      locked.push_back(device);
    }
  }
  m_lockedDevices.push_back(std::move(locked));
}

bool KVR_Bus::tryLockAll() {
  if (!tryLock()) return false;
  std::vector<KVR_Device*> locked;
  unsigned int count = getDeviceCount();
  // Room for the records first: once a device is locked nothing may fail.
  try {
    locked.reserve(count);
    m_lockedDevices.reserve(m_lockedDevices.size() + 1);
  } catch (const std::bad_alloc&) {
    unlock();
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  for (unsigned int i = 0; i < count; ++i) {
    KVR_Device* device = getDevice(i);
    if (!device) continue;
    if (!device->tryLock()) {
      for (auto it = locked.rbegin(); it != locked.rend(); ++it) (*it)->unlock();
      unlock();
      return false;
    }
    locked.push_back(device);
  }
  m_lockedDevices.push_back(std::move(locked));
  return true;
}

void KVR_Bus::unlockAll() {
  // Without a lockAll to undo (a plain hold of the bus), only the bus goes.
  if (!m_lockedDevices.empty() && getLockCount() > 0) {
    std::vector<KVR_Device*> locked = std::move(m_lockedDevices.back());
    m_lockedDevices.pop_back();
    for (auto it = locked.rbegin(); it != locked.rend(); ++it) (*it)->unlock();
  }
  unlock();
}

void KVR_Bus::purgeDevices() {
  KVR_RWLLocker locker(&m_destroyedLock, 1);
  for (KVR_Device* device : m_destroyedDevices) freeDevice(device);
  m_destroyedDevices.clear();
}

void KVR_Bus::addDevice(KVR_Device* device) {
  if (!device) return;
  KVR_RWLLocker locker(&m_indexLock, 1);
  m_uidIndex.emplace(device->getUID(), device);
}

void KVR_Bus::removeDevice(KVR_Device* device) {
  // Every entry goes: an entry left behind would hand out the device after it
  // was freed.
  KVR_RWLLocker locker(&m_indexLock, 1);
  std::erase_if(m_uidIndex, [device](const auto& entry) { return entry.second == device; });
}

void KVR_Bus::destroyDevice(KVR_Device* device) {
  if (!device) return;
  KVR_RWLLocker locker(&m_destroyedLock, 1);
  device->changeState(KVR_DeviceState_Destroyed);
  try {
    m_destroyedDevices.push_back(device);
  } catch (const std::bad_alloc&) {
    // No room to keep it until the next purge: it is freed now. A call still
    // running on it keeps it alive until that call returns.
    freeDevice(device);
  }
}

void KVR_Bus::clearDeviceList() {
  KVR_RWLLocker locker(&m_indexLock, 1);
  m_uidIndex.clear();
}

void KVR_Bus::emitDeviceFound(int status, std::string name, std::string description) {
  m_deviceFoundListeners.emit(&CallBackOnDeviceFound::onDeviceFound, getBusType(), status, name, description);
}

bool KVR_Bus::emitDeviceArrival(KVR_Device* device, int status, const std::string& typeName,
                                const std::string& description) {
  bool anyTrue = false;
  KVR_BusType type = getBusType();
  KVR_AnyTrueCall<CallBackHotPlug, KVR_Device*, int, const KVR_BusType&, const std::string&, const std::string&> call(
      &CallBackHotPlug::onDeviceArrival, anyTrue);
  m_hotPlugListeners.emit(call, device, status, type, typeName, description);
  return anyTrue;
}

bool KVR_Bus::emitDeviceLeft(KVR_Device* device) {
  bool anyTrue = false;
  KVR_BusType type = getBusType();
  KVR_AnyTrueCall<CallBackHotPlug, KVR_Device*, const KVR_BusType&> call(&CallBackHotPlug::onDeviceLeft, anyTrue);
  m_hotPlugListeners.emit(call, device, type);
  return anyTrue;
}

void KVR_Bus::emitDeviceListChanged() {
  m_hotPlugListeners.emit(&CallBackHotPlug::onDeviceListChanged);
}

void KVR_Bus::pAboutToBeDestroyed() {
  // The mutexes are released again: a mutex must not be destroyed while held.
  KVR_MutexLocker busLocker(this);
  {
    KVR_RWLLocker locker(&m_destroyedLock, 0);
    for (KVR_Device* device : m_destroyedDevices) {
      KVR_MutexLocker deviceLocker(device);
      device->pAboutToBeDestroyed();
    }
  }
  KVR_Object::pAboutToBeDestroyed();
}

void KVR_Bus::freeDevice(KVR_Device* device) {
  if (!device) return;
  {
    KVR_MutexLocker locker(device);
    if (!device->isAboutToBeDestroyed()) device->pAboutToBeDestroyed();
  }
  // Never waits for the threads that hold or wait for the device mutex, nor
  // for the calls still running on the device: one may be this thread's own,
  // or need a lock its caller holds. The last of them deletes it; state 12
  // woke the threads waiting for a state change.
  device->pRelease();
}
