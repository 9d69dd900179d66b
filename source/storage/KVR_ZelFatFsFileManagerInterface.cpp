#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"

#include <algorithm>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"
#include "storage/KVR_DiskIo.h"
#include "storage/KVR_ZelFatFsFileManagerPrivate.h"
#include "storage/fat/KVR_Fat.h"

namespace {

// Names of this length or more are refused.
constexpr size_t NameLimit = 32;
// Bytes of a stream handed to the FAT module in one write.
constexpr uint64_t BlockBytes = 256 * 1024;
// Bytes of file data read at once into new memory: one huge page.
constexpr uint32_t ReadBlockBytes = 2 * 1024 * 1024;
constexpr uintptr_t HugePageBytes = 2 * 1024 * 1024;
constexpr KVR_ErrorCode FatErrorBase = 122;
constexpr KVR_ErrorCode NoMediumError = 142;
constexpr KVR_ErrorCode NoSpaceError = 149;
constexpr KVR_ErrorCode NullMemoryError = 56;
constexpr KVR_ErrorCode InvalidDriveError = 133;

bool nameTooLong(const std::string& name) {
  if (name.size() < NameLimit) return false;
  KVR_SET_ERROR(KVR_Error_UsageError, "");
  return true;
}

// Bytes of the data area of a mounted volume.
uint64_t dataAreaBytes(const KVR_FatVolume& volume) {
  if (volume.fatEntries < 2) return 0;
  return uint64_t(volume.fatEntries - 2) * volume.sectorsPerCluster * KVR_IoDiskInterface::SectorBytes;
}

// Asks the kernel to back the whole 2 MiB pages inside fresh storage, before
// its first touch, with huge pages: one page fault for each 2 MiB instead of
// one for each 4 KiB. Only a hint: where huge pages are off or missing the
// call fails and nothing changes.
void adviseHugePages(void* storage, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t start = reinterpret_cast<uintptr_t>(storage);
  const uintptr_t begin = (start + HugePageBytes - 1) & ~(HugePageBytes - 1);
  const uintptr_t end = (start + bytes) & ~(HugePageBytes - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)storage;
  (void)bytes;
#endif
}

// Reads the file's size bytes into data, empty with the capacity for them,
// one block at a time: each block of the new memory is first touched (and
// zeroed) just before the read fills it, while it is in the processor cache,
// instead of the whole vector being zeroed first and read into afterwards.
// read counts the bytes read, failure or not; data holds just them.
KVR_FatResult readInBlocks(KVR_FatFile& file, std::vector<unsigned char>& data, uint32_t size, uint32_t& read) {
  read = 0;
  while (read < size) {
    const uint32_t wanted = std::min(ReadBlockBytes, size - read);
    uint32_t got = 0;
    data.resize(read + wanted);
    const KVR_FatResult result = KVR_Fat_Read(&file, data.data() + read, wanted, &got);
    read += got;
    data.resize(read);
    if (result != KVR_FatResult_Ok) return result;
    if (got < wanted) break;  // the file ends early
  }
  return KVR_FatResult_Ok;
}

}  // namespace

KVR_ZelFatFsFileManagerInterface::KVR_ZelFatFsFileManagerInterface(KVR_ZelDevice* owner, KVR_IoDiskInterface* disk,
                                                                   Type kind)
    : KVR_Object("KVR_ZelFatFsFileManagerInterface"),
      KVR_FileManagerInterface(true, kind),
      d(new KVR_ZelFatFsFileManagerInterface_Private(owner, disk)) {}

KVR_ZelFatFsFileManagerInterface::~KVR_ZelFatFsFileManagerInterface() {
  KVR_Fat_Mount(nullptr, d->prefix.c_str(), 0);
  delete d;
}

std::string KVR_ZelFatFsFileManagerInterface::pPath(const std::string& path) const {
  return d->prefix + path;
}

bool KVR_ZelFatFsFileManagerInterface::pFailed(uint32_t result) const {
  return KVR_FAIL(FatErrorBase + static_cast<KVR_ErrorCode>(result), "");
}

bool KVR_ZelFatFsFileManagerInterface::mount() {
  KVR_MutexLocker locker(d->lock());
  // A format or a card change leaves the flag set over a volume the module
  // no longer holds mounted: mount it again then.
  if (d->mounted && d->volume.fsType != KVR_FatType_None) return true;
  if (!d->ready()) return false;
  if (!d->disk || d->disk->getDriveNumber() == KVR_IoDiskInterface::NoDrive) {
    return KVR_FAIL(InvalidDriveError, "");
  }
  if (KVR_DiskStatus(static_cast<uint8_t>(d->disk->getDriveNumber())) & KVR_DiskStatus_NoMedium) {
    return KVR_FAIL(NoMediumError, "");
  }
  KVR_FatResult result = KVR_Fat_Mount(&d->volume, d->prefix.c_str(), 1);
  d->mounted = result == KVR_FatResult_Ok;
  if (!d->mounted) return pFailed(result);
  getFreeBytesCount(nullptr);
  return true;
}

bool KVR_ZelFatFsFileManagerInterface::unmount() {
  KVR_MutexLocker locker(d->lock());
  if (!d->ready()) return false;
  KVR_FatResult result = KVR_Fat_Mount(nullptr, d->prefix.c_str(), 0);
  d->mounted = result != KVR_FatResult_Ok;
  if (d->mounted) pFailed(result);
  return !d->mounted;
}

bool KVR_ZelFatFsFileManagerInterface::isMounted() const {
  return d->mounted;
}

bool KVR_ZelFatFsFileManagerInterface::pMountIfNeeded() {
  return mount();
}

bool KVR_ZelFatFsFileManagerInterface::pReadyAndMounted() {
  if (!d->ready()) return false;
  if (!pMountIfNeeded()) return false;
  if (getMemorySize() == 0) {
    return KVR_FAIL(NullMemoryError, "");
  }
  return true;
}

bool KVR_ZelFatFsFileManagerInterface::readFile(const std::string& name, std::vector<unsigned char>& data,
                                                bool reportProgress) {
  if (nameTooLong(name)) return false;
  KVR_MutexLocker locker(d->lock());
  if (!pReadyAndMounted()) return false;
  emitOpeningFile(d->owner);
  if (reportProgress) emitReadProgress(d->owner, 0, 0, KVR_WString("Opening file " + name + " for reading"));
  KVR_FatFile file;
  KVR_FatResult result = KVR_Fat_Open(&file, pPath(name).c_str(), KVR_FatMode_Read);
  if (result != KVR_FatResult_Ok) return pFailed(result);
  // The size comes from the directory entry: a damaged one may claim more
  // than the whole volume holds, which no file can.
  const uint32_t size = file.size;
  if (size > dataAreaBytes(d->volume)) {
    KVR_Fat_Close(&file);
    return KVR_FAIL(KVR_Error_OutOfMemory, "the file claims " + std::to_string(size) + " bytes");
  }
  uint32_t read = 0;
  if (data.capacity() >= size) {
    // A vector kept from an earlier read already holds the memory: the read
    // goes straight into it. Only bytes it did not hold yet are zeroed
    // first.
    data.resize(size);
    result = KVR_Fat_Read(&file, data.data(), size, &read);
  } else {
    // New memory, of the file's size and no more: read a block at a time
    // into huge pages where the system offers them. The earlier bytes of
    // data are dropped unread, and stay as they were when there is no
    // memory for the file.
    std::vector<unsigned char> fresh;
    try {
      fresh.reserve(size);
    } catch (const std::bad_alloc&) {
      KVR_Fat_Close(&file);
      return KVR_FAIL(KVR_Error_OutOfMemory, "");
    }
    adviseHugePages(fresh.data(), fresh.capacity());
    result = readInBlocks(file, fresh, size, read);
    fresh.resize(size);  // within its capacity: zeros after a failure
    data.swap(fresh);
  }
  if (result != KVR_FatResult_Ok) {
    // What the read did not reach holds zeros, never an earlier file's bytes.
    std::fill(data.begin() + read, data.end(), static_cast<unsigned char>(0));
    KVR_Fat_Close(&file);
    return pFailed(result);
  }
  data.resize(read);
  if (reportProgress) emitReadProgress(d->owner, read, read, KVR_WString("Reading file " + name));
  emitClosingFile(d->owner);
  result = KVR_Fat_Close(&file);
  if (result != KVR_FatResult_Ok) return pFailed(result);
  return true;
}

bool KVR_ZelFatFsFileManagerInterface::writeFile(const std::string& name, std::istream& data, unsigned long long size) {
  if (nameTooLong(name)) return false;
  KVR_MutexLocker locker(d->lock());
  if (!pReadyAndMounted()) return false;
  emitOpeningFile(d->owner);
  const std::string path = pPath(name);
  emitOpeningFile(d->owner);
  KVR_FatFile file;
  const uint8_t mode = KVR_FatMode_Write | KVR_FatMode_CreateAlways;
  KVR_FatResult result = KVR_Fat_Open(&file, path.c_str(), mode);
  if (result == KVR_FatResult_NoPath) {
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos && cut > 0 && mkdir(name.substr(0, cut))) {
      result = KVR_Fat_Open(&file, path.c_str(), mode);
    }
  }
  if (result != KVR_FatResult_Ok) return pFailed(result);

  // The stream is read in blocks of whole chunks, and each block goes to the
  // module in one write, which sends runs of whole sectors to the device at
  // once. Progress is still reported at the end of every chunk of data, as a
  // write of one chunk at a time reports it.
  uint32_t chunkBytes = d->disk->getSectorSize();
  if (chunkBytes == 0) chunkBytes = KVR_IoDiskInterface::SectorBytes;
  uint64_t blockBytes = std::max<uint64_t>(BlockBytes / chunkBytes, 1) * chunkBytes;
  // A smaller given size needs no more than its own chunks at once; a size
  // of 0 stands for one not known in advance.
  if (size != 0 && size < blockBytes) blockBytes = (size + chunkBytes - 1) / chunkBytes * chunkBytes;
  std::unique_ptr<char[]> block(new (std::nothrow) char[blockBytes]);
  if (!block) {
    KVR_Fat_Close(&file);
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
  uint64_t total = 0;
  const unsigned expected = static_cast<unsigned>(size);
  for (;;) {
    const uint32_t filled =
        data.good() ? static_cast<uint32_t>(data.read(block.get(), static_cast<std::streamsize>(blockBytes)).gcount())
                    : 0;
    if (filled == 0) break;  // the stream has nothing more
    uint32_t written = 0;
    result = KVR_Fat_Write(&file, block.get(), filled, &written);
    // Every chunk the module took whole is reported, failed write or not.
    for (uint32_t at = 0; at < filled;) {
      const uint32_t end = at + std::min(chunkBytes, filled - at);
      if (end > written) break;
      emitBytesWritten(d->owner, static_cast<unsigned>(total + end), expected);
      at = end;
    }
    total += written;
    if (result != KVR_FatResult_Ok) {
      KVR_Fat_Close(&file);
      return pFailed(result);
    }
    // A short write means the volume is full: the rest of the data is lost.
    if (written < filled) {
      KVR_SET_ERROR(NoSpaceError, "");
      emitClosingFile(d->owner);
      KVR_Fat_Close(&file);
      return false;
    }
  }
  if (data.bad()) {
    KVR_Fat_Close(&file);
    return KVR_FAIL(KVR_Error_IoError, "reading the data of " + name + " failed");
  }
  emitClosingFile(d->owner);
  result = KVR_Fat_Close(&file);
  if (result != KVR_FatResult_Ok) return pFailed(result);
  return true;
}

bool KVR_ZelFatFsFileManagerInterface::eraseFile(const std::string& name) {
  KVR_MutexLocker locker(d->lock());
  if (!pMountIfNeeded()) return false;
  KVR_FatResult result = KVR_Fat_Unlink(pPath(name).c_str());
  if (result != KVR_FatResult_Ok) return pFailed(result);
  return true;
}

bool KVR_ZelFatFsFileManagerInterface::formatMemory() {
  KVR_MutexLocker locker(d->lock());
  if (!d->disk) return pFailed(KVR_FatResult_InvalidDrive);
  const bool cached = d->disk->isCacheEnabled();
  d->disk->setCacheEnabled(false);
  uint8_t work[KVR_IoDiskInterface::SectorBytes];
  KVR_FatResult result = KVR_Fat_Mkfs(d->prefix.c_str(), KVR_FatFormat_Fat32, 0, work, sizeof work);
  if (result != KVR_FatResult_Ok) return pFailed(result);
  d->disk->clearCache();
  d->disk->setCacheEnabled(cached);
  return true;
}

uint64_t KVR_ZelFatFsFileManagerInterface::getMemorySize() {
  KVR_MutexLocker locker(d->lock());
  if (!pMountIfNeeded()) return 0;
  if (d->volume.fatEntries < 2) return 0;
  // Whole KiB: two sectors each.
  return uint64_t(d->volume.fatEntries - 2) * d->volume.sectorsPerCluster / 2 * 1024;
}

uint64_t KVR_ZelFatFsFileManagerInterface::getFreeBytesCount(bool* ok) {
  KVR_MutexLocker locker(d->lock());
  if (ok) *ok = false;
  if (!pMountIfNeeded()) return 0;
  uint32_t freeClusters = 0;
  KVR_FatVolume* volume = nullptr;
  KVR_FatResult result = KVR_Fat_GetFree(d->prefix.c_str(), &freeClusters, &volume);
  if (result != KVR_FatResult_Ok) {
    pFailed(result);
    return 0;
  }
  if (ok) *ok = true;
  return uint64_t(freeClusters) * volume->sectorsPerCluster * KVR_IoDiskInterface::SectorBytes;
}
