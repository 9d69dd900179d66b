#pragma once

#include <string>

#include "storage/fat/KVR_FatTypes.h"
#include "zeldevice/KVR_ZelDevice.h"
#include "kavrone/storage/KVR_IoDiskInterface.h"
#include "kavrone/runtime/KVR_Mutex.h"

// What a FAT-backed file manager keeps: its device, the volume's work area
// and the sector device it owns.
struct KVR_ZelFatFsFileManagerInterface_Private {
  KVR_ZelFatFsFileManagerInterface_Private(KVR_ZelDevice* device, KVR_IoDiskInterface* sectors)
      : owner(device), disk(sectors), prefix(std::to_string(sectors ? sectors->getDriveNumber() : 0xFFFFFFFFu) + ":") {}
  ~KVR_ZelFatFsFileManagerInterface_Private() { delete disk; }

  // The owner's mutex, or null without an owner.
  KVR_Mutex* lock() const { return owner; }
  // The owner's readiness query; true without an owner.
  bool ready() const { return !owner || owner->isDeviceReady(false); }

  KVR_ZelDevice* owner;
  bool mounted = false;
  KVR_FatVolume volume;
  KVR_IoDiskInterface* disk;
  std::string prefix;
};
