// FAT entries, cluster chains and the free-cluster count.

#include <cstring>

#include "storage/KVR_DiskIo.h"
#include "storage/fat/KVR_Fat.h"
#include "storage/fat/KVR_FatInternal.h"

namespace kvrfat {

// Maps clusters to sectors, reads and changes FAT entries, and builds, grows and frees cluster
// chains on top of that. Table access goes through the volume's single sector window, so a pointer
// into it holds only until the next moveWindow, and a change must set windowDirty. Cluster-valued
// answers carry errors in band: 1 means an inconsistent volume and all ones a disk error, while 0
// from createChain means a full volume. The free count and the last allocated cluster are kept in
// the volume, and a count above fatEntries - 2 means it is not known.
uint32_t clusterToSector(const KVR_FatVolume* fs, uint32_t cluster) {
  if (cluster < 2 || cluster >= fs->fatEntries) return 0;
  return fs->dataStart + (cluster - 2) * fs->sectorsPerCluster;
}

// The high half is used on FAT32 alone; on FAT12/16 that field of the entry is ignored, and
// storeCluster leaves it untouched.
uint32_t loadCluster(const KVR_FatVolume* fs, const uint8_t* entry) {
  uint32_t cluster = load16(entry + EntryClusterLow);
  if (fs->fsType == KVR_FatType_Fat32) cluster |= uint32_t(load16(entry + EntryClusterHigh)) << 16;
  return cluster;
}

void storeCluster(const KVR_FatVolume* fs, uint8_t* entry, uint32_t cluster) {
  store16(entry + EntryClusterLow, uint16_t(cluster));
  if (fs->fsType == KVR_FatType_Fat32) store16(entry + EntryClusterHigh, uint16_t(cluster >> 16));
}

// Answers 1 for a cluster out of range. A real entry cannot be mistaken for the disk error,
// because even a FAT32 value is cut to 28 bits.
uint32_t getFatEntry(KVR_FatVolume* fs, uint32_t cluster) {
  if (cluster < 2 || cluster >= fs->fatEntries) return 1;
  switch (fs->fsType) {
    case KVR_FatType_Fat12: {
      // 12-bit entries packed in 1.5 bytes; one may straddle two sectors.
      uint32_t offset = cluster + cluster / 2;
      if (moveWindow(fs, fs->fatStart + offset / SectorBytes) != KVR_FatResult_Ok) return AllOnes;
      // The low byte is saved before the window may move. Cluster 341 starts at byte 511, so its
      // second byte is the first one of the next FAT sector.
      uint32_t value = fs->window[offset % SectorBytes];
      ++offset;
      if (moveWindow(fs, fs->fatStart + offset / SectorBytes) != KVR_FatResult_Ok) return AllOnes;
      value |= uint32_t(fs->window[offset % SectorBytes]) << 8;
      return (cluster & 1) ? value >> 4 : value & 0xFFF;
    }
    case KVR_FatType_Fat16:
      if (moveWindow(fs, fs->fatStart + cluster / (SectorBytes / 2)) != KVR_FatResult_Ok) return AllOnes;
      // Cluster 300 lies in the second FAT sector (300 / 256 = 1) at byte 600 % 512 = 88.
      return load16(fs->window + cluster * 2 % SectorBytes);
    case KVR_FatType_Fat32:
      if (moveWindow(fs, fs->fatStart + cluster / (SectorBytes / 4)) != KVR_FatResult_Ok) return AllOnes;
      return load32(fs->window + cluster * 4 % SectorBytes) & 0x0FFFFFFF;
    default:
      return 1;
  }
}

// Changes the window and marks it dirty; the caller must not count on the sector being on disk
// yet. For FAT12, 0xABC into cluster 3 puts C in the high half of byte 4 and 0xAB in byte 5, and
// the low half of byte 4, which belongs to cluster 2, is kept.
KVR_FatResult putFatEntry(KVR_FatVolume* fs, uint32_t cluster, uint32_t value) {
  if (cluster < 2 || cluster >= fs->fatEntries) return KVR_FatResult_InternalError;
  KVR_FatResult res;
  switch (fs->fsType) {
    case KVR_FatType_Fat12: {
      uint32_t offset = cluster + cluster / 2;
      res = moveWindow(fs, fs->fatStart + offset / SectorBytes);
      if (res != KVR_FatResult_Ok) return res;
      uint8_t* p = fs->window + offset % SectorBytes;
      *p = (cluster & 1) ? uint8_t((*p & 0x0F) | ((value << 4) & 0xF0)) : uint8_t(value);
      // Marked before the second moveWindow, which may replace this sector with the next one.
      fs->windowDirty = 1;
      ++offset;
      res = moveWindow(fs, fs->fatStart + offset / SectorBytes);
      if (res != KVR_FatResult_Ok) return res;
      p = fs->window + offset % SectorBytes;
      *p = (cluster & 1) ? uint8_t(value >> 4) : uint8_t((*p & 0xF0) | ((value >> 8) & 0x0F));
      fs->windowDirty = 1;
      return KVR_FatResult_Ok;
    }
    case KVR_FatType_Fat16:
      res = moveWindow(fs, fs->fatStart + cluster / (SectorBytes / 2));
      if (res != KVR_FatResult_Ok) return res;
      store16(fs->window + cluster * 2 % SectorBytes, uint16_t(value));
      fs->windowDirty = 1;
      return KVR_FatResult_Ok;
    case KVR_FatType_Fat32: {
      res = moveWindow(fs, fs->fatStart + cluster / (SectorBytes / 4));
      if (res != KVR_FatResult_Ok) return res;
      uint8_t* p = fs->window + cluster * 4 % SectorBytes;
      // The top four bits of a FAT32 entry are not part of the cluster number and are kept as they
      // are on disk.
      store32(p, (value & 0x0FFFFFFF) | (load32(p) & 0xF0000000));
      fs->windowDirty = 1;
      return KVR_FatResult_Ok;
    }
    default:
      return KVR_FatResult_InternalError;
  }
}

// With cluster 0 it starts a new chain, else it gives the cluster after the given one, allocating
// at the end of the chain. The new cluster is not cleared.
uint32_t createChain(KVR_FatVolume* fs, uint32_t cluster) {
  uint32_t start;
  if (cluster == 0) {
    start = fs->lastCluster;
    // Without a usable hint the search starts at 1, so that its first step looks at cluster 2.
    if (start < 2 || start >= fs->fatEntries) start = 1;
  } else {
    uint32_t next = getFatEntry(fs, cluster);
    if (next < 2) return 1;
    if (next == AllOnes) return next;
    if (next < fs->fatEntries) return next;  // already followed by a cluster
    start = cluster;
  }
  // An unknown count is not 0, so it passes here and the table itself decides.
  if (fs->freeClusters == 0) return 0;

  uint32_t found = 0;
  if (cluster != 0) {
    // Growing right after the last cluster keeps the file contiguous.
    found = start + 1;
    if (found >= fs->fatEntries) found = 2;
    uint32_t value = getFatEntry(fs, found);
    if (value == 1 || value == AllOnes) return value;
    if (value != 0) {
      // The neighbour is taken, so the search goes on from the hint, or from the given cluster
      // when the hint is out of range.
      uint32_t hint = fs->lastCluster;
      if (hint >= 2 && hint < fs->fatEntries) start = hint;
      found = 0;
    }
  }
  if (found == 0) {
    // Goes once round the table. With 10 entries and start 7 it tries 8, 9, then 2 to 7, and start
    // itself being in use means full. With start 1 the wrap already ends it.
    found = start;
    for (;;) {
      ++found;
      if (found >= fs->fatEntries) {
        found = 2;
        if (start < 2) return 0;
      }
      uint32_t value = getFatEntry(fs, found);
      if (value == 0) break;
      if (value == 1 || value == AllOnes) return value;
      if (found == start) return 0;
    }
  }

  // The new cluster is marked as an end before the old one points to it, so the chain does not
  // lead into a free entry.
  KVR_FatResult res = putFatEntry(fs, found, AllOnes);
  if (res == KVR_FatResult_Ok && cluster != 0) res = putFatEntry(fs, cluster, found);
  if (res != KVR_FatResult_Ok) return res == KVR_FatResult_DiskError ? AllOnes : 1;
  fs->lastCluster = found;
  // An unknown count stays unknown instead of being counted down.
  if (fs->freeClusters <= fs->fatEntries - 2) --fs->freeClusters;
  fs->fsinfoFlags |= 1;
  return found;
}

// Frees the chain from cluster on. A non-zero previous is made the new end first, which shortens
// the chain; with 0 the caller must drop its own reference to it.
KVR_FatResult removeChain(KVR_FatVolume* fs, uint32_t cluster, uint32_t previous) {
  if (cluster < 2 || cluster >= fs->fatEntries) return KVR_FatResult_InternalError;
  if (previous != 0) {
    KVR_FatResult res = putFatEntry(fs, previous, AllOnes);
    if (res != KVR_FatResult_Ok) return res;
  }
  // Each step frees the entry it read, so even a chain that loops back on
  // itself ends at an entry already freed.
  do {
    uint32_t next = getFatEntry(fs, cluster);
    if (next == 0) break;
    if (next == 1) return KVR_FatResult_InternalError;
    if (next == AllOnes) return KVR_FatResult_DiskError;
    KVR_FatResult res = putFatEntry(fs, cluster, 0);
    if (res != KVR_FatResult_Ok) return res;
    // The strict comparison keeps a count from rising past the number of clusters and leaves an
    // unknown one alone.
    if (fs->freeClusters < fs->fatEntries - 2) {
      ++fs->freeClusters;
      fs->fsinfoFlags |= 1;
    }
    cluster = next;
  } while (cluster < fs->fatEntries);
  return KVR_FatResult_Ok;
}

KVR_FatResult clearDirectoryCluster(KVR_FatVolume* fs, uint32_t cluster) {
  // The window serves as the zero buffer below, so a pending change in it must reach the disk
  // first.
  if (syncWindow(fs) != KVR_FatResult_Ok) return KVR_FatResult_DiskError;
  uint32_t sector = clusterToSector(fs, cluster);
  if (sector == 0) return KVR_FatResult_InternalError;
  std::memset(fs->window, 0, SectorBytes);
  // The window now stands for the cluster's first sector, whose contents it matches once the
  // writes succeed.
  fs->windowSector = sector;
  for (uint32_t i = 0; i < fs->sectorsPerCluster; ++i) {
    if (KVR_DiskWrite(fs->drive, fs->window, sector + i, 1) != KVR_DiskResult_Ok) {
      // After a failed write the window must not pass for a valid copy of any sector.
      fs->windowSector = AllOnes;
      return KVR_FatResult_DiskError;
    }
  }
  return KVR_FatResult_Ok;
}

}  // namespace kvrfat

using namespace kvrfat;

KVR_FatResult KVR_Fat_GetFree(const char* path, uint32_t* freeClusters, KVR_FatVolume** volume) {
  KVR_FatVolume* fs;
  KVR_FatResult res = findVolume(&path, &fs, 0);
  if (res != KVR_FatResult_Ok) return res;
  if (volume) *volume = fs;
  // A known count is answered without touching the table; otherwise the scan below finds it and
  // stores it for later calls.
  if (fs->freeClusters <= fs->fatEntries - 2) {
    if (freeClusters) *freeClusters = fs->freeClusters;
    return KVR_FatResult_Ok;
  }
  uint32_t count = 0;
  if (fs->fsType == KVR_FatType_Fat12) {
    for (uint32_t cluster = 2; cluster < fs->fatEntries; ++cluster) {
      uint32_t value = getFatEntry(fs, cluster);
      if (value == AllOnes) return KVR_FatResult_DiskError;
      if (value == 1) return KVR_FatResult_InternalError;
      if (value == 0) ++count;
    }
  } else {
    // Entries 0 and 1 are counted too; they are never 0 on a sound volume.
    uint32_t entryBytes = fs->fsType == KVR_FatType_Fat16 ? 2 : 4;
    uint32_t sector = fs->fatStart;
    uint32_t offset = 0;
    for (uint32_t left = fs->fatEntries; left > 0; --left) {
      if (offset == 0) {
        res = moveWindow(fs, sector++);
        if (res != KVR_FatResult_Ok) return res;
      }
      const uint8_t* p = fs->window + offset;
      if (entryBytes == 2 ? load16(p) == 0 : (load32(p) & 0x0FFFFFFF) == 0) ++count;
      // Returns to 0 at the sector's end (508 + 4 on FAT32), which makes the next round load the
      // following FAT sector.
      offset = (offset + entryBytes) % SectorBytes;
    }
    // A damaged volume can show entries 0 or 1 free; the count stays a count
    // of clusters.
    if (count > fs->fatEntries - 2) count = fs->fatEntries - 2;
  }
  fs->freeClusters = count;
  fs->fsinfoFlags |= 1;
  if (freeClusters) *freeClusters = count;
  return KVR_FatResult_Ok;
}
