#pragma once

#include <cstdint>

#include "kavrone/storage/KVR_IoDiskInterface.h"

// The sector calls through which the FAT module reaches a medium: drive is
// the volume's drive number in the drive registry. A number without a device
// answers 3 (status: not initialised and no medium; result: not ready) and
// records nothing.

KVR_DiskStatusFlags KVR_DiskStatus(uint8_t drive);
KVR_DiskStatusFlags KVR_DiskInitialize(uint8_t drive);
KVR_DiskResult KVR_DiskIoctl(uint8_t drive, uint8_t command, void* buffer);
// 4 for a count of 0, before the device is looked up.
KVR_DiskResult KVR_DiskRead(uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count);
// KVR_DiskRead of file data: what the device had to give the cache takes as
// streamed (KVR_IoDiskInterface::CachePlacement::Stream), so that a long file
// read never drives the FAT and directory sectors out.
KVR_DiskResult KVR_DiskReadData(uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count);
KVR_DiskResult KVR_DiskWrite(uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count);
// KVR_DiskWrite of file data: the cache takes it as streamed
// (KVR_IoDiskInterface::CachePlacement::Stream).
KVR_DiskResult KVR_DiskWriteData(uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count);

// The current local time as a FAT time stamp.
uint32_t KVR_GetFatTime();

// A FAT time stamp: bits 31-25 year - 1980, 24-21 month, 20-16 day, 15-11
// hour, 10-5 minute, 4-0 second / 2. Years outside 1980 to 2107 are clamped
// to the nearest end of that range (1980-01-01 00:00:00 or 2107-12-31 23:59:58).
uint32_t KVR_FatTimeOf(int year, int month, int day, int hour, int minute, int second);
