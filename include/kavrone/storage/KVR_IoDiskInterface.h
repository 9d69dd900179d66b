#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Status flags of a sector medium, one byte.
using KVR_DiskStatusFlags = uint8_t;
enum : KVR_DiskStatusFlags {
  KVR_DiskStatus_NotInitialised = 0x01,
  KVR_DiskStatus_NoMedium = 0x02,
  KVR_DiskStatus_WriteProtected = 0x04,
};

// Result of a sector operation.
using KVR_DiskResult = int;
enum : KVR_DiskResult {
  KVR_DiskResult_Ok = 0,
  KVR_DiskResult_Error = 1,
  KVR_DiskResult_WriteProtected = 2,
  KVR_DiskResult_NotReady = 3,
  KVR_DiskResult_InvalidParameter = 4,
};

// Control commands of ioctl.
enum : uint8_t {
  KVR_DiskCommand_Sync = 0,            // no buffer: flush what the device holds back
  KVR_DiskCommand_SectorCount = 1,     // buffer: uint32_t, the number of sectors of the medium
  KVR_DiskCommand_EraseBlockSize = 3,  // buffer: uint32_t, the erase block size in sectors
};

// A device that moves 512-byte sectors for the host's FAT file system.
//
// The constructor registers the device in the process-wide drive registry and
// keeps the number it gets: that number is the device's FAT volume number
// ("0:", "1:", ...). At most 255 devices (0 to 254) can be numbered at once; a
// device built while all numbers are taken keeps the drive number 0xFFFFFFFF,
// records error 133 and cannot be reached by the FAT module.
//
// The cached forms of the sector transfers keep a write-through copy of the
// sectors last read or written: a repeated read is served from memory and a
// write of bytes identical to the cached ones never reaches the device. The
// cache holds at most getCacheCapacity() sectors (the least recently used go
// first) and is emptied when the medium is initialised again or reports that it
// lost its initialisation or its medium. Its slots are made as it grows and
// reused after that, so a transfer of a cache at its bound allocates nothing.
// The cache has no lock: callers serialise the transfers of one device.
class KVR_API KVR_IoDiskInterface : public KVR_Interface {
 public:
  static constexpr uint32_t SectorBytes = 512;
  static constexpr uint32_t NoDrive = 0xFFFFFFFFu;
  static constexpr uint32_t DefaultCacheCapacity = 8192;  // sectors, 4 MiB of sector data

  // Where a cached write puts the sectors that were not cached yet.
  enum class CachePlacement : uint8_t {
    // They become the most recently used, as the sectors of a read do.
    Keep,
    // File data, seldom read again: a write of fewer than StreamBypassSectors
    // sectors adds them as the least recently used while the cache has room,
    // so that they leave first and never push anything out; a longer one adds
    // none. Sectors cached already are brought up to date in place. A long
    // file written thus never drives the FAT and directory sectors out.
    Stream,
  };
  static constexpr uint32_t StreamBypassSectors = 64;

  struct CacheStatistics {
    uint64_t readRequests = 0;   // cached reads asked while the cache was on
    uint64_t readHits = 0;       // of those, served from memory
    uint64_t writeRequests = 0;  // cached writes asked while the cache was on
    uint64_t writesSkipped = 0;  // of those, identical to the cache and not sent
  };

  KVR_IoDiskInterface();
  ~KVR_IoDiskInterface() override;
  KVR_IoDiskInterface(const KVR_IoDiskInterface&) = delete;
  KVR_IoDiskInterface& operator=(const KVR_IoDiskInterface&) = delete;

  std::string getInterfaceName() const override;

  // The device's own transfers, supplied by each device family.
  virtual KVR_DiskStatusFlags status() = 0;
  virtual KVR_DiskStatusFlags initialize() = 0;
  virtual KVR_DiskResult ioctl(uint8_t command, void* buffer) = 0;
  virtual uint32_t getSectorSize() = 0;
  virtual KVR_DiskResult writeSectors(const uint8_t* buffer, uint32_t sector, uint32_t count) = 0;
  virtual KVR_DiskResult readSectors(uint8_t* buffer, uint32_t sector, uint32_t count) = 0;

  uint32_t getDriveNumber() const { return m_driveNumber; }

  // Switching the cache off keeps what it holds; switching it on again serves
  // it again. Writes made while it is off drop the sectors they touched, so the
  // cache never serves bytes the device no longer holds.
  void setCacheEnabled(bool enabled) { m_cacheEnabled = enabled; }
  bool isCacheEnabled() const { return m_cacheEnabled; }
  void clearCache();
  // The bound of the cache in sectors; a lower bound drops the oldest sectors
  // at once. 0 keeps nothing.
  void setCacheCapacity(uint32_t sectors);
  uint32_t getCacheCapacity() const { return m_capacity; }
  size_t getCachedSectorCount() const;
  CacheStatistics getCacheStatistics() const { return m_statistics; }

  // The cached forms of readSectors and writeSectors. A request for 0 sectors,
  // a null buffer or a range past sector 0xFFFFFFFF answers 4. A read with a
  // placement puts the sectors it had to fetch from the device where a write
  // with that placement puts them.
  KVR_DiskResult readSectorsCached(uint8_t* buffer, uint32_t sector, uint32_t count);
  KVR_DiskResult readSectorsCached(uint8_t* buffer, uint32_t sector, uint32_t count, CachePlacement placement);
  KVR_DiskResult writeSectorsCached(const uint8_t* buffer, uint32_t sector, uint32_t count);
  KVR_DiskResult writeSectorsCached(const uint8_t* buffer, uint32_t sector, uint32_t count, CachePlacement placement);

  // The cached bytes of sectors sector to sector + count - 1 in order, or an
  // empty vector as soon as one of them is not cached.
  std::vector<uint8_t> lookupCache(uint32_t sector, uint32_t count);

  // Called by the sector calls when the medium is initialised again or its
  // status shows a lost initialisation or medium.
  void mediumChanged() { clearCache(); }

 private:
  struct Cache;
  // Whether every sector of the range is cached.
  bool holdsAll(uint32_t sector, uint32_t count) const;
  // For a range that holdsAll: copies it out, or compares it with buffer;
  // both mark its sectors used.
  void copyOut(uint8_t* buffer, uint32_t sector, uint32_t count);
  bool sameAsCached(const uint8_t* buffer, uint32_t sector, uint32_t count);
  void store(const uint8_t* buffer, uint32_t sector, uint32_t count, CachePlacement placement);
  void forget(uint32_t sector, uint32_t count);

  uint32_t m_driveNumber = NoDrive;
  Cache* m_cache;
  bool m_cacheEnabled = true;
  uint32_t m_capacity = DefaultCacheCapacity;
  CacheStatistics m_statistics;
};
