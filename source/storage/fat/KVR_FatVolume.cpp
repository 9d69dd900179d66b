// The table of volumes, recognising and mounting a FAT volume, and the
// one-sector window through which FAT and directory sectors pass.

#include <cstring>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "storage/KVR_DiskIo.h"
#include "storage/fat/KVR_Fat.h"
#include "storage/fat/KVR_FatInternal.h"

namespace kvrfat {

namespace {

// The work areas by volume number and the mount counter, shared by every
// volume and guarded by one lock. Never destroyed: work areas may be
// unregistered during static destruction.
struct VolumeTable {
  // Held for short accesses to the table, the counter and fsType; no disk call runs under it.
  KVR_Mutex lock{KVR_Mutex::Mode0};
  // Null where nothing is registered. The areas belong to the callers of KVR_Fat_Mount.
  KVR_FatVolume* volumes[VolumeCount] = {};
  // Raised before use, so the first mount gets 1, which the initial 0 of an object does not match.
  uint16_t mountCounter = 0;
};

// The initialiser of a local static runs once, even when several threads make the first call
// together.
VolumeTable& table() {
  static VolumeTable* instance = new VolumeTable;
  return *instance;
}

// Boot sector fields.
enum : uint32_t {
  BootJump = 0,
  BpbBytesPerSector = 11,
  BpbSectorsPerCluster = 13,
  BpbReserved = 14,
  BpbFatCount = 16,
  BpbRootEntries = 17,
  BpbTotal16 = 19,
  BpbFatSize16 = 22,
  BpbTotal32 = 32,
  BpbFatSize32 = 36,
  BpbFsVersion = 42,
  BpbRootCluster = 44,
  BpbFsInfo = 48,
  BootFatName = 54,
  BootFat32Name = 82,
  BootSignature = 510,
  PartitionTable = 446,
  // These three offsets count within the FSInfo sector, not the boot sector; both sectors carry
  // the signature at 510.
  FsInfoFree = 488,
  FsInfoNext = 492,
  FsInfoStructSignature = 484,
};

constexpr uint32_t LeadSignature = 0x41615252;    // "RRaA"
constexpr uint32_t StructSignature = 0x61417272;  // "rrAa"

// Only OtherBoot, a signed sector that is no FAT boot sector, makes findVolume look for a
// partition table. BootDiskError stays apart so that a failed read is not reported as a missing
// filesystem.
enum BootCheck { FatBoot, OtherBoot, NoBoot, BootDiskError };

// Leaves the sector in the window, where findVolume reads the partition table and readParameters
// the parameter block.
BootCheck checkBootSector(KVR_FatVolume* fs, uint32_t sector) {
  if (moveWindow(fs, sector) != KVR_FatResult_Ok) return BootDiskError;
  const uint8_t* w = fs->window;
  if (load16(w + BootSignature) != 0xAA55) return NoBoot;
  // Either a near jump (E9) or a short jump followed by a NOP (EB, distance, 90); the distance may
  // be anything.
  bool jump = w[BootJump] == 0xE9 || (w[BootJump] == 0xEB && w[BootJump + 2] == 0x90);
  if (jump && (std::memcmp(w + BootFatName, "FAT", 3) == 0 || std::memcmp(w + BootFat32Name, "FAT32", 5) == 0)) {
    return FatBoot;
  }
  return OtherBoot;
}

// v & (v - 1) clears the lowest set bit: 8 & 7 is 0, while 12 & 11 leaves 8.
bool isPowerOfTwo(uint32_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// Reads the parameter block in the window into the work area; Ok or
// NoFilesystem.
KVR_FatResult readParameters(KVR_FatVolume* fs, uint32_t bootSector) {
  // Points into the window, so every boot field must be read before moveWindow brings in the
  // FSInfo sector below. fsType is set last; a refused block therefore leaves the volume
  // unmounted.
  const uint8_t* w = fs->window;
  if (load16(w + BpbBytesPerSector) != SectorBytes) return KVR_FatResult_NoFilesystem;
  uint32_t fatSize = load16(w + BpbFatSize16);
  if (fatSize == 0) fatSize = load32(w + BpbFatSize32);
  uint32_t fats = w[BpbFatCount];
  if (fats != 1 && fats != 2) return KVR_FatResult_NoFilesystem;
  uint32_t perCluster = w[BpbSectorsPerCluster];
  if (!isPowerOfTwo(perCluster)) return KVR_FatResult_NoFilesystem;
  uint32_t rootEntries = load16(w + BpbRootEntries);
  // The root directory must fill whole sectors: at 16 entries per sector, 512 entries pass and 100
  // do not.
  if (rootEntries % (SectorBytes / EntryBytes) != 0) return KVR_FatResult_NoFilesystem;
  uint32_t total = load16(w + BpbTotal16);
  if (total == 0) total = load32(w + BpbTotal32);
  uint32_t reserved = load16(w + BpbReserved);
  if (reserved == 0) return KVR_FatResult_NoFilesystem;
  // 64-bit sums: a hostile block must not wrap them into plausible values.
  uint64_t systemSectors = uint64_t(reserved) + uint64_t(fats) * fatSize + rootEntries / (SectorBytes / EntryBytes);
  if (total < systemSectors) return KVR_FatResult_NoFilesystem;
  if (uint64_t(bootSector) + total > uint64_t(1) << 32) return KVR_FatResult_NoFilesystem;
  // Only whole clusters count. With 65536 sectors, 1 reserved, two FATs of 64 and 512 root
  // entries, 161 system sectors leave 65375; at 4 per cluster that makes 16343 clusters, with 3
  // sectors unused.
  uint32_t clusters = uint32_t((total - systemSectors) / perCluster);
  if (clusters == 0) return KVR_FatResult_NoFilesystem;
  uint8_t type;
  // The cluster count alone decides the type; the name text in the boot sector has no say in it.
  if (clusters <= MaxFat12) {
    type = KVR_FatType_Fat12;
  } else if (clusters <= MaxFat16) {
    type = KVR_FatType_Fat16;
  } else if (clusters <= MaxFat32) {
    type = KVR_FatType_Fat32;
  } else {
    return KVR_FatResult_NoFilesystem;
  }

  // Cluster numbers start at 2, so valid ones run from 2 to fatEntries - 1.
  fs->fatEntries = clusters + 2;
  fs->volumeStart = bootSector;
  fs->fatStart = bootSector + reserved;
  fs->dataStart = uint32_t(bootSector + systemSectors);
  fs->sectorsPerFat = fatSize;
  fs->fatCount = uint8_t(fats);
  fs->sectorsPerCluster = uint16_t(perCluster);
  fs->rootEntries = uint16_t(rootEntries);
  uint64_t fatBytes;
  if (type == KVR_FatType_Fat32) {
    if (load16(w + BpbFsVersion) != 0 || rootEntries != 0) return KVR_FatResult_NoFilesystem;
    fs->rootStart = load32(w + BpbRootCluster);
    // The root must be a cluster of this volume, or every walk of it fails.
    if (fs->rootStart < 2 || fs->rootStart >= fs->fatEntries) return KVR_FatResult_NoFilesystem;
    fatBytes = uint64_t(fs->fatEntries) * 4;
  } else {
    if (rootEntries == 0) return KVR_FatResult_NoFilesystem;
    fs->rootStart = uint32_t(fs->fatStart + uint64_t(fats) * fatSize);
    // Two FAT12 entries share three bytes, and the added 1 rounds an odd count up: 5 entries need
    // (15 + 1) / 2 = 8 bytes.
    fatBytes = type == KVR_FatType_Fat16 ? uint64_t(fs->fatEntries) * 2 : (uint64_t(fs->fatEntries) * 3 + 1) / 2;
  }
  // The FAT must have room for every entry, or lookups of high clusters would read the area behind
  // it. 32690 bytes, for example, need 64 sectors.
  if (fatSize < (fatBytes + SectorBytes - 1) / SectorBytes) return KVR_FatResult_NoFilesystem;

  // These values stand for a volume without usable FSInfo: count and hint unknown, and a flag that
  // keeps syncVolume from writing the sector.
  fs->freeClusters = AllOnes;
  fs->lastCluster = AllOnes;
  fs->fsinfoFlags = 0x80;
  if (type == KVR_FatType_Fat32 && load16(w + BpbFsInfo) == 1 && moveWindow(fs, bootSector + 1) == KVR_FatResult_Ok) {
    // Cleared even if the signatures below do not match: syncVolume builds the whole sector anew
    // once the count or hint changes.
    fs->fsinfoFlags = 0;
    if (load16(w + BootSignature) == 0xAA55 && load32(w) == LeadSignature &&
        load32(w + FsInfoStructSignature) == StructSignature) {
      fs->freeClusters = load32(w + FsInfoFree);
      fs->lastCluster = load32(w + FsInfoNext);
    }
  }
  fs->fsType = type;
  return KVR_FatResult_Ok;
}

}  // namespace

// "2:/a" gives 2 and moves the path to "/a"; "/a" gives 0 and leaves the path alone. A malformed
// prefix gives -1, also without moving it.
int volumeNumber(const char** path) {
  const char* p = *path;
  if (!p) return -1;
  const char* colon = p;
  while (static_cast<unsigned char>(*colon) >= 0x20 && *colon != ':') ++colon;
  if (*colon != ':') return 0;  // the default volume
  uint32_t number = 0;
  for (const char* d = p; d < colon; ++d) {
    if (*d < '0' || *d > '9') return -1;
    number = number * 10 + uint32_t(*d - '0');
    // Testing after each digit keeps the number small, so a long run of digits cannot overflow it.
    if (number >= VolumeCount) return -1;
  }
  *path = colon + 1;
  return int(number);
}

// The next findVolume mounts the volume again, and until then validateObject refuses its objects.
// The argument must be a number that volumeNumber can return.
void markUnmounted(int volume) {
  VolumeTable& t = table();
  KVR_MutexLocker locker(t.lock);
  if (t.volumes[volume]) t.volumes[volume]->fsType = KVR_FatType_None;
}

KVR_FatResult syncWindow(KVR_FatVolume* fs) {
  if (!fs->windowDirty) return KVR_FatResult_Ok;
  uint32_t sector = fs->windowSector;
  if (KVR_DiskWrite(fs->drive, fs->window, sector, 1) != KVR_DiskResult_Ok) return KVR_FatResult_DiskError;
  // Cleared only after a successful write, so a failed one leaves the changes pending for another
  // try.
  fs->windowDirty = 0;
  // The unsigned difference tests both ends at once. With fatStart 100 and 64 sectors per FAT,
  // sector 163 gives 63 and is inside, while 99 wraps to a huge value and is outside.
  if (sector - fs->fatStart < fs->sectorsPerFat && fs->fatCount == 2) {
    // The second FAT follows the first; the first stays the one read.
    KVR_DiskWrite(fs->drive, fs->window, sector + fs->sectorsPerFat, 1);
  }
  return KVR_FatResult_Ok;
}

// Pending changes are written before the buffer is reused. Pointers into the window, such as a
// directory's entry, show other data once the sector changes.
KVR_FatResult moveWindow(KVR_FatVolume* fs, uint32_t sector) {
  if (sector == fs->windowSector) return KVR_FatResult_Ok;
  KVR_FatResult res = syncWindow(fs);
  if (res != KVR_FatResult_Ok) return res;
  if (KVR_DiskRead(fs->drive, fs->window, sector, 1) != KVR_DiskResult_Ok) {
    // The buffer's contents are now unknown; all ones makes the next request read again.
    fs->windowSector = AllOnes;
    return KVR_FatResult_DiskError;
  }
  fs->windowSector = sector;
  return KVR_FatResult_Ok;
}

// The window goes out first because the FSInfo sector is then built in the same buffer.
KVR_FatResult syncVolume(KVR_FatVolume* fs) {
  KVR_FatResult res = syncWindow(fs);
  if (res != KVR_FatResult_Ok) return res;
  if (fs->fsType == KVR_FatType_Fat32 && fs->fsinfoFlags == 1) {
    uint8_t* w = fs->window;
    std::memset(w, 0, SectorBytes);
    store16(w + BootSignature, 0xAA55);
    store32(w, LeadSignature);
    store32(w + FsInfoStructSignature, StructSignature);
    store32(w + FsInfoFree, fs->freeClusters);
    store32(w + FsInfoNext, fs->lastCluster);
    // The buffer now holds the FSInfo sector, and its number must say so, or moveWindow would take
    // it for the previous sector.
    fs->windowSector = fs->volumeStart + 1;
    if (KVR_DiskWrite(fs->drive, w, fs->windowSector, 1) != KVR_DiskResult_Ok) {
      fs->windowSector = AllOnes;
      return KVR_FatResult_DiskError;
    }
    fs->fsinfoFlags = 0;
  }
  if (KVR_DiskIoctl(fs->drive, KVR_DiskCommand_Sync, nullptr) != KVR_DiskResult_Ok) return KVR_FatResult_DiskError;
  return KVR_FatResult_Ok;
}

// The null test comes first, as closed objects have no volume. The mount number catches objects
// opened before a remount.
KVR_FatResult validateObject(KVR_FatVolume* fs, uint16_t mountId) {
  if (!fs || fs->fsType == KVR_FatType_None || fs->mountId != mountId ||
      (KVR_DiskStatus(fs->drive) & KVR_DiskStatus_NotInitialised)) {
    return KVR_FatResult_InvalidObject;
  }
  return KVR_FatResult_Ok;
}

KVR_FatResult findVolume(const char** path, KVR_FatVolume** volume, uint8_t mode) {
  *volume = nullptr;
  // Moves the caller's path past the volume prefix, so what remains can go straight to followPath.
  int number = volumeNumber(path);
  if (number < 0) return KVR_FatResult_InvalidDrive;
  VolumeTable& t = table();
  KVR_FatVolume* fs;
  {
    KVR_MutexLocker locker(t.lock);
    fs = t.volumes[number];
  }
  if (!fs) return KVR_FatResult_NotEnabled;
  *volume = fs;

  // A volume already mounted on a ready medium needs no reading. Otherwise everything below mounts
  // it afresh, and objects from the earlier mount become invalid.
  if (fs->fsType != KVR_FatType_None) {
    KVR_DiskStatusFlags status = KVR_DiskStatus(fs->drive);
    if (!(status & KVR_DiskStatus_NotInitialised)) {
      if (mode && (status & KVR_DiskStatus_WriteProtected)) return KVR_FatResult_WriteProtected;
      return KVR_FatResult_Ok;
    }
  }
  fs->fsType = KVR_FatType_None;
  fs->drive = uint8_t(number);
  KVR_DiskStatusFlags status = KVR_DiskInitialize(fs->drive);
  if (status & KVR_DiskStatus_NotInitialised) return KVR_FatResult_NotReady;
  if (mode && (status & KVR_DiskStatus_WriteProtected)) return KVR_FatResult_WriteProtected;

  // Whatever the window held belongs to the medium as it was before.
  fs->windowDirty = 0;
  fs->windowSector = AllOnes;
  uint32_t bootSector = 0;
  BootCheck check = checkBootSector(fs, bootSector);
  if (check == OtherBoot) {
    // All four starts are copied out first, since checking a candidate replaces the table in the
    // window.
    uint32_t starts[4];
    for (int i = 0; i < 4; ++i) {
      const uint8_t* entry = fs->window + PartitionTable + 16 * i;
      // Byte 4 of an entry is the partition type, 0 when unused, and bytes 8 to 11 hold the first
      // sector. Entry 1 begins at 446 + 16 = 462.
      starts[i] = entry[4] ? load32(entry + 8) : 0;
    }
    for (uint32_t start : starts) {
      bootSector = start;
      check = start ? checkBootSector(fs, start) : NoBoot;
      // The first FAT partition wins; a disk error also ends the search and is reported as such.
      if (check == FatBoot || check == BootDiskError) break;
    }
  }
  if (check == BootDiskError) return KVR_FatResult_DiskError;
  if (check != FatBoot) return KVR_FatResult_NoFilesystem;

  KVR_FatResult res = readParameters(fs, bootSector);
  if (res != KVR_FatResult_Ok) return res;
  {
    KVR_MutexLocker locker(t.lock);
    // Taken only once the parameters are accepted, and under the lock because all volumes share
    // the counter.
    fs->mountId = ++t.mountCounter;
  }
  fs->currentDir = 0;
  return KVR_FatResult_Ok;
}

}  // namespace kvrfat

using namespace kvrfat;

KVR_FatResult KVR_Fat_Mount(KVR_FatVolume* volume, const char* path, uint8_t force) {
  // A copy is parsed because findVolume below needs the path with its prefix still in place.
  const char* rest = path;
  int number = volumeNumber(&rest);
  if (number < 0) return KVR_FatResult_InvalidDrive;
  {
    VolumeTable& t = table();
    KVR_MutexLocker locker(t.lock);
    // The outgoing work area is marked unmounted, so objects opened through it are refused from
    // here on.
    if (t.volumes[number]) t.volumes[number]->fsType = KVR_FatType_None;
    if (volume) volume->fsType = KVR_FatType_None;
    t.volumes[number] = volume;
  }
  // Without force the medium is left untouched, and the first operation on the volume mounts it. A
  // null volume only unregisters.
  if (!volume || force != 1) return KVR_FatResult_Ok;
  KVR_FatVolume* found;
  return findVolume(&path, &found, 0);
}
