// Directory listings, object information, removal, directory creation and
// the current directory.

#include <cstring>

#include "storage/KVR_DiskIo.h"
#include "storage/fat/KVR_Fat.h"
#include "storage/fat/KVR_FatInternal.h"

using namespace kvrfat;

// The volume is set before the search, and every failure past the null check sets it back to null,
// so a failed open leaves an object that validateObject refuses. The name buffer is borrowed for
// this call alone.
KVR_FatResult KVR_Fat_OpenDir(KVR_FatDir* dp, const char* path) {
  if (!dp) return KVR_FatResult_InvalidObject;
  KVR_FatVolume* fs;
  KVR_FatResult res = findVolume(&path, &fs, 0);
  if (res == KVR_FatResult_Ok) {
    dp->volume = fs;
    LongNameScope names(fs);
    res = followPath(dp, path);
    if (res == KVR_FatResult_Ok) {
      // With NameStartDir set there is no entry to examine, and startCluster stays as followPath
      // left it. Otherwise the entry must be a directory, and its cluster becomes the start.
      if (!(dp->shortName[11] & NameStartDir)) {
        if (dp->entry[EntryAttr] & KVR_FatAttr_Directory) {
          dp->startCluster = loadCluster(fs, dp->entry);
        } else {
          res = KVR_FatResult_NoPath;
        }
      }
      if (res == KVR_FatResult_Ok) {
        // Ties the object to this mount: a later mount of the volume takes a new number, and
        // validateObject then refuses the object.
        dp->mountId = fs->mountId;
        res = setEntryIndex(dp, 0);
      }
    }
    if (res == KVR_FatResult_NoFile) res = KVR_FatResult_NoPath;
  }
  if (res != KVR_FatResult_Ok) dp->volume = nullptr;
  return res;
}

// A null info rewinds to the first entry. The end of the directory also gives Ok, so a caller must
// recognise it from info and not from the result.
KVR_FatResult KVR_Fat_ReadDir(KVR_FatDir* dp, KVR_FatFileInfo* info) {
  if (!dp) return KVR_FatResult_InvalidObject;
  KVR_FatResult res = validateObject(dp->volume, dp->mountId);
  if (res != KVR_FatResult_Ok) return res;
  if (!info) return setEntryIndex(dp, 0);
  LongNameScope names(dp->volume);
  res = readEntry(dp);
  if (res == KVR_FatResult_NoFile) res = KVR_FatResult_Ok;
  if (res == KVR_FatResult_Ok) {
    getFileInfo(dp, info);
    // Steps on now so that the next call starts at the following entry. Meeting the end here must
    // not spoil the entry just reported, hence NoFile becomes Ok.
    res = nextEntry(dp, false);
    if (res == KVR_FatResult_NoFile) res = KVR_FatResult_Ok;
  }
  return res;
}

KVR_FatResult KVR_Fat_CloseDir(KVR_FatDir* dp) {
  if (!dp) return KVR_FatResult_InvalidObject;
  KVR_FatResult res = validateObject(dp->volume, dp->mountId);
  if (res == KVR_FatResult_Ok) dp->volume = nullptr;
  return res;
}

// With a null info this only tests that the object exists. A start directory has no entry to
// describe and gives InvalidName.
KVR_FatResult KVR_Fat_Stat(const char* path, KVR_FatFileInfo* info) {
  KVR_FatDir dj;
  KVR_FatResult res = findVolume(&path, &dj.volume, 0);
  if (res != KVR_FatResult_Ok) return res;
  LongNameScope names(dj.volume);
  res = followPath(&dj, path);
  if (res != KVR_FatResult_Ok) return res;
  if (dj.shortName[11] & NameStartDir) return KVR_FatResult_InvalidName;
  if (info) {
    // The buffer holds the name as asked; the entry's own may differ in case.
    res = reloadLongName(&dj);
    if (res == KVR_FatResult_Ok) getFileInfo(&dj, info);
  }
  return res;
}

// The entry goes before its clusters: a failure in between leaves clusters without an owner, not
// an entry that points at freed ones.
KVR_FatResult KVR_Fat_Unlink(const char* path) {
  KVR_FatDir dj;
  KVR_FatResult res = findVolume(&path, &dj.volume, 1);
  if (res != KVR_FatResult_Ok) return res;
  KVR_FatVolume* fs = dj.volume;
  LongNameScope names(fs);
  res = followPath(&dj, path);
  if (res != KVR_FatResult_Ok) return res;
  if (dj.shortName[11] & (NameDot | NameStartDir)) return KVR_FatResult_InvalidName;
  const uint8_t* entry = dj.entry;
  if (entry[EntryAttr] & KVR_FatAttr_ReadOnly) return KVR_FatResult_Denied;
  uint32_t cluster = loadCluster(fs, entry);
  // Zero is valid: the object owns no chain. With fatEntries 1002 the other valid starts are 2 to
  // 1001; anything else is refused before the volume changes.
  if (cluster != 0 && (cluster < 2 || cluster >= fs->fatEntries)) return KVR_FatResult_InternalError;
  if (entry[EntryAttr] & KVR_FatAttr_Directory) {
    if (cluster == fs->currentDir) return KVR_FatResult_Denied;
    // The scan runs on a copy, so dj keeps the sector and entry of the object to remove while the
    // window they share moves away.
    KVR_FatDir sub = dj;
    sub.startCluster = cluster;
    res = setEntryIndex(&sub, 0);
    if (res == KVR_FatResult_Ok) {
      res = readEntry(&sub);
      if (res == KVR_FatResult_Ok) res = KVR_FatResult_Denied;  // not empty
      if (res == KVR_FatResult_NoFile) res = KVR_FatResult_Ok;
    }
    if (res != KVR_FatResult_Ok) return res;
    // The emptiness test moved the window: bring the entry back.
    res = moveWindow(fs, dj.sector);
    if (res != KVR_FatResult_Ok) return res;
  }
  res = removeEntry(&dj);
  if (res == KVR_FatResult_Ok && cluster != 0) res = removeChain(fs, cluster, 0);
  if (res == KVR_FatResult_Ok) res = syncVolume(fs);
  return res;
}

// NoFile is the wanted outcome of the search: the parent exists and the name is free. The new
// cluster gets its contents before registerEntry links it into the parent.
KVR_FatResult KVR_Fat_Mkdir(const char* path) {
  KVR_FatDir dj;
  KVR_FatResult res = findVolume(&path, &dj.volume, 1);
  if (res != KVR_FatResult_Ok) return res;
  KVR_FatVolume* fs = dj.volume;
  LongNameScope names(fs);
  res = followPath(&dj, path);
  if (res == KVR_FatResult_Ok) return KVR_FatResult_Exist;
  if (res != KVR_FatResult_NoFile) return res;
  if (dj.shortName[11] & NameDot) return KVR_FatResult_InvalidName;

  // Real cluster numbers start at 2, which leaves 0, 1 and all ones free to report failures.
  uint32_t cluster = createChain(fs, 0);
  if (cluster == 0) return KVR_FatResult_Denied;
  if (cluster == 1) return KVR_FatResult_InternalError;
  if (cluster == AllOnes) return KVR_FatResult_DiskError;
  uint32_t now = KVR_GetFatTime();
  res = clearDirectoryCluster(fs, cluster);
  if (res == KVR_FatResult_Ok) {
    // "." and ".." in the first sector, which the window now holds.
    uint8_t* dot = fs->window;
    std::memset(dot, ' ', 11);
    dot[0] = '.';
    dot[EntryAttr] = KVR_FatAttr_Directory;
    store32(dot + EntryModifiedTime, now);
    storeCluster(fs, dot, cluster);
    uint8_t* dotDot = dot + EntryBytes;
    // The copy carries over the attribute and the time; only the second dot and the cluster
    // differ.
    std::memcpy(dotDot, dot, EntryBytes);
    dotDot[1] = '.';
    uint32_t parent = dj.startCluster;
    // A parent that is the root is written as 0, also on FAT32 where the root has a cluster of its
    // own: with rootStart 2, parent 2 becomes 0.
    if (fs->fsType == KVR_FatType_Fat32 && parent == fs->rootStart) parent = 0;
    storeCluster(fs, dotDot, parent);
    fs->windowDirty = 1;
    res = registerEntry(&dj);
  }
  if (res != KVR_FatResult_Ok) {
    // Gives the unused cluster back. The result of this is dropped, so the caller sees the first
    // error.
    removeChain(fs, cluster, 0);
    return res;
  }
  // The entry lies in the shared window, so its fields are filled in before anything else can move
  // the window.
  uint8_t* entry = dj.entry;
  store32(entry + EntryModifiedTime, now);
  storeCluster(fs, entry, cluster);
  entry[EntryAttr] = KVR_FatAttr_Directory;
  fs->windowDirty = 1;
  return syncVolume(fs);
}

// Only the cluster number is kept, in the volume itself, and it changes only when the path leads
// to a directory.
KVR_FatResult KVR_Fat_Chdir(const char* path) {
  KVR_FatDir dj;
  KVR_FatResult res = findVolume(&path, &dj.volume, 0);
  if (res != KVR_FatResult_Ok) return res;
  KVR_FatVolume* fs = dj.volume;
  LongNameScope names(fs);
  res = followPath(&dj, path);
  if (res == KVR_FatResult_Ok) {
    if (dj.shortName[11] & NameStartDir) {
      fs->currentDir = dj.startCluster;
    } else if (dj.entry[EntryAttr] & KVR_FatAttr_Directory) {
      fs->currentDir = loadCluster(fs, dj.entry);
    } else {
      res = KVR_FatResult_NoPath;
    }
  }
  return res == KVR_FatResult_NoFile ? KVR_FatResult_NoPath : res;
}
