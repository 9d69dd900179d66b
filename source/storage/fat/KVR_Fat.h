#pragma once

#include <cstdint>

#include "storage/fat/KVR_FatTypes.h"

// The FAT12/16/32 file system of the devices that only move sectors.
//
// Every path may start with a volume prefix: decimal digits and a colon ("0:",
// "12:"); a bare colon or no prefix names volume 0. The volume number is the
// drive number of the sector device in the drive registry. Names are 8-bit
// code page 437 texts; long names of up to 255 characters are kept on disk in
// UTF-16.
//
// One operation per volume at a time: the module keeps no lock around a
// volume's work area. The table of work areas is shared by all volumes and is
// locked on its own.

// Registers the work area of the volume named by path (null unregisters it);
// with force 1 the volume is mounted at once, else on first use.
KVR_FatResult KVR_Fat_Mount(KVR_FatVolume* volume, const char* path, uint8_t force);
// Free clusters of the volume, and its work area.
KVR_FatResult KVR_Fat_GetFree(const char* path, uint32_t* freeClusters, KVR_FatVolume** volume);
// Formats the medium of the volume. options: KVR_FatFormat_*; clusterBytes 0
// chooses the cluster size; work is a buffer of at least 512 bytes.
KVR_FatResult KVR_Fat_Mkfs(const char* path, uint8_t options, uint32_t clusterBytes, void* work, uint32_t workBytes);

KVR_FatResult KVR_Fat_Open(KVR_FatFile* file, const char* path, uint8_t mode);
KVR_FatResult KVR_Fat_Read(KVR_FatFile* file, void* buffer, uint32_t bytes, uint32_t* read);
// A full volume stops the write early with Ok: *written tells how far it got.
KVR_FatResult KVR_Fat_Write(KVR_FatFile* file, const void* buffer, uint32_t bytes, uint32_t* written);
// Brings the file's directory entry up to date.
KVR_FatResult KVR_Fat_Sync(KVR_FatFile* file);
KVR_FatResult KVR_Fat_Close(KVR_FatFile* file);

KVR_FatResult KVR_Fat_OpenDir(KVR_FatDir* dir, const char* path);
// The next object; an empty name at the end. A null info rewinds the listing.
// "." and ".." are never listed.
KVR_FatResult KVR_Fat_ReadDir(KVR_FatDir* dir, KVR_FatFileInfo* info);
KVR_FatResult KVR_Fat_CloseDir(KVR_FatDir* dir);

// The information of an object; the start directory itself (such as the root)
// answers InvalidName.
KVR_FatResult KVR_Fat_Stat(const char* path, KVR_FatFileInfo* info);
// Removes a file or an empty directory.
KVR_FatResult KVR_Fat_Unlink(const char* path);
KVR_FatResult KVR_Fat_Mkdir(const char* path);
// Sets the current directory of the path's volume.
KVR_FatResult KVR_Fat_Chdir(const char* path);
