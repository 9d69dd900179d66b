/*
 * Routes sector access by drive number to the registered disk and makes the time stamps for FAT
 * entries. Every call looks its drive up anew, and a drive without a disk is reported as not ready
 * or as having no medium. Reads and writes go through the disk's cache, with separate entry points
 * for bulk data.
 */
#include "storage/KVR_DiskIo.h"

#include "kavrone/runtime/KVR_System.h"
#include "runtime/KVR_CalendarTimePlateform.h"
#include "storage/KVR_IoDiskRegistry.h"

namespace {

constexpr KVR_DiskStatusFlags NoDevice = KVR_DiskStatus_NotInitialised | KVR_DiskStatus_NoMedium;

}  // namespace

KVR_DiskStatusFlags KVR_DiskStatus(uint8_t drive) {
  KVR_IoDiskInterface* disk = KVR_IoDiskRegistry_find(drive);
  if (!disk) return NoDevice;
  KVR_DiskStatusFlags flags = disk->status();
  // A medium that lost its initialisation or went away may come back with
  // other contents: what the cache holds no longer stands for it.
  if (flags & NoDevice) disk->mediumChanged();
  return flags;
}

// The cache is told of a change first, so that sectors from before cannot be taken for those of
// the medium being initialised.
KVR_DiskStatusFlags KVR_DiskInitialize(uint8_t drive) {
  KVR_IoDiskInterface* disk = KVR_IoDiskRegistry_find(drive);
  if (!disk) return NoDevice;
  disk->mediumChanged();
  return disk->initialize();
}

KVR_DiskResult KVR_DiskIoctl(uint8_t drive, uint8_t command, void* buffer) {
  KVR_IoDiskInterface* disk = KVR_IoDiskRegistry_find(drive);
  if (!disk) return KVR_DiskResult_NotReady;
  return disk->ioctl(command, buffer);
}

KVR_DiskResult KVR_DiskRead(uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count) {
  // Tested before the lookup, so a zero count is an invalid parameter even for a drive that does
  // not exist.
  if (count == 0) return KVR_DiskResult_InvalidParameter;
  KVR_IoDiskInterface* disk = KVR_IoDiskRegistry_find(drive);
  if (!disk) return KVR_DiskResult_NotReady;
  return disk->readSectorsCached(buffer, sector, count);
}

// Differs from KVR_DiskRead in asking for Stream placement in the cache.
KVR_DiskResult KVR_DiskReadData(uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count) {
  if (count == 0) return KVR_DiskResult_InvalidParameter;
  KVR_IoDiskInterface* disk = KVR_IoDiskRegistry_find(drive);
  if (!disk) return KVR_DiskResult_NotReady;
  return disk->readSectorsCached(buffer, sector, count, KVR_IoDiskInterface::CachePlacement::Stream);
}

namespace {

// Shared by both write calls, which differ in the cache placement they ask for.
KVR_DiskResult write(uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count,
                     KVR_IoDiskInterface::CachePlacement placement) {
  if (count == 0) return KVR_DiskResult_InvalidParameter;
  KVR_IoDiskInterface* disk = KVR_IoDiskRegistry_find(drive);
  if (!disk) return KVR_DiskResult_NotReady;
  return disk->writeSectorsCached(buffer, sector, count, placement);
}

}  // namespace

KVR_DiskResult KVR_DiskWrite(uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count) {
  return write(drive, buffer, sector, count, KVR_IoDiskInterface::CachePlacement::Keep);
}

KVR_DiskResult KVR_DiskWriteData(uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count) {
  return write(drive, buffer, sector, count, KVR_IoDiskInterface::CachePlacement::Stream);
}

// Packs the date into the high 16 bits and the time into the low 16. Seconds are halved to fit
// five bits, so odd ones round down: 2024-03-15 10:30:45 gives 0x586F53D6 and reads back as 44
// seconds.
uint32_t KVR_FatTimeOf(int year, int month, int day, int hour, int minute, int second) {
  // The year has seven bits counted from 1980, which end at 2107. Years outside are set to the
  // nearest end, as they would wrap or spill otherwise.
  if (year < 1980) return KVR_FatTimeOf(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return KVR_FatTimeOf(2107, 12, 31, 23, 59, 59);
  return uint32_t(year - 1980) << 25 | uint32_t(month & 0x0F) << 21 | uint32_t(day & 0x1F) << 16 |
         uint32_t(hour & 0x1F) << 11 | uint32_t(minute & 0x3F) << 5 | uint32_t((second / 2) & 0x1F);
}

uint32_t KVR_GetFatTime() {
  KVR_CalendarTime now;
  if (!KVR_CalendarTimePlateform::toLocal(int64_t(KVR_System::getMachineUtcUnixTime()), now)) {
    // Month and day start at 1, so the fallback is 0x00210000 and not zero.
    return KVR_FatTimeOf(1980, 1, 1, 0, 0, 0);
  }
  // The calendar counts years from 1900 and months from 0: 124 and 2 become 2024 and 3.
  return KVR_FatTimeOf(now.year + 1900, now.month + 1, now.day, now.hour, now.minute, now.second);
}
