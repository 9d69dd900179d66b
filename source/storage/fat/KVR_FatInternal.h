#pragma once

// Shared inner operations of the FAT module: volumes, the window, FAT
// entries and chains, names and directory entries.

#include <cstdint>

#include "storage/fat/KVR_FatTypes.h"

namespace kvrfat {

constexpr uint32_t SectorBytes = 512;
constexpr uint32_t EntryBytes = 32;
constexpr uint32_t MaxDirectoryBytes = 0x200000;  // 65536 entries
constexpr uint32_t MaxLongName = 255;
constexpr uint32_t AllOnes = 0xFFFFFFFFu;
constexpr uint32_t VolumeCount = 255;
// Cluster counts that separate the types: up to MaxFat12 is FAT12, up to
// MaxFat16 FAT16, up to MaxFat32 FAT32.
constexpr uint32_t MaxFat12 = 4085;
constexpr uint32_t MaxFat16 = 65525;
constexpr uint32_t MaxFat32 = 268435445;

// Name status bits (the byte after the 11 short-name bytes).
enum : uint8_t {
  NameLossy = 0x01,
  NameNeedsLong = 0x02,
  NameLast = 0x04,
  NameBodyLower = 0x08,
  NameExtLower = 0x10,
  NameDot = 0x20,
  NameNoLongCompare = 0x40,
  NameStartDir = 0x80,
};

// File mode bits kept inside an open file.
enum : uint8_t {
  ModeEntryChanged = 0x40,
  ModeBufferDirty = 0x80,
};

// Directory entry fields.
enum : uint32_t {
  EntryName = 0,
  EntryAttr = 11,
  EntryCase = 12,
  EntryCreatedTime = 14,
  EntryAccessDate = 18,
  EntryClusterHigh = 20,
  EntryModifiedTime = 22,
  EntryModifiedDate = 24,
  EntryClusterLow = 26,
  EntrySize = 28,
  LongOrder = 0,
  LongChecksum = 13,
  LongLastFlag = 0x40,
  DeletedMark = 0xE5,
};

inline uint16_t load16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Volumes (KVR_FatVolume.cpp).
// The volume number of a path's prefix, moving path past it; -1 when the
// prefix is malformed or names 255 or above.
int volumeNumber(const char** path);
// Marks the registered work area of a volume not mounted.
void markUnmounted(int volume);
// Finds the work area of the path's volume and mounts it when needed; mode 0
// reads, any other value says the caller will write.
KVR_FatResult findVolume(const char** path, KVR_FatVolume** volume, uint8_t mode);
KVR_FatResult syncWindow(KVR_FatVolume* fs);
KVR_FatResult moveWindow(KVR_FatVolume* fs, uint32_t sector);
KVR_FatResult syncVolume(KVR_FatVolume* fs);
// Ok when the object belongs to the volume's current mount on a ready medium.
KVR_FatResult validateObject(KVR_FatVolume* fs, uint16_t mountId);

// FAT entries and chains (KVR_FatChain.cpp).
// The first sector of a cluster, 0 for a cluster outside 2..fatEntries - 1.
uint32_t clusterToSector(const KVR_FatVolume* fs, uint32_t cluster);
// 1 for a cluster out of range, all ones on a disk error, else the entry.
uint32_t getFatEntry(KVR_FatVolume* fs, uint32_t cluster);
KVR_FatResult putFatEntry(KVR_FatVolume* fs, uint32_t cluster, uint32_t value);
// The new cluster; 0 when none is free, 1 on an internal error, all ones on
// a disk error. cluster 0 starts a new chain.
uint32_t createChain(KVR_FatVolume* fs, uint32_t cluster);
KVR_FatResult removeChain(KVR_FatVolume* fs, uint32_t cluster, uint32_t previous);
KVR_FatResult clearDirectoryCluster(KVR_FatVolume* fs, uint32_t cluster);
uint32_t loadCluster(const KVR_FatVolume* fs, const uint8_t* entry);
void storeCluster(const KVR_FatVolume* fs, uint8_t* entry, uint32_t cluster);

// Code page 437 and case (KVR_FatCodePage.cpp).
// 0 when the character has no counterpart.
char16_t cp437ToUnicode(uint8_t c);
uint8_t unicodeToCp437(char16_t c);
// Upper case of a code page 437 byte for short names.
uint8_t shortNameUpper(uint8_t c);
// The simple upper-case mapping of a character of the Basic Multilingual Plane.
char16_t unicodeUpper(char16_t c);

// Names (KVR_FatName.cpp).
KVR_FatResult createName(KVR_FatDir* dp, const char** path);
uint8_t shortNameChecksum(const uint8_t* name);
void makeNumberedName(uint8_t* dst, const uint8_t* src, const char16_t* longName, uint32_t sequence);
// Long-name entry pieces: compare with the wanted name, pick into the
// buffer, and fill an entry.
bool compareLongName(const char16_t* wanted, const uint8_t* entry);
bool pickLongName(char16_t* buffer, const uint8_t* entry);
void putLongName(const char16_t* name, uint8_t* entry, uint8_t order, uint8_t checksum);

// Directories (KVR_FatDirectory.cpp).
KVR_FatResult setEntryIndex(KVR_FatDir* dp, uint32_t offset);
KVR_FatResult nextEntry(KVR_FatDir* dp, bool stretch);
KVR_FatResult findEntry(KVR_FatDir* dp);
KVR_FatResult readEntry(KVR_FatDir* dp);
KVR_FatResult allocateEntries(KVR_FatDir* dp, uint32_t count);
KVR_FatResult registerEntry(KVR_FatDir* dp);
KVR_FatResult removeEntry(KVR_FatDir* dp);
KVR_FatResult followPath(KVR_FatDir* dp, const char* path);
// Puts the entry's own long name (when it has a valid set) into the volume's
// long-name buffer; used after a search, where the buffer holds the wanted name.
KVR_FatResult reloadLongName(KVR_FatDir* dp);
void getFileInfo(const KVR_FatDir* dp, KVR_FatFileInfo* info);

// Gives a volume a long-name buffer of its own for the time of one operation.
class LongNameScope {
 public:
  explicit LongNameScope(KVR_FatVolume* fs) : m_fs(fs) {
    m_buffer[0] = 0;
    m_fs->lfnBuffer = m_buffer;
  }
  ~LongNameScope() { m_fs->lfnBuffer = nullptr; }
  LongNameScope(const LongNameScope&) = delete;
  LongNameScope& operator=(const LongNameScope&) = delete;

 private:
  KVR_FatVolume* m_fs;
  char16_t m_buffer[MaxLongName + 1];
};

}  // namespace kvrfat
