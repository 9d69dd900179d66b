/*
 * Keeps one mutex-guarded map from drive numbers to sector devices. A device's constructor
 * registers it and stores the number handed back; its destructor uses that number to find the
 * entry again. Freed numbers are reused, so a stored number counts only while the map still points
 * to that device.
 */
#include "storage/KVR_IoDiskRegistry.h"

#include <map>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/storage/KVR_IoDiskInterface.h"

namespace {

// "[fatFS] Invalid drive": the FAT module could not name the device.
constexpr KVR_ErrorCode InvalidDriveError = 133;

struct Registry {
  KVR_Mutex lock{KVR_Mutex::Mode0};
  std::map<uint32_t, KVR_IoDiskInterface*> drives;
};

// Never destroyed: devices may outlive static destruction order.
Registry& registry() {
  // A local static is initialised once, even when the first calls race.
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

KVR_IoDiskInterface* KVR_IoDiskRegistry_find(uint32_t drive) {
  Registry& r = registry();
  KVR_MutexLocker locker(r.lock);
  auto it = r.drives.find(drive);
  return it == r.drives.end() ? nullptr : it->second;
}

uint32_t KVR_IoDiskRegistry_register(KVR_IoDiskInterface* disk) {
  if (!disk) {
    KVR_SET_ERROR(InvalidDriveError, "");
    return KVR_IoDiskInterface::NoDrive;
  }
  Registry& r = registry();
  KVR_MutexLocker locker(r.lock);
  uint32_t own = disk->getDriveNumber();
  if (own != KVR_IoDiskInterface::NoDrive) {
    auto it = r.drives.find(own);
    if (it != r.drives.end() && it->second == disk) return own;
  }
  // Finds a device listed under a number it does not report itself, so that it never gets a second
  // entry.
  for (const auto& [number, registered] : r.drives) {
    if (registered == disk) return number;
  }
  // The map is ordered: the first gap in 0, 1, 2, ... is the lowest free number.
  uint32_t candidate = 0;
  // With 0, 1 and 3 taken, candidate reaches 2, differs from 3 and stops there; without a gap it
  // ends at the map's size.
  for (const auto& entry : r.drives) {
    if (entry.first != candidate) break;
    ++candidate;
  }
  if (candidate >= KVR_IoDiskRegistry_DriveCount) {
    KVR_SET_ERROR(InvalidDriveError, "");
    KVR_Object::logStaticErrorLine("[KVR_IoDiskRegistry::register] every drive number from 0 to 254 is taken");
    return KVR_IoDiskInterface::NoDrive;
  }
  r.drives[candidate] = disk;
  return candidate;
}

bool KVR_IoDiskRegistry_unregister(uint32_t drive) {
  Registry& r = registry();
  KVR_MutexLocker locker(r.lock);
  // The device is not told and keeps its old number.
  return r.drives.erase(drive) > 0;
}

void KVR_IoDiskRegistry_unregisterDisk(KVR_IoDiskInterface* disk) {
  if (!disk) return;
  Registry& r = registry();
  KVR_MutexLocker locker(r.lock);
  auto it = r.drives.find(disk->getDriveNumber());
  // The number may belong to another device by now, whose entry must stay.
  if (it != r.drives.end() && it->second == disk) r.drives.erase(it);
}
