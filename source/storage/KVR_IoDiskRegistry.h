#pragma once

#include <cstdint>

class KVR_IoDiskInterface;

// The process-wide drive registry: drive number to sector device, not owned.
// Every function holds the registry's lock for its whole run.

// Drive numbers the FAT module can address: 0 to 254.
constexpr uint32_t KVR_IoDiskRegistry_DriveCount = 255;

// The device registered under drive, or null.
KVR_IoDiskInterface* KVR_IoDiskRegistry_find(uint32_t drive);
// The device's number: the one it already holds, else the lowest free number
// from 0. 0xFFFFFFFF, with error 133 recorded, when every number is taken or
// the device is null.
uint32_t KVR_IoDiskRegistry_register(KVR_IoDiskInterface* disk);
// True when an entry was removed.
bool KVR_IoDiskRegistry_unregister(uint32_t drive);
// Removes the entry of the device's own drive number when it maps to it.
void KVR_IoDiskRegistry_unregisterDisk(KVR_IoDiskInterface* disk);
