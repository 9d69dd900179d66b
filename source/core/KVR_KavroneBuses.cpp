#include <new>

#include "core/KVR_BusContext.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr KVR_BusType kBusTypes[] = {KVR_BusType_ZelUsb, KVR_BusType_ZelUsbSecondary, KVR_BusType_ZelNet,
                                     KVR_BusType_ArtNet};

}  // namespace

bool KVR_Kavrone::enableBus(KVR_BusType type) {
  if (type == KVR_BusType_All) {
    bool all = true;
    for (KVR_BusType each : kBusTypes) all = enableBus(each) && all;
    return all;
  }
  KVR_MutexLocker locker(this);
  if (m_buses.count(type)) return true;
  if (m_busesGoingAway.count(type)) {
    // The old bus of the type is still being taken down (the network bus is
    // one process-wide object that its deletion clears).
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  KVR_Bus* bus = KVR_BusFactory::create(type, KVR_BusContext::library());
  if (!bus) return false;
  try {
    bus->addCallBackOnDeviceFound(this);
    bus->addCallBackHotPlug(this);
    m_buses[type] = bus;
  } catch (const std::bad_alloc&) {
    // Nothing runs on a bus that was never listed.
    bus->removeCallBackHotPlug(this);
    bus->removeCallBackOnDeviceFound(this);
    bus->pAboutToBeDestroyed();
    pDeleteBus(bus);
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  KVR_RWLLocker statusLocker(&m_statusLock, 1);
  try {
    m_enumerationStatus[type] = -1;
  } catch (const std::bad_alloc&) {
    // Without an entry the status reads -1 all the same.
  }
  return true;
}

bool KVR_Kavrone::isBusEnabled(KVR_BusType type) {
  if (type == KVR_BusType_All) {
    for (KVR_BusType each : kBusTypes) {
      if (!isBusEnabled(each)) return false;
    }
    return true;
  }
  KVR_MutexLocker locker(this);
  return m_buses.count(type) > 0;
}

void KVR_Kavrone::disableBus(KVR_BusType type) {
  if (type == KVR_BusType_All) {
    for (KVR_BusType each : kBusTypes) disableBus(each);
    return;
  }
  KVR_Bus* bus = nullptr;
  unsigned int count = 0;
  {
    KVR_MutexLocker locker(this);
    auto found = m_buses.find(type);
    if (found == m_buses.end()) return;
    {
      // A running discovery works on the bus: it must not be deleted under it.
      KVR_MutexLocker enumerationLocker(m_enumerationMutex);
      if (m_enumerating) {
        logErrorLine("[KVR_Kavrone::disableBus] cannot disable a bus while an enumeration is running");
        setErrorD(KVR_Error_UsageError, "", true, __FILE__, __LINE__);
        return;
      }
    }
    // Deleting the bus joins its receive thread, which cannot end while it
    // runs this call.
    if (found->second->isOwnThread()) {
      logErrorLine("[KVR_Kavrone::disableBus] cannot disable a bus from its own receive thread");
      setErrorD(KVR_Error_WrongThread, "", true, __FILE__, __LINE__);
      return;
    }
    bus = found->second;
    count = bus->getDeviceCount();
    m_buses.erase(found);
    m_lockedBuses.remove(bus);
    m_busesGoingAway.insert(type);
  }
  // The library stops listening outside its mutex: a report in progress on a
  // bus thread may be waiting for that mutex in a host callback.
  bus->removeCallBackHotPlug(this);
  bus->removeCallBackOnDeviceFound(this);
  bus->lockAll();
  bus->pAboutToBeDestroyed();
  pDeleteBus(bus);
  {
    KVR_MutexLocker locker(this);
    m_busesGoingAway.erase(type);
  }
  if (count != 0) emitDeviceListChanged();
}

void KVR_Kavrone::pDeleteBus(KVR_Bus* bus) {
  // Every hold this thread has on the bus goes before the bus does.
  while (bus->getLockCount() > 0) bus->unlockAll();
  delete bus;
}

KVR_BusConfiguration* KVR_Kavrone::getBusConfiguration(KVR_BusType type) {
  KVR_MutexLocker locker(this);
  auto found = m_buses.find(type);
  return found == m_buses.end() ? nullptr : found->second->getBusConfiguration();
}

KVR_ErrorCode KVR_Kavrone::getBusEnumerateStatus(KVR_BusType type) {
  KVR_MutexLocker locker(this);
  KVR_RWLLocker statusLocker(&m_statusLock, 0);
  auto found = m_enumerationStatus.find(type);
  return found == m_enumerationStatus.end() ? -1 : found->second;
}

void KVR_Kavrone::addCallBackOnDeviceFound(KVR_Bus::CallBackOnDeviceFound*) {}

unsigned int KVR_Kavrone::getDeviceCount() {
  KVR_MutexLocker locker(this);
  unsigned int count = 0;
  for (auto& entry : m_buses) count += entry.second->getDeviceCount();
  return count;
}

KVR_Device* KVR_Kavrone::getDevice(unsigned int index) {
  KVR_MutexLocker locker(this);
  for (auto& entry : m_buses) {
    unsigned int count = entry.second->getDeviceCount();
    if (index < count) return entry.second->getDevice(index);
    index -= count;
  }
  return nullptr;
}

KVR_Device* KVR_Kavrone::getDevice(const std::string& uid) {
  KVR_MutexLocker locker(this);
  for (auto& entry : m_buses) {
    if (KVR_Device* device = entry.second->getDevice(uid)) return device;
  }
  return nullptr;
}

KVR_Device* KVR_Kavrone::getDevice(const std::string& uid, KVR_BusType type) {
  if (type == KVR_BusType_All) return getDevice(uid);
  KVR_MutexLocker locker(this);
  auto found = m_buses.find(type);
  KVR_Device* device = found == m_buses.end() ? nullptr : found->second->getDevice(uid);
  if (!device && type == KVR_BusType_ZelUsb) return getDevice(uid, KVR_BusType_ZelUsbSecondary);
  return device;
}

std::list<KVR_Device*> KVR_Kavrone::getDeviceByUid(const std::string& uid) {
  KVR_MutexLocker locker(this);
  std::list<KVR_Device*> devices;
  for (auto& entry : m_buses) devices.splice(devices.end(), entry.second->getDeviceByUid(uid));
  return devices;
}

std::list<KVR_Device*> KVR_Kavrone::getDeviceByUid(const std::string& uid, KVR_BusType type) {
  KVR_MutexLocker locker(this);
  auto found = m_buses.find(type);
  std::list<KVR_Device*> devices;
  if (found != m_buses.end()) devices = found->second->getDeviceByUid(uid);
  if (devices.empty() && type == KVR_BusType_ZelUsb) return getDeviceByUid(uid, KVR_BusType_ZelUsbSecondary);
  return devices;
}

KVR_Device* KVR_Kavrone::getDeviceByTransportKey(const std::string& key) {
  KVR_MutexLocker locker(this);
  for (auto& entry : m_buses) {
    if (KVR_Device* device = entry.second->getDeviceByTransportKey(key)) return device;
  }
  return nullptr;
}

KVR_Device* KVR_Kavrone::getAndLockDevice(const std::string& uid) {
  KVR_MutexLocker locker(this);
  KVR_Device* device = getDevice(uid);
  if (device) device->lock();
  return device;
}

KVR_Device* KVR_Kavrone::getDeviceByPathUid(const std::string& pathUid) const {
  KVR_RWLLocker locker(&m_pathMapLock, 0);
  auto found = m_pathMap.find(pathUid);
  return found == m_pathMap.end() ? nullptr : found->second;
}

void KVR_Kavrone::registerDevice(KVR_Device* device) {
  if (!device) return;
  std::string key = device->getPathUid();
  KVR_RWLLocker locker(&m_pathMapLock, 1);
  m_pathMap.emplace(key, device);
}

void KVR_Kavrone::unregisterDevice(KVR_Device* device) {
  if (!device) return;
  // Found by the device, not by its key: a removal needs no memory (building
  // the key would). Only the device's own entry goes: another device
  // registered first under the same key keeps its entry.
  KVR_RWLLocker locker(&m_pathMapLock, 1);
  std::erase_if(m_pathMap, [device](const auto& entry) { return entry.second == device; });
}

bool KVR_Kavrone::isValidDevice(const KVR_Device* device) const {
  for (const auto& entry : m_buses) {
    if (entry.second->isValidDevice(device)) return true;
  }
  return false;
}

void KVR_Kavrone::purgeDevices() {
  KVR_MutexLocker locker(this);
  for (auto& entry : m_buses) entry.second->purgeDevices();
}

void KVR_Kavrone::closeAndCleanDeviceList() {
  KVR_MutexLocker locker(this);
  for (auto& entry : m_buses) entry.second->closeAndCleanDeviceList();
}

void KVR_Kavrone::lockAll() {
  lock();
  for (auto& entry : m_buses) {
    entry.second->lockAll();
    m_lockedBuses.push_back(entry.second);
  }
}

bool KVR_Kavrone::tryLockAll() {
  if (!tryLock()) return false;
  std::list<KVR_Bus*> locked;
  bool complete = true;
  for (auto& entry : m_buses) {
    // The record is made before the bus is locked: short of memory, nothing
    // is left locked unrecorded.
    try {
      locked.push_back(entry.second);
    } catch (const std::bad_alloc&) {
      complete = KVR_FAIL(KVR_Error_OutOfMemory, "");
      break;
    }
    if (!entry.second->tryLockAll()) {
      locked.pop_back();
      complete = false;
      break;
    }
  }
  if (!complete) {
    for (auto it = locked.rbegin(); it != locked.rend(); ++it) (*it)->unlockAll();
    unlock();
    return false;
  }
  m_lockedBuses.splice(m_lockedBuses.end(), locked);
  return true;
}

void KVR_Kavrone::unlockAll() {
  for (auto it = m_lockedBuses.rbegin(); it != m_lockedBuses.rend(); ++it) {
    for (auto& entry : m_buses) {
      if (entry.second == *it) {
        (*it)->unlockAll();
        break;
      }
    }
  }
  m_lockedBuses.clear();
  unlock();
}
