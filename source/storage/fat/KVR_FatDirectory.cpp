// Moving through directories, finding, reading, registering and removing
// entries, and walking paths.

#include <cstring>

#include "storage/fat/KVR_FatInternal.h"

namespace kvrfat {

namespace {

// Keeps a cursor on a directory's 32-byte entries and builds searching, listing, adding, removing
// and path walking on it. The cursor's entry pointer leads into the volume's shared window, so
// moveWindow on the cursor's sector must come before the entry is read or written. A long name is
// stored in several entries ahead of its short entry, highest number first, and is tied to it by a
// checksum. The name being sought or read sits in the volume's one long-name buffer, so a second
// name overwrites the first. A cursor sector of 0 means the directory has ended.
bool isVolumeLabel(uint8_t attr) {
  return (attr & KVR_FatAttr_VolumeLabel) && attr != KVR_FatAttr_LongName;
}

}  // namespace

// Places the cursor without loading its sector. With 2 sectors per cluster, offset 1600 follows
// one FAT link, leaving 576: the second sector of that cluster, byte 64.
KVR_FatResult setEntryIndex(KVR_FatDir* dp, uint32_t offset) {
  KVR_FatVolume* fs = dp->volume;
  if (offset >= MaxDirectoryBytes || offset % EntryBytes != 0) return KVR_FatResult_InternalError;
  dp->index = offset;
  uint32_t cluster = dp->startCluster;
  // Start cluster 0 stands for the root, which on FAT32 is an ordinary chain. On FAT12/16 it stays
  // 0, and nextEntry knows the fixed root by that.
  if (cluster == 0 && fs->fsType == KVR_FatType_Fat32) cluster = fs->rootStart;
  uint32_t sector;
  if (cluster == 0) {  // the fixed root directory of FAT12/16
    if (offset / EntryBytes >= fs->rootEntries) return KVR_FatResult_InternalError;
    sector = fs->rootStart;
  } else {
    uint32_t clusterBytes = uint32_t(fs->sectorsPerCluster) * SectorBytes;
    while (offset >= clusterBytes) {
      cluster = getFatEntry(fs, cluster);
      if (cluster == AllOnes) return KVR_FatResult_DiskError;
      if (cluster < 2 || cluster >= fs->fatEntries) return KVR_FatResult_InternalError;
      offset -= clusterBytes;
    }
    sector = clusterToSector(fs, cluster);
  }
  dp->cluster = cluster;
  if (sector == 0) return KVR_FatResult_InternalError;
  dp->sector = sector + offset / SectorBytes;
  dp->entry = fs->window + offset % SectorBytes;
  return KVR_FatResult_Ok;
}

// Steps to the next entry, again without loading its sector. At the end of the chain it answers
// NoFile, or with stretch adds a cluster; the fixed root cannot grow.
KVR_FatResult nextEntry(KVR_FatDir* dp, bool stretch) {
  KVR_FatVolume* fs = dp->volume;
  uint32_t offset = dp->index + EntryBytes;
  // At the size limit the directory ends for good, or a listing would read
  // its last entry again and again.
  if (offset >= MaxDirectoryBytes) dp->sector = 0;
  if (dp->sector == 0) return KVR_FatResult_NoFile;
  if (offset % SectorBytes == 0) {
    // Right within a cluster and in the fixed root; at a cluster boundary it is replaced below.
    ++dp->sector;
    if (dp->cluster == 0) {
      if (offset / EntryBytes >= fs->rootEntries) {
        dp->sector = 0;
        return KVR_FatResult_NoFile;
      }
    } else if ((offset / SectorBytes) % fs->sectorsPerCluster == 0) {
      // Reached when the offset enters a new cluster: with 4 sectors per cluster at byte 2048,
      // since 2048 / 512 is a multiple of 4.
      uint32_t cluster = getFatEntry(fs, dp->cluster);
      if (cluster <= 1) return KVR_FatResult_InternalError;
      if (cluster == AllOnes) return KVR_FatResult_DiskError;
      if (cluster >= fs->fatEntries) {
        if (!stretch) {
          dp->sector = 0;
          return KVR_FatResult_NoFile;
        }
        cluster = createChain(fs, dp->cluster);
        if (cluster == 0) return KVR_FatResult_Denied;
        if (cluster == 1) return KVR_FatResult_InternalError;
        if (cluster == AllOnes) return KVR_FatResult_DiskError;
        // A zero first byte ends a directory, so old data in the new cluster would otherwise be
        // read as entries.
        KVR_FatResult res = clearDirectoryCluster(fs, cluster);
        if (res != KVR_FatResult_Ok) return res;
      }
      dp->cluster = cluster;
      dp->sector = clusterToSector(fs, cluster);
      if (dp->sector == 0) return KVR_FatResult_InternalError;
    }
  }
  dp->index = offset;
  dp->entry = fs->window + offset % SectorBytes;
  return KVR_FatResult_Ok;
}

// Finds count free entries in a row, growing the directory if needed, and leaves the cursor on the
// last of them. It marks nothing as taken.
KVR_FatResult allocateEntries(KVR_FatDir* dp, uint32_t count) {
  KVR_FatResult res = setEntryIndex(dp, 0);
  if (res == KVR_FatResult_Ok) {
    uint32_t run = 0;
    do {
      res = moveWindow(dp->volume, dp->sector);
      if (res != KVR_FatResult_Ok) break;
      if (dp->entry[0] == DeletedMark || dp->entry[0] == 0) {
        if (++run == count) break;
      } else {
        run = 0;
      }
      res = nextEntry(dp, true);
    } while (res == KVR_FatResult_Ok);
  }
  // No room left in the directory is a refusal for the caller, not a missing file.
  return res == KVR_FatResult_NoFile ? KVR_FatResult_Denied : res;
}

// Looks for the name that dp->shortName and the long-name buffer hold, matching either form. Order
// counts down the long entries: a name of 20 characters takes two, so it goes 2, 1, 0, and 0 on
// reaching the short entry means the whole set matched. On success the cursor is on the short
// entry.
KVR_FatResult findEntry(KVR_FatDir* dp) {
  KVR_FatVolume* fs = dp->volume;
  KVR_FatResult res = setEntryIndex(dp, 0);
  if (res != KVR_FatResult_Ok) return res;
  uint8_t order = 0xFF;
  uint8_t sum = 0xFF;
  dp->lfnOffset = AllOnes;
  do {
    res = moveWindow(fs, dp->sector);
    if (res != KVR_FatResult_Ok) break;
    const uint8_t* e = dp->entry;
    uint8_t c = e[EntryName];
    if (c == 0) {
      res = KVR_FatResult_NoFile;
      break;
    }
    uint8_t attr = e[EntryAttr] & 0x3F;
    if (c == DeletedMark || isVolumeLabel(attr)) {
      order = 0xFF;
      dp->lfnOffset = AllOnes;
    } else if (attr == KVR_FatAttr_LongName) {
      // Set while registerEntry probes numbered names, where the long name must not count as a
      // match.
      if (!(dp->shortName[11] & NameNoLongCompare)) {
        if (c & LongLastFlag) {
          sum = e[LongChecksum];
          c &= uint8_t(~LongLastFlag);
          order = c;
          dp->lfnOffset = dp->index;
        }
        // One mismatch sets 0xFF, which spoils the rest of the set until an entry with
        // LongLastFlag starts a new one.
        order = (c == order && sum == e[LongChecksum] && compareLongName(fs->lfnBuffer, e)) ? uint8_t(order - 1)
                                                                                            : uint8_t(0xFF);
      }
    } else {
      if (order == 0 && sum == shortNameChecksum(e)) break;  // the long name matched
      // A match by short name leaves lfnOffset at the long entries met before it, so that they can
      // be removed along with it. A lossy short name is not compared, as it does not stand for the
      // wanted name exactly.
      if (!(dp->shortName[11] & NameLossy) && std::memcmp(e, dp->shortName, 11) == 0) break;
      order = 0xFF;
      dp->lfnOffset = AllOnes;
    }
    res = nextEntry(dp, false);
  } while (res == KVR_FatResult_Ok);
  return res;
}

// Stops on the next short entry from the cursor on, that one included, with its long name gathered
// in the buffer. It does not step past the entry, so a caller that wants the next one must call
// nextEntry first.
KVR_FatResult readEntry(KVR_FatDir* dp) {
  KVR_FatVolume* fs = dp->volume;
  KVR_FatResult res = KVR_FatResult_NoFile;
  uint8_t order = 0xFF;
  uint8_t sum = 0xFF;
  while (dp->sector) {
    res = moveWindow(fs, dp->sector);
    if (res != KVR_FatResult_Ok) break;
    const uint8_t* e = dp->entry;
    uint8_t c = e[EntryName];
    if (c == 0) {
      res = KVR_FatResult_NoFile;
      break;
    }
    uint8_t attr = e[EntryAttr] & 0x3F;
    if (c == DeletedMark || c == '.' || isVolumeLabel(attr)) {
      order = 0xFF;
    } else if (attr == KVR_FatAttr_LongName) {
      if (c & LongLastFlag) {
        sum = e[LongChecksum];
        c &= uint8_t(~LongLastFlag);
        order = c;
        dp->lfnOffset = dp->index;
      }
      order =
          (c == order && sum == e[LongChecksum] && pickLongName(fs->lfnBuffer, e)) ? uint8_t(order - 1) : uint8_t(0xFF);
    } else {
      // A set that is incomplete or belongs to another short entry is dropped, and the entry
      // counts as having no long name.
      if (order != 0 || sum != shortNameChecksum(e)) dp->lfnOffset = AllOnes;
      break;
    }
    res = nextEntry(dp, false);
    if (res != KVR_FatResult_Ok) break;
  }
  if (res != KVR_FatResult_Ok) dp->sector = 0;
  return res;
}

// Fills the buffer with the stored long name of the found entry by reading its set again from
// lfnOffset. The set counts if the reading ends on the same short entry; otherwise the cursor is
// put back and the long name dropped.
KVR_FatResult reloadLongName(KVR_FatDir* dp) {
  if (dp->lfnOffset == AllOnes) return KVR_FatResult_Ok;
  uint32_t found = dp->index;
  if (dp->entry[EntryName] == '.') {  // dot entries never carry a long name
    dp->lfnOffset = AllOnes;
    return KVR_FatResult_Ok;
  }
  KVR_FatResult res = setEntryIndex(dp, dp->lfnOffset);
  if (res == KVR_FatResult_Ok) res = readEntry(dp);
  if (res == KVR_FatResult_Ok && dp->index == found) return res;
  // The set before the entry is no valid long name of it.
  if (res == KVR_FatResult_NoFile || res == KVR_FatResult_Ok) res = setEntryIndex(dp, found);
  // Reading the set may have moved the window, so the entry's own sector is brought back before
  // anyone uses dp->entry.
  if (res == KVR_FatResult_Ok) res = moveWindow(dp->volume, dp->sector);
  dp->lfnOffset = AllOnes;
  return res;
}

// Expects a name that findEntry has just not found in this directory. It writes the name and the
// case bits and leaves the rest of the short entry zero for the caller to fill.
KVR_FatResult registerEntry(KVR_FatDir* dp) {
  KVR_FatVolume* fs = dp->volume;
  const char16_t* lfn = fs->lfnBuffer;
  if (dp->shortName[11] & (NameDot | NameStartDir)) return KVR_FatResult_InvalidName;
  uint32_t length = 0;
  while (lfn[length]) ++length;

  // The search compares against dp->shortName, which each numbered try overwrites, so the original
  // name and flags are kept here.
  uint8_t wanted[12];
  std::memcpy(wanted, dp->shortName, 12);
  KVR_FatResult res;
  if (wanted[11] & NameLossy) {
    // Probe numbered short names until one is free.
    dp->shortName[11] = NameNoLongCompare;
    uint32_t sequence;
    for (sequence = 1; sequence < 100; ++sequence) {
      makeNumberedName(dp->shortName, wanted, lfn, sequence);
      res = findEntry(dp);
      // Ok means the number is taken and the next is tried; NoFile means it is free, and other
      // results are errors.
      if (res != KVR_FatResult_Ok) break;
    }
    if (sequence == 100) return KVR_FatResult_Denied;
    if (res != KVR_FatResult_NoFile) return res;
    dp->shortName[11] = wanted[11];
  }

  // A long entry holds 13 characters: 20 of them need (20 + 12) / 13 = 2 entries, plus one for the
  // short name.
  uint32_t entries = (wanted[11] & NameNeedsLong) ? (length + 12) / 13 + 1 : 1;
  res = allocateEntries(dp, entries);
  if (res == KVR_FatResult_Ok && --entries) {
    // The cursor is on the last free entry and goes back to the first. Entries now counts the long
    // ones alone and also gives their numbers, so 2 is written before 1, and the final nextEntry
    // arrives at the place of the short entry.
    res = setEntryIndex(dp, dp->index - entries * EntryBytes);
    if (res == KVR_FatResult_Ok) {
      uint8_t sum = shortNameChecksum(dp->shortName);
      do {
        res = moveWindow(fs, dp->sector);
        if (res != KVR_FatResult_Ok) break;
        putLongName(lfn, dp->entry, uint8_t(entries), sum);
        fs->windowDirty = 1;
        res = nextEntry(dp, false);
      } while (res == KVR_FatResult_Ok && --entries);
    }
  }
  if (res == KVR_FatResult_Ok) {
    // The short entry last: a failure above leaves no half-registered object.
    res = moveWindow(fs, dp->sector);
    if (res == KVR_FatResult_Ok) {
      std::memset(dp->entry, 0, EntryBytes);
      std::memcpy(dp->entry, dp->shortName, 11);
      dp->entry[EntryCase] = dp->shortName[11] & (NameBodyLower | NameExtLower);
      fs->windowDirty = 1;
    }
  }
  return res;
}

// Marks everything from the first long entry to the short one as deleted. It depends on lfnOffset
// as findEntry or readEntry left it and does not free the object's clusters.
KVR_FatResult removeEntry(KVR_FatDir* dp) {
  KVR_FatVolume* fs = dp->volume;
  // Kept because going back to the long entries changes dp->index.
  uint32_t last = dp->index;
  KVR_FatResult res = dp->lfnOffset == AllOnes ? KVR_FatResult_Ok : setEntryIndex(dp, dp->lfnOffset);
  if (res != KVR_FatResult_Ok) return res;
  do {
    res = moveWindow(fs, dp->sector);
    if (res != KVR_FatResult_Ok) break;
    dp->entry[EntryName] = DeletedMark;
    fs->windowDirty = 1;
    if (dp->index >= last) break;
    res = nextEntry(dp, false);
  } while (res == KVR_FatResult_Ok);
  // Running out of directory before the short entry means that the chain no longer fits the
  // cursor.
  return res == KVR_FatResult_NoFile ? KVR_FatResult_InternalError : res;
}

// Leaves the cursor on the entry of the last part. NoFile means that just the last part is
// missing, and startCluster is then the directory where registerEntry can add it; a missing part
// further up gives NoPath.
KVR_FatResult followPath(KVR_FatDir* dp, const char* path) {
  KVR_FatVolume* fs = dp->volume;
  if (*path == '/' || *path == '\\') {
    while (*path == '/' || *path == '\\') ++path;
    dp->startCluster = 0;
  } else {
    dp->startCluster = fs->currentDir;
  }
  if (static_cast<unsigned char>(*path) < 0x20) {  // the start directory itself
    KVR_FatResult res = setEntryIndex(dp, 0);
    // There is no entry to point at, so callers must test this flag before they use dp->entry.
    dp->shortName[11] = NameStartDir;
    return res;
  }
  for (;;) {
    KVR_FatResult res = createName(dp, &path);
    if (res != KVR_FatResult_Ok) return res;
    res = findEntry(dp);
    uint8_t ns = dp->shortName[11];
    if (res != KVR_FatResult_Ok) {
      if (res == KVR_FatResult_NoFile) {
        if (ns & NameDot) {  // no dot entries here (the root): stay where we are
          if (!(ns & NameLast)) continue;
          dp->shortName[11] = NameStartDir;
          return KVR_FatResult_Ok;
        }
        if (!(ns & NameLast)) return KVR_FatResult_NoPath;
      }
      return res;
    }
    if (ns & NameLast) return KVR_FatResult_Ok;
    if (!(dp->entry[EntryAttr] & KVR_FatAttr_Directory)) return KVR_FatResult_NoPath;
    // A ".." entry that leads to the root holds cluster 0, which setEntryIndex takes as the root.
    dp->startCluster = loadCluster(fs, dp->entry);
  }
}

// Needs the entry's sector in the window and, unless lfnOffset is all ones, its long name in the
// buffer. After the end of a directory it gives an empty name.
void getFileInfo(const KVR_FatDir* dp, KVR_FatFileInfo* info) {
  *info = KVR_FatFileInfo{};
  if (dp->sector == 0) return;
  const uint8_t* e = dp->entry;
  if (dp->lfnOffset != AllOnes) {
    const char16_t* lfn = dp->volume->lfnBuffer;
    uint32_t i = 0;
    for (uint32_t j = 0; lfn[j]; ++j) {
      uint8_t c = unicodeToCp437(lfn[j]);
      if (c == 0 || i >= MaxLongName) {  // not expressible: the short name stands in
        // An index of 0 leaves the name empty, which makes the short-name branch below fill it.
        i = 0;
        break;
      }
      info->name[i++] = char(c);
    }
    info->name[i] = 0;
  }
  uint32_t j = 0;
  for (uint32_t i = 0; i < 11; ++i) {
    uint8_t c = e[i];
    if (c == ' ') continue;
    // A name that really begins with the deleted mark is stored with 0x05 in its place, or it
    // would read as a deleted entry.
    if (c == 0x05) c = DeletedMark;
    // The dot comes with the first extension character, so "README  TXT" gives "README.TXT" and a
    // name without extension gets none.
    if (i == 8) info->shortName[j++] = '.';
    info->shortName[j++] = char(c);
  }
  info->shortName[j] = 0;
  if (info->name[0] == 0) {
    // The body's case bit applies up to the dot and the extension's from there on: with
    // NameExtLower alone "README.TXT" becomes "README.txt".
    uint8_t lower = NameBodyLower;
    for (uint32_t i = 0; info->shortName[i]; ++i) {
      char c = info->shortName[i];
      if (c == '.') lower = NameExtLower;
      if (c >= 'A' && c <= 'Z' && (e[EntryCase] & lower)) c = char(c + 0x20);
      info->name[i] = c;
    }
    info->name[j] = 0;
    // Without case bits the name already equals the short name, so the separate short name is left
    // empty.
    if (!(e[EntryCase] & (NameBodyLower | NameExtLower))) info->shortName[0] = 0;
  }
  info->attribute = e[EntryAttr];
  info->size = load32(e + EntrySize);
  info->time = load16(e + EntryModifiedTime);
  info->date = load16(e + EntryModifiedDate);
}

}  // namespace kvrfat
