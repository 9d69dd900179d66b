#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/storage/KVR_IoDiskInterface.h"
#include "storage/fat/KVR_FatTypes.h"
#include "zeldevice/KVR_ZelDevice.h"

class KVR_ZelFatFsFileManagerInterface;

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

  // Test hooks at sector level, on the file manager whose state this is:
  // zeros or random bytes over one sector, random bytes over the root
  // directory of a FAT12/16 volume, one sector read or written through the
  // cache.
  static bool corrupt(KVR_ZelFatFsFileManagerInterface& files, uint32_t sector, bool random);
  static bool corruptRootDir(KVR_ZelFatFsFileManagerInterface& files);
  static bool readSector(KVR_ZelFatFsFileManagerInterface& files, uint32_t sector, std::vector<uint8_t>& out);
  static bool writeSector(KVR_ZelFatFsFileManagerInterface& files, uint32_t sector, const std::vector<uint8_t>& data);

  KVR_ZelDevice* owner;
  bool mounted = false;
  KVR_FatVolume volume;
  KVR_IoDiskInterface* disk;
  std::string prefix;
};
