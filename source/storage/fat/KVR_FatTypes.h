#pragma once

#include <cstdint>

// Result of every FAT operation. The host sees a failure as error 122 + result.
using KVR_FatResult = uint32_t;
enum : KVR_FatResult {
  KVR_FatResult_Ok = 0,
  KVR_FatResult_DiskError = 1,          // a sector call failed
  KVR_FatResult_InternalError = 2,      // a FAT chain or directory offset is inconsistent
  KVR_FatResult_NotReady = 3,           // the medium stays not initialised
  KVR_FatResult_NoFile = 4,             // no such file (or end of a directory)
  KVR_FatResult_NoPath = 5,             // no such directory on the path
  KVR_FatResult_InvalidName = 6,        // the path or name breaks the naming rules
  KVR_FatResult_Denied = 7,             // directory full, not empty, read-only, no free cluster...
  KVR_FatResult_Exist = 8,              // the object already exists
  KVR_FatResult_InvalidObject = 9,      // the object is closed or belongs to an earlier mount
  KVR_FatResult_WriteProtected = 10,    // the medium is write-protected
  KVR_FatResult_InvalidDrive = 11,      // the volume prefix is malformed or 255 or above
  KVR_FatResult_NotEnabled = 12,        // no work area is registered for the volume
  KVR_FatResult_NoFilesystem = 13,      // no valid FAT volume on the medium
  KVR_FatResult_MkfsAborted = 14,       // the format cannot be laid out with these parameters
  KVR_FatResult_Timeout = 15,           // not produced
  KVR_FatResult_Locked = 16,            // not produced
  KVR_FatResult_NotEnoughCore = 17,     // not produced
  KVR_FatResult_TooManyOpenFiles = 18,  // not produced
  KVR_FatResult_InvalidParameter = 19,  // a format parameter is out of range
};

// Volume types.
enum : uint8_t {
  KVR_FatType_None = 0,
  KVR_FatType_Fat12 = 1,
  KVR_FatType_Fat16 = 2,
  KVR_FatType_Fat32 = 3,
};

// Open modes.
enum : uint8_t {
  KVR_FatMode_Read = 0x01,
  KVR_FatMode_Write = 0x02,
  KVR_FatMode_CreateNew = 0x04,
  KVR_FatMode_CreateAlways = 0x08,
  KVR_FatMode_OpenAlways = 0x10,
  KVR_FatMode_OpenAppend = 0x30,  // open always, then move to the end
};

// Format options.
enum : uint8_t {
  KVR_FatFormat_Fat = 0x01,      // FAT12/16 allowed
  KVR_FatFormat_Fat32 = 0x02,    // FAT32 allowed
  KVR_FatFormat_NoTable = 0x08,  // sector 0 is the boot sector, no partition table
};

// Entry attributes.
enum : uint8_t {
  KVR_FatAttr_ReadOnly = 0x01,
  KVR_FatAttr_Hidden = 0x02,
  KVR_FatAttr_System = 0x04,
  KVR_FatAttr_VolumeLabel = 0x08,
  KVR_FatAttr_Directory = 0x10,
  KVR_FatAttr_Archive = 0x20,
  KVR_FatAttr_LongName = 0x0F,
};

// The work area of one volume, owned by whoever registers it with
// KVR_Fat_Mount. Operations on one volume must not run at the same time.
struct KVR_FatVolume {
  uint8_t fsType = KVR_FatType_None;
  uint8_t drive = 0;        // the volume number, handed to the sector calls
  uint8_t fatCount = 0;     // 1 or 2
  uint8_t windowDirty = 0;  // the window holds changes not yet written
  uint8_t fsinfoFlags = 0;  // 0x80: no FSInfo to keep; 0x01: free count or hint changed
  uint16_t mountId = 0;
  uint16_t rootEntries = 0;  // FAT12/16 only
  uint16_t sectorsPerCluster = 0;
  char16_t* lfnBuffer = nullptr;        // set by each operation to a buffer of its own while it runs
  uint32_t lastCluster = 0xFFFFFFFFu;   // allocation hint
  uint32_t freeClusters = 0xFFFFFFFFu;  // all ones when unknown
  uint32_t currentDir = 0;              // start cluster, 0 for the root
  uint32_t fatEntries = 0;              // clusters + 2
  uint32_t sectorsPerFat = 0;
  uint32_t volumeStart = 0;
  uint32_t fatStart = 0;
  uint32_t rootStart = 0;  // a sector on FAT12/16, a cluster on FAT32
  uint32_t dataStart = 0;
  uint32_t windowSector = 0xFFFFFFFFu;  // all ones for none
  uint8_t window[512] = {};
};

// A directory object, also the search state of the operations.
struct KVR_FatDir {
  KVR_FatVolume* volume = nullptr;
  uint16_t mountId = 0;
  uint8_t attribute = 0;
  uint8_t chainStatus = 0;
  uint32_t startCluster = 0;  // 0: the root
  uint32_t size = 0;
  uint32_t index = 0;  // offset of the current entry in bytes
  uint32_t cluster = 0;
  uint32_t sector = 0;               // 0: end of the directory
  uint8_t* entry = nullptr;          // the current entry in the volume's window
  uint8_t shortName[12] = {};        // 11 name bytes, then the name status
  uint32_t lfnOffset = 0xFFFFFFFFu;  // first entry of the current long-name set
  const char* pattern = nullptr;
};

// An open file.
struct KVR_FatFile {
  KVR_FatVolume* volume = nullptr;  // null while closed
  uint16_t mountId = 0;
  uint8_t attribute = 0;
  uint8_t chainStatus = 0;
  uint32_t startCluster = 0;  // 0: no cluster yet
  uint32_t size = 0;
  uint8_t mode = 0;
  uint8_t error = 0;  // latched: 1 after a disk error, 2 after an internal error
  uint32_t position = 0;
  uint32_t cluster = 0;
  uint32_t bufferSector = 0;  // 0: none
  uint32_t entrySector = 0;
  uint8_t* entry = nullptr;
  uint8_t buffer[512] = {};
};

// The information of one object. Names are code page 437.
struct KVR_FatFileInfo {
  uint32_t size = 0;
  uint16_t date = 0;  // of the last modification
  uint16_t time = 0;
  uint8_t attribute = 0;
  char shortName[13] = {};  // body, '.', extension
  char name[256] = {};
};
