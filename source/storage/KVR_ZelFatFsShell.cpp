// The shell of the FAT-backed file manager: listings, directories, existence
// tests, the cache switches and the sector-level test hooks.

#include <utility>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "runtime/KVR_Fail.h"
#include "storage/KVR_ZelFatFsFileManagerPrivate.h"
#include "storage/fat/KVR_Fat.h"

namespace {

// Turns whole-path shell requests into calls on the FAT module and gives back a bool, with most
// failures going through pFailed. The directory and existence operations hold the manager's lock,
// since the FAT module does not lock a volume's work area itself. Listings are read completely
// into a vector of entries before anything is done with them, and both recursive listing and tree
// removal build on that. The sector hooks at the end go past the file system straight to the disk
// object, so they mount first.
struct Entry {
  std::string name;
  bool directory;
};

// The entries of an open listing in directory order, the listing closed.
KVR_FatResult readAll(KVR_FatDir& dir, std::vector<Entry>& out) {
  KVR_FatResult result = KVR_FatResult_Ok;
  for (;;) {
    KVR_FatFileInfo info;
    result = KVR_Fat_ReadDir(&dir, &info);
    // An empty name with an Ok result marks the end, so a complete listing leaves the loop with
    // Ok.
    if (result != KVR_FatResult_Ok || info.name[0] == 0) break;
    out.push_back({info.name, (info.attribute & KVR_FatAttr_Directory) != 0});
  }
  // Closed after a failed read as well; the answer is that of the reading, not of the close.
  KVR_Fat_CloseDir(&dir);
  return result;
}

}  // namespace

// Appends to out without clearing it, a directory before its contents: "a" holding directory b
// with file c gives "a/b", then "a/b/c". After a failure the names found so far stay in out.
bool KVR_ZelFatFsFileManagerInterface::ls(const std::string& path, std::list<std::string>& out, bool recursive) {
  KVR_MutexLocker locker(d->lock());
  KVR_FatDir dir;
  KVR_FatResult result = KVR_Fat_OpenDir(&dir, pPath(path).c_str());
  if (result != KVR_FatResult_Ok) return pFailed(result);
  // The whole listing is read before going down, so that no two listings
  // share the volume's window at once.
  std::vector<Entry> entries;
  result = readAll(dir, entries);
  if (result != KVR_FatResult_Ok) return pFailed(result);
  for (const Entry& entry : entries) {
    const std::string child = path + "/" + entry.name;
    out.push_back(child);
    // The nested call takes the lock again while this one holds it, so the lock must be one that
    // the same thread can take twice.
    if (recursive && entry.directory && !ls(child, out, true)) return false;
  }
  return true;
}

bool KVR_ZelFatFsFileManagerInterface::cd(const std::string& path) {
  KVR_MutexLocker locker(d->lock());
  KVR_FatResult result = KVR_Fat_Chdir(pPath(path).c_str());
  if (result != KVR_FatResult_Ok) return pFailed(result);
  return true;
}

// Creates every missing directory on the way: "a/b\c" makes "/a", "/a/b" and "/a/b/c" in turn.
// Parts made before a failure stay.
bool KVR_ZelFatFsFileManagerInterface::mkdir(const std::string& path) {
  KVR_MutexLocker locker(d->lock());
  std::string accumulated;
  bool created = false;
  bool anyPart = false;
  size_t at = 0;
  // The bound includes path.size() and the step is end + 1, so the last part is handled and the
  // loop then ends. Doubled or trailing separators give an empty part, which is skipped.
  while (at <= path.size()) {
    size_t end = path.find_first_of("/\\", at);
    if (end == std::string::npos) end = path.size();
    if (end > at) {
      anyPart = true;
      accumulated += '/';
      accumulated.append(path, at, end - at);
      KVR_FatResult result = KVR_Fat_Mkdir(pPath(accumulated).c_str());
      if (result == KVR_FatResult_Ok) {
        created = true;
      } else if (result == KVR_FatResult_Exist) {
        // An existing parent is no error. The flag is overwritten by each part, so after the loop
        // it tells whether the last one was new.
        created = false;
      } else {
        return pFailed(result);
      }
    }
    at = end + 1;
  }
  if (!anyPart) return pFailed(KVR_FatResult_DiskError);
  if (!created) return pFailed(KVR_FatResult_Exist);
  return true;
}

// The plain unlink comes first, so an empty directory needs no listing. Denied is taken to mean
// that it still has contents, and after these are removed the unlink is tried once more.
bool KVR_ZelFatFsFileManagerInterface::rmdir(const std::string& path, bool recursive) {
  KVR_MutexLocker locker(d->lock());
  KVR_FatResult result = KVR_Fat_Unlink(pPath(path).c_str());
  if (result == KVR_FatResult_Denied) {
    if (!recursive) return pFailed(KVR_FatResult_Denied);
    if (!pRemoveTree(path)) return false;
    result = KVR_Fat_Unlink(pPath(path).c_str());
  }
  if (result == KVR_FatResult_Ok) return true;
  // A missing directory is reported as a missing path, not as a missing file.
  if (result == KVR_FatResult_NoFile) result = KVR_FatResult_NoPath;
  return pFailed(result);
}

// Removes everything inside the directory, each entry once: a directory by a
// recursive rmdir (which unlinks it), a file by an unlink.
bool KVR_ZelFatFsFileManagerInterface::pRemoveTree(const std::string& path) {
  KVR_FatDir dir;
  KVR_FatResult result = KVR_Fat_OpenDir(&dir, pPath(path).c_str());
  if (result != KVR_FatResult_Ok) return pFailed(result);
  std::vector<Entry> entries;
  result = readAll(dir, entries);
  if (result != KVR_FatResult_Ok) return pFailed(result);
  for (const Entry& entry : entries) {
    const std::string child = path + "/" + entry.name;
    if (entry.directory) {
      if (!rmdir(child, true)) return false;
      continue;
    }
    result = KVR_Fat_Unlink(pPath(child).c_str());
    if (result != KVR_FatResult_Ok) return pFailed(result);
  }
  return true;
}

// Every failure, not just a missing object, reads as false here and in the two tests below, and
// none is passed to pFailed.
bool KVR_ZelFatFsFileManagerInterface::exists(const std::string& path) {
  KVR_MutexLocker locker(d->lock());
  KVR_FatFileInfo info;
  return KVR_Fat_Stat(pPath(path).c_str(), &info) == KVR_FatResult_Ok;
}

// Not the opposite of isDirectory: for a missing path both answer false.
bool KVR_ZelFatFsFileManagerInterface::isFile(const std::string& path) {
  KVR_MutexLocker locker(d->lock());
  KVR_FatFileInfo info;
  return KVR_Fat_Stat(pPath(path).c_str(), &info) == KVR_FatResult_Ok && !(info.attribute & KVR_FatAttr_Directory);
}

bool KVR_ZelFatFsFileManagerInterface::isDirectory(const std::string& path) {
  KVR_MutexLocker locker(d->lock());
  KVR_FatFileInfo info;
  return KVR_Fat_Stat(pPath(path).c_str(), &info) == KVR_FatResult_Ok && (info.attribute & KVR_FatAttr_Directory);
}

// Without a disk object the request has no effect and is not remembered.
void KVR_ZelFatFsFileManagerInterface::enableCache(bool on) {
  if (d->disk) d->disk->setCacheEnabled(on);
}

bool KVR_ZelFatFsFileManagerInterface::isCacheEnabled() const {
  return d->disk && d->disk->isCacheEnabled();
}

bool KVR_ZelFatFsFileManagerInterface_Private::corrupt(KVR_ZelFatFsFileManagerInterface& files, uint32_t sector,
                                                       bool random) {
  KVR_ZelFatFsFileManagerInterface_Private* d = files.d;
  KVR_MutexLocker locker(d->lock());
  if (!files.pMountIfNeeded()) return false;
  uint8_t bytes[KVR_IoDiskInterface::SectorBytes] = {};
  // Without random the fill is skipped and the zeroed buffer goes to the sector.
  if (random && !KVR_RandomGenerator::getInstance()->fillBuffer(bytes, sizeof bytes)) return false;
  if (d->disk->writeSectorsCached(bytes, sector, 1) != KVR_DiskResult_Ok) return false;
  d->disk->clearCache();
  return true;
}

// On FAT32 the root directory is a cluster chain in the data area: its first
// cluster is overwritten.
bool KVR_ZelFatFsFileManagerInterface_Private::corruptRootDir(KVR_ZelFatFsFileManagerInterface& files) {
  KVR_ZelFatFsFileManagerInterface_Private* d = files.d;
  KVR_MutexLocker locker(d->lock());
  if (!files.pMountIfNeeded()) return false;
  const KVR_FatVolume& volume = d->volume;
  // On FAT12/16 the root is a fixed area that runs from rootStart up to the data area.
  uint32_t first = volume.rootStart;
  uint32_t end = volume.dataStart;
  if (volume.fsType == KVR_FatType_Fat32) {
    // Here rootStart is a cluster number, and clusters count from 2. With dataStart 1000, 8
    // sectors per cluster and rootStart 5 the range is 1024 up to 1032.
    first = volume.dataStart + (volume.rootStart - 2) * volume.sectorsPerCluster;
    end = first + volume.sectorsPerCluster;
  }
  // An empty range must not be reported as a successful overwrite.
  if (first >= end) return false;
  for (uint32_t sector = first; sector < end; ++sector) {
    uint8_t bytes[KVR_IoDiskInterface::SectorBytes];
    if (!KVR_RandomGenerator::getInstance()->fillBuffer(bytes, sizeof bytes)) return false;
    if (d->disk->writeSectorsCached(bytes, sector, 1) != KVR_DiskResult_Ok) return false;
    d->disk->clearCache();
  }
  return true;
}

// Reads into a local vector first, so out keeps its contents when the mount or the read fails.
bool KVR_ZelFatFsFileManagerInterface_Private::readSector(KVR_ZelFatFsFileManagerInterface& files, uint32_t sector,
                                                          std::vector<uint8_t>& out) {
  KVR_ZelFatFsFileManagerInterface_Private* d = files.d;
  KVR_MutexLocker locker(d->lock());
  if (!files.pMountIfNeeded()) return false;
  std::vector<uint8_t> bytes(KVR_IoDiskInterface::SectorBytes);
  if (d->disk->readSectorsCached(bytes.data(), sector, 1) != KVR_DiskResult_Ok) return false;
  out = std::move(bytes);
  return true;
}

// A vector shorter than a sector is refused rather than padded.
bool KVR_ZelFatFsFileManagerInterface_Private::writeSector(KVR_ZelFatFsFileManagerInterface& files, uint32_t sector,
                                                           const std::vector<uint8_t>& data) {
  KVR_ZelFatFsFileManagerInterface_Private* d = files.d;
  KVR_MutexLocker locker(d->lock());
  if (data.size() < KVR_IoDiskInterface::SectorBytes) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "a sector holds 512 bytes");
  }
  if (!files.pMountIfNeeded()) return false;
  // From a longer vector just the first sector's worth of bytes is written.
  return d->disk->writeSectorsCached(data.data(), sector, 1) == KVR_DiskResult_Ok;
}
