// Formatting a medium as one FAT12, FAT16 or FAT32 volume, with or without
// a partition table.

#include <cstring>

#include "storage/KVR_DiskIo.h"
#include "storage/fat/KVR_Fat.h"
#include "storage/fat/KVR_FatInternal.h"

using namespace kvrfat;

namespace {

// Sizes are settled in memory first: layOut turns the sector count, options and erase block into a
// Layout, and a request it refuses leaves the medium unwritten. KVR_Fat_Mkfs then writes the boot
// sector, on FAT32 also its copy and the FSInfo sectors, then the FAT, the root directory and last
// the partition table. One caller-supplied buffer serves each of these steps, so each step must
// finish writing before the next one rebuilds the contents. Sector numbers handed to the disk
// calls are absolute, counted from the start of the medium.
constexpr uint32_t PartitionedStart = 63;
constexpr uint32_t FixedRootEntries = 512;
constexpr uint32_t Fat32Reserved = 32;
// Automatic cluster sizes: the size starts at one sector and doubles for
// every entry not above the volume size in units of 131072 (FAT32) or 4096
// (FAT12/16) sectors.
constexpr uint32_t Fat32Steps[] = {1, 2, 4, 8, 16, 32};
constexpr uint32_t Fat16Steps[] = {1, 4, 16, 64, 256, 512};

// The steps must ascend, because the loop stops at the first one above units. For FAT32, 1048576
// sectors give 8 units; 1, 2, 4 and 8 pass, so the size doubles four times to 16 sectors.
template <size_t N>
uint32_t automaticClusterSize(const uint32_t (&steps)[N], uint32_t units) {
  uint32_t size = 1;
  for (uint32_t step : steps) {
    if (step > units) break;
    size <<= 1;
  }
  return size;
}

// Sizes are in sectors. The reserved and fatSectors counts already include the padding that aligns
// the data area, so the FAT starts at start + reserved and the root follows it directly.
struct Layout {
  uint8_t type;
  uint32_t perCluster;
  uint32_t reserved;
  uint32_t fatSectors;
  uint32_t rootSectors;
  uint32_t clusters;
};

// Lays the volume out, retrying with other cluster sizes or types as the
// cluster count demands.
KVR_FatResult layOut(uint8_t options, uint32_t start, uint32_t sectors, uint32_t fixedSize, uint32_t eraseBlock,
                     Layout& out) {
  uint8_t type;
  if (options & KVR_FatFormat_Fat32) {
    // With both types allowed the search begins at FAT16 and moves to FAT32 only when the cluster
    // count gets too high.
    type = ((options & 0x07) == KVR_FatFormat_Fat32 || !(options & KVR_FatFormat_Fat)) ? KVR_FatType_Fat32
                                                                                       : KVR_FatType_Fat16;
  } else {
    if (!(options & KVR_FatFormat_Fat)) return KVR_FatResult_InvalidParameter;
    type = KVR_FatType_Fat16;
  }
  const bool automatic = fixedSize == 0;
  uint32_t size = fixedSize;
  for (;;) {
    // A size of 0 means automatic choice for the current type; a retry that sets size overrides
    // the table.
    uint32_t perCluster = size;
    uint32_t fatSectors, reserved, rootSectors;
    if (type == KVR_FatType_Fat32) {
      if (perCluster == 0) perCluster = automaticClusterSize(Fat32Steps, sectors / 0x20000);
      uint32_t clusters = sectors / perCluster;
      // Four bytes per cluster plus 8 for the two reserved entries, rounded up to sectors. The
      // count ignores the space taken by the FAT itself, so the table comes out slightly large,
      // never short.
      fatSectors = uint32_t((uint64_t(clusters) * 4 + 8 + SectorBytes - 1) / SectorBytes);
      reserved = Fat32Reserved;
      rootSectors = 0;
      if (clusters <= MaxFat16 || clusters > MaxFat32) return KVR_FatResult_MkfsAborted;
    } else {
      if (perCluster == 0) perCluster = automaticClusterSize(Fat16Steps, sectors / 0x1000);
      uint32_t clusters = sectors / perCluster;
      uint64_t fatBytes;
      if (clusters > MaxFat12) {
        fatBytes = uint64_t(clusters) * 2 + 4;
      } else {
        type = KVR_FatType_Fat12;
        // FAT12 packs two entries into three bytes, and the 3 extra bytes hold the two reserved
        // entries. 2000 clusters need 3000 + 3 bytes, which is 6 sectors.
        fatBytes = (clusters * 3 + 1) / 2 + 3;
      }
      fatSectors = uint32_t((fatBytes + SectorBytes - 1) / SectorBytes);
      reserved = 1;
      rootSectors = FixedRootEntries * EntryBytes / SectorBytes;
    }
    // The data area starts on an erase block.
    uint64_t dataStart = uint64_t(start) + reserved + fatSectors + rootSectors;
    // The mask works only for a power of two, which the caller ensures. Since start is included,
    // the alignment is relative to the medium, not the volume: a data start of 352 with 128-sector
    // blocks moves to 384.
    uint64_t aligned = (dataStart + eraseBlock - 1) & ~uint64_t(eraseBlock - 1);
    // FAT32 absorbs the gap in front of the FAT; FAT12/16 keep one reserved sector and lengthen
    // the FAT instead.
    if (type == KVR_FatType_Fat32) {
      reserved += uint32_t(aligned - dataStart);
    } else {
      fatSectors += uint32_t(aligned - dataStart);
    }
    // At least 16 clusters must fit behind the metadata. This also keeps the unsigned subtraction
    // below from wrapping.
    if (uint64_t(sectors) < aligned - start + uint64_t(perCluster) * 16) return KVR_FatResult_MkfsAborted;
    uint32_t clusters = (sectors - reserved - fatSectors - rootSectors) / perCluster;
    if (type == KVR_FatType_Fat32 && clusters <= MaxFat16) {
      // The real count can drop under the limit although the estimate passed. 1048576 sectors at
      // 16 per cluster leave 65501 clusters, so the size is halved to 8 and the next round gives
      // 130939.
      if (automatic && (size = perCluster / 2) != 0) continue;
      return KVR_FatResult_MkfsAborted;
    }
    if (type == KVR_FatType_Fat16) {
      if (clusters > MaxFat16) {
        // Too many clusters for FAT16: grow them up to 64 sectors, then switch to FAT32 if
        // allowed, and only then try 128.
        if (automatic && perCluster * 2 <= 64) {
          size = perCluster * 2;
          continue;
        }
        if (options & KVR_FatFormat_Fat32) {
          type = KVR_FatType_Fat32;
          continue;
        }
        if (automatic && (size = perCluster * 2) <= 128) continue;
        return KVR_FatResult_MkfsAborted;
      }
      if (clusters <= MaxFat12) {
        // Metadata pushed the count into the FAT12 range while the FAT was sized for 16-bit
        // entries. With 8192 sectors, 4096 estimated clusters shrink to 4071; doubling the size
        // from 2 to 4 makes the next round choose FAT12.
        if (automatic && (size = perCluster * 2) <= 128) continue;
        return KVR_FatResult_MkfsAborted;
      }
    }
    if (type == KVR_FatType_Fat12 && clusters > MaxFat12) return KVR_FatResult_MkfsAborted;
    out = Layout{type, perCluster, reserved, fatSectors, rootSectors, clusters};
    return KVR_FatResult_Ok;
  }
}

void buildBootSector(uint8_t* b, const Layout& l, uint32_t start, uint32_t sectors) {
  std::memset(b, 0, SectorBytes);
  std::memcpy(b,
              "\xEB\xFE\x90"
              "MSDOS5.0",
              11);
  store16(b + 11, SectorBytes);
  b[13] = uint8_t(l.perCluster);
  store16(b + 14, uint16_t(l.reserved));
  b[16] = 1;  // one FAT
  store16(b + 17, uint16_t(l.type == KVR_FatType_Fat32 ? 0 : FixedRootEntries));
  // Only one of the two total fields is filled; the other stays zero from the memset.
  if (sectors < 0x10000) {
    store16(b + 19, uint16_t(sectors));
  } else {
    store32(b + 32, sectors);
  }
  b[21] = 0xF8;  // fixed medium
  store16(b + 24, 63);
  store16(b + 26, 255);
  store32(b + 28, start);
  uint32_t serial = KVR_GetFatTime();
  if (l.type == KVR_FatType_Fat32) {
    store32(b + 36, l.fatSectors);
    store32(b + 44, 2);  // the root directory's cluster
    store16(b + 48, 1);  // FSInfo sector
    store16(b + 50, 6);  // backup boot sector
    b[64] = 0x80;
    b[66] = 0x29;
    store32(b + 67, serial);
    std::memcpy(b + 71,
                "NO NAME    "
                "FAT32   ",
                19);
  } else {
    store16(b + 22, uint16_t(l.fatSectors));
    b[36] = 0x80;
    b[38] = 0x29;
    store32(b + 39, serial);
    std::memcpy(b + 43,
                "NO NAME    "
                "FAT     ",
                19);
  }
  store16(b + 510, 0xAA55);
}

void buildFsInfo(uint8_t* b, uint32_t freeClusters) {
  std::memset(b, 0, SectorBytes);
  store32(b, 0x41615252);
  store32(b + 484, 0x61417272);
  store32(b + 488, freeClusters);
  store32(b + 492, 2);
  store16(b + 510, 0xAA55);
}

// Writes count sectors from first: the buffer's contents go to the first
// piece, zeros to the rest.
KVR_FatResult writeArea(uint8_t drive, uint8_t* buffer, uint32_t bufferSectors, uint32_t first, uint32_t count) {
  while (count) {
    uint32_t n = count < bufferSectors ? count : bufferSectors;
    if (KVR_DiskWrite(drive, buffer, first, n) != KVR_DiskResult_Ok) return KVR_FatResult_DiskError;
    // Clearing one sector is enough only if the buffer's later sectors are already zero, which
    // callers must ensure.
    std::memset(buffer, 0, SectorBytes);
    first += n;
    count -= n;
  }
  return KVR_FatResult_Ok;
}

}  // namespace

KVR_FatResult KVR_Fat_Mkfs(const char* path, uint8_t options, uint32_t clusterBytes, void* work, uint32_t workBytes) {
  int number = volumeNumber(&path);
  if (number < 0) return KVR_FatResult_InvalidDrive;
  // This comes before the checks, so even a refused format leaves the volume unmounted.
  markUnmounted(number);
  const uint8_t drive = uint8_t(number);
  KVR_DiskStatusFlags status = KVR_DiskStatus(drive);
  if (status & KVR_DiskStatus_NotInitialised) return KVR_FatResult_NotReady;
  if (status & KVR_DiskStatus_WriteProtected) return KVR_FatResult_WriteProtected;

  uint32_t eraseBlock = 1;
  if (KVR_DiskIoctl(drive, KVR_DiskCommand_EraseBlockSize, &eraseBlock) != KVR_DiskResult_Ok || eraseBlock == 0 ||
      eraseBlock > 32768 || (eraseBlock & (eraseBlock - 1))) {
    // A failed query or an unusable value is not an error; a block of 1 simply means no alignment.
    eraseBlock = 1;
  }
  if (clusterBytes != 0 &&
      (clusterBytes < SectorBytes || clusterBytes > 0x1000000 || (clusterBytes & (clusterBytes - 1)))) {
    return KVR_FatResult_InvalidParameter;
  }
  uint32_t fixedSize = clusterBytes / SectorBytes;
  if (!work) return KVR_FatResult_InvalidParameter;
  uint32_t bufferSectors = workBytes / SectorBytes;
  if (bufferSectors == 0) return KVR_FatResult_MkfsAborted;
  uint8_t* buffer = static_cast<uint8_t*>(work);

  uint32_t total = 0;
  if (KVR_DiskIoctl(drive, KVR_DiskCommand_SectorCount, &total) != KVR_DiskResult_Ok) return KVR_FatResult_DiskError;
  const bool partitioned = !(options & KVR_FatFormat_NoTable);
  const uint32_t start = partitioned ? PartitionedStart : 0;
  // Testing total against start first keeps the subtraction from wrapping on a tiny medium.
  if (total < start || total - start < 128) return KVR_FatResult_MkfsAborted;
  const uint32_t sectors = total - start;
  // 128 sectors, or 64 KiB, is the largest size, and it still fits the boot sector's one-byte
  // field.
  if (fixedSize > 128) return KVR_FatResult_InvalidParameter;

  Layout l;
  KVR_FatResult res = layOut(options, start, sectors, fixedSize, eraseBlock, l);
  if (res != KVR_FatResult_Ok) return res;

  buildBootSector(buffer, l, start, sectors);
  if (KVR_DiskWrite(drive, buffer, start, 1) != KVR_DiskResult_Ok) return KVR_FatResult_DiskError;
  if (l.type == KVR_FatType_Fat32) {
    // The boot sector copy must go out before buildFsInfo overwrites the buffer.
    KVR_DiskWrite(drive, buffer, start + 6, 1);
    // One cluster is already taken by the root directory.
    buildFsInfo(buffer, l.clusters - 1);
    KVR_DiskWrite(drive, buffer, start + 7, 1);
    KVR_DiskWrite(drive, buffer, start + 1, 1);
  }

  // The FAT: the media byte and the reserved entries, zeros after them.
  std::memset(buffer, 0, size_t(bufferSectors) * SectorBytes);
  if (l.type == KVR_FatType_Fat32) {
    store32(buffer, 0xFFFFFFF8);
    store32(buffer + 4, 0xFFFFFFFF);
    // The end-of-chain mark makes the root a chain of exactly one cluster, matching the area
    // zeroed below.
    store32(buffer + 8, 0x0FFFFFFF);  // cluster 2, the root directory
  } else if (l.type == KVR_FatType_Fat16) {
    store32(buffer, 0xFFFFFFF8);
  } else {
    std::memcpy(buffer, "\xF8\xFF\xFF", 3);
  }
  const uint32_t fatStart = start + l.reserved;
  res = writeArea(drive, buffer, bufferSectors, fatStart, l.fatSectors);
  if (res != KVR_FatResult_Ok) return res;

  // The root directory: one cluster on FAT32, the fixed area on FAT12/16.
  std::memset(buffer, 0, SectorBytes);
  uint32_t rootCount = l.type == KVR_FatType_Fat32 ? l.perCluster : l.rootSectors;
  res = writeArea(drive, buffer, bufferSectors, fatStart + l.fatSectors, rootCount);
  if (res != KVR_FatResult_Ok) return res;

  // Sector 0 is touched only now, so an earlier failure leaves the previous partition table in
  // place.
  if (partitioned) {
    uint8_t type;
    if (l.type == KVR_FatType_Fat32) {
      type = 0x0C;
    } else if (sectors < 0x10000) {
      type = l.type == KVR_FatType_Fat16 ? 0x04 : 0x01;
    } else {
      type = 0x06;
    }
    std::memset(buffer, 0, SectorBytes);
    store16(buffer + 510, 0xAA55);
    uint8_t* entry = buffer + 446;
    entry[0] = 0;  // not bootable
    // Head 1, sector 1 of cylinder 0 is sector 63 at 63 sectors per track, the same place as
    // PartitionedStart.
    entry[1] = 1;  // start head
    entry[2] = 1;  // start sector
    entry[3] = 0;  // start cylinder
    entry[4] = type;
    uint32_t end = start + sectors;
    entry[5] = 254;
    // The top two bits carry cylinder bits 8 and 9, the low six the sector number 63. An end of
    // 4194367 is cylinder 261: this byte becomes 127 and the next one 5.
    entry[6] = uint8_t((end / 64260) | 63);
    entry[7] = uint8_t(end / 16065);
    store32(entry + 8, start);
    store32(entry + 12, sectors);
    if (KVR_DiskWrite(drive, buffer, 0, 1) != KVR_DiskResult_Ok) return KVR_FatResult_DiskError;
  }
  if (KVR_DiskIoctl(drive, KVR_DiskCommand_Sync, nullptr) != KVR_DiskResult_Ok) return KVR_FatResult_DiskError;
  return KVR_FatResult_Ok;
}
