/*
 * Checks how a volume is named, recognised, mounted and invalidated, and how its free clusters are
 * counted. The recognition tests build a boot sector with Bpb, write it straight into the RAM disk
 * and mount, so they need no formatter; the later ones format a larger disk and work with real
 * files. Edits made directly to a sector take effect at the next mount, so most steps change the
 * medium first and then mount again. Mounting accepts a volume at sector 0 or one behind a
 * partition table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/fat/KVR_Fat.h"
#include "storage/fat/KVR_FatInternal.h"
#include "support/FatTestVolume.h"
#include "support/RamSectorDevice.h"

namespace {

using kvrfat::load32;
using kvrfat::store16;
using kvrfat::store32;

// A boot sector with a parameter block of our choosing.
struct Bpb {
  // The defaults describe a FAT16-style layout with one FAT and 512 root entries, which take 32
  // sectors. total and fatSize must be set before use, as withClusters() does.
  uint16_t bytesPerSector = 512;
  uint8_t perCluster = 1;
  uint16_t reserved = 1;
  uint8_t fats = 1;
  uint16_t rootEntries = 512;
  uint32_t total = 0;
  uint32_t fatSize = 0;
  bool fat32 = false;
  uint32_t rootCluster = 2;
  uint16_t version = 0;
  uint16_t signature = 0xAA55;

  // The smallest layout with exactly that many clusters.
  static Bpb withClusters(uint32_t clusters, bool fat32) {
    Bpb b;
    b.fat32 = fat32;
    if (fat32) {
      b.reserved = 32;
      b.rootEntries = 0;
      // The FAT has two entries more than there are clusters, because cluster numbers start at 2,
      // and its size is rounded up to whole sectors. 66000 clusters need 66002 * 4 = 264008 bytes,
      // so 516 sectors.
      b.fatSize = ((clusters + 2) * 4 + 511) / 512;
    } else {
      // Two bytes an entry is also enough for FAT12, which uses one and a half. 5000 clusters need
      // 10004 bytes, so 20 sectors.
      b.fatSize = ((clusters + 2) * 2 + 511) / 512;
    }
    // A root entry has 32 bytes, so 16 fill a sector. For 5000 clusters the sum is 1 + 20 + 32 +
    // 5000 = 5053.
    b.total = b.reserved + b.fats * b.fatSize + b.rootEntries / 16 + clusters * b.perCluster;
    return b;
  }

  void writeTo(uint8_t* s) const {
    // Clearing first matters: a 16-bit size field left at 0 tells the reader to use the 32-bit
    // field instead.
    std::memset(s, 0, 512);
    std::memcpy(s,
                "\xEB\x3C\x90"
                "KVRTEST ",
                11);
    store16(s + 11, bytesPerSector);
    s[13] = perCluster;
    store16(s + 14, reserved);
    s[16] = fats;
    store16(s + 17, rootEntries);
    // The 16-bit field holds totals up to 65535. 5053 goes there, while the 66548 sectors of a
    // 66000-cluster FAT32 volume go to offset 32.
    if (total < 0x10000) {
      store16(s + 19, uint16_t(total));
    } else {
      store32(s + 32, total);
    }
    s[21] = 0xF8;
    if (fat32) {
      store32(s + 36, fatSize);
      store16(s + 42, version);
      store32(s + 44, rootCluster);
      store16(s + 48, 1);
      std::memcpy(s + 82, "FAT32   ", 8);
    } else {
      store16(s + 22, uint16_t(fatSize));
      // This label is written for small FAT12 layouts too, so a mount that went by the text would
      // get their type wrong.
      std::memcpy(s + 54, "FAT16   ", 8);
    }
    store16(s + 510, signature);
  }
};

class FatVolumeTest : public ::testing::Test {
 protected:
  // Far smaller than the volumes described on it. That works because mounting goes by the
  // parameter block and these tests touch only the first sectors. It is declared before fat, which
  // is constructed from it.
  RamSectorDevice disk{256};
  FatTestVolume fat{disk};
};

TEST(KVR_FatVolumePrefix, NamesTheVolumeOrRefusesTheDrive) {
  struct Case {
    const char* path;
    int volume;
    const char* rest;
  };
  // Digits before the colon give the number, and none at all means volume 0. 254 is the highest
  // number; a value too large for 32 bits must be refused and not wrap to a valid one. In the last
  // case the control character ends the search, so the colon counts as part of the path.
  for (const Case& c :
       {Case{"0:/Show1", 0, "/Show1"}, Case{":/a", 0, "/a"}, Case{"12:x", 12, "x"}, Case{"254:", 254, ""},
        Case{"/no/colon", 0, "/no/colon"}, Case{"255:", -1, nullptr}, Case{"a:", -1, nullptr}, Case{"1a:", -1, nullptr},
        Case{"99999999999:", -1, nullptr}, Case{"dir\x01:x", 0, "dir\x01:x"}}) {
    const char* p = c.path;
    EXPECT_EQ(kvrfat::volumeNumber(&p), c.volume) << c.path;
    // After a refusal the position of p is left unchecked.
    if (c.rest) {
      EXPECT_STREQ(p, c.rest) << c.path;
    }
  }
  KVR_FatVolume v;
  EXPECT_EQ(KVR_Fat_Mount(&v, "255:", 0), KVR_FatResult_InvalidDrive);
  EXPECT_EQ(KVR_Fat_Mount(&v, "a:", 0), KVR_FatResult_InvalidDrive);
  KVR_FatFile f;
  // 37 is a valid number with no volume mounted on it, which is a different error from a bad
  // drive.
  EXPECT_EQ(KVR_Fat_Open(&f, "37:/x", KVR_FatMode_Read), KVR_FatResult_NotEnabled);
}

TEST_F(FatVolumeTest, ClusterCountAloneDecidesTheType) {
  struct Case {
    uint32_t clusters;
    bool fat32Layout;
    uint8_t type;
  };
  // The rows stand on both sides of each limit: 4085 clusters is the largest FAT12 volume and
  // 65525 the largest FAT16 one. The last row needs the FAT32 layout, as its root directory and
  // FAT size are stored elsewhere.
  for (const Case& c : {Case{4085, false, KVR_FatType_Fat12}, Case{4086, false, KVR_FatType_Fat16},
                        Case{65525, false, KVR_FatType_Fat16}, Case{65526, true, KVR_FatType_Fat32}}) {
    Bpb::withClusters(c.clusters, c.fat32Layout).writeTo(disk.sector(0));
    ASSERT_EQ(fat.mount(), KVR_FatResult_Ok) << c.clusters;
    EXPECT_EQ(fat.volume.fsType, c.type) << c.clusters;
    EXPECT_EQ(fat.volume.fatEntries, c.clusters + 2);
  }
}

TEST_F(FatVolumeTest, ParameterBlocksThatCannotBeTrustedAreNoFileSystem) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*spoil)(Bpb&);
  };
  const Case cases[] = {
      {"1024-byte sectors", [](Bpb& b) { b.bytesPerSector = 1024; }},
      {"three FATs", [](Bpb& b) { b.fats = 3; }},
      {"no FAT", [](Bpb& b) { b.fats = 0; }},
      {"3 sectors per cluster", [](Bpb& b) { b.perCluster = 3; }},
      {"0 sectors per cluster", [](Bpb& b) { b.perCluster = 0; }},
      {"root entries not whole sectors", [](Bpb& b) { b.rootEntries = 500; }},
      {"no reserved sector", [](Bpb& b) { b.reserved = 0; }},
      {"FAT too small for the clusters", [](Bpb& b) { b.fatSize = 1; }},
      {"total below the system area", [](Bpb& b) { b.total = 20; }},
      {"no data cluster", [](Bpb& b) { b.total = b.reserved + b.fatSize + b.rootEntries / 16; }},
      {"no signature", [](Bpb& b) { b.signature = 0x1234; }},
      {"FAT area past the total", [](Bpb& b) { b.fatSize = 0x7FFFFFFF, b.fats = 2, b.total = 0xFFFFFFFF; }},
  };
  for (const Case& c : cases) {
    // Each case spoils a fresh valid block, so no damage carries over. The total was computed
    // before the spoiling and stays: with fatSize 1 there is room for 256 entries against about
    // 5000 clusters. The layout's system area takes 53 sectors, which is why a total of 20 is too
    // small and 53 leaves no cluster.
    Bpb b = Bpb::withClusters(5000, false);
    c.spoil(b);
    b.writeTo(disk.sector(0));
    EXPECT_EQ(fat.mount(), KVR_FatResult_NoFilesystem) << c.what;
  }
  const Case fat32Cases[] = {
      {"root cluster 0", [](Bpb& b) { b.rootCluster = 0; }},
      {"root cluster past the end", [](Bpb& b) { b.rootCluster = 70000; }},
      {"unknown version", [](Bpb& b) { b.version = 1; }},
      {"a fixed root area", [](Bpb& b) { b.rootEntries = 16, b.total += 1; }},
  };
  for (const Case& c : fat32Cases) {
    // 66000 clusters are above the FAT16 limit, so these rules for FAT32 apply. Valid root
    // clusters run from 2 to 66001. The fixed root area adds one sector to the total so that the
    // cluster count stays the same.
    Bpb b = Bpb::withClusters(66000, true);
    c.spoil(b);
    b.writeTo(disk.sector(0));
    EXPECT_EQ(fat.mount(), KVR_FatResult_NoFilesystem) << c.what;
  }
}

TEST_F(FatVolumeTest, FindsTheFirstFatPartitionOfAMasterBootRecord) {
  uint8_t* mbr = disk.sector(0);
  std::memset(mbr, 0, 512);
  store16(mbr + 510, 0xAA55);
  mbr[446 + 4] = 0;  // entry 1: no partition
  // Entries are 16 bytes long from offset 446. This one has a start sector but type 0, and the
  // search must go on to the second entry.
  store32(mbr + 446 + 8, 50);
  mbr[446 + 16 + 4] = 0x06;
  store32(mbr + 446 + 16 + 8, 100);
  Bpb::withClusters(5000, false).writeTo(disk.sector(100));
  ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
  EXPECT_EQ(fat.volume.fsType, KVR_FatType_Fat16);
  EXPECT_EQ(fat.volume.volumeStart, 100u);
  // The FAT follows the single reserved sector of the volume at 100.
  EXPECT_EQ(fat.volume.fatStart, 101u);

  // A volume that would run past sector 2^32 from its partition's start.
  Bpb huge;
  huge.fat32 = true;
  huge.perCluster = 128;
  huge.reserved = 32;
  huge.rootEntries = 0;
  // 262144 sectors hold 33554432 entries, enough for the roughly 33.55 million clusters of 128
  // sectors. The FAT size is therefore valid, and only the end of the volume decides.
  huge.fatSize = 262144;
  // Counted from sector 100 this ends at 2^32 + 84, which wraps in 32 bits. Taking off 100 below
  // brings the end back to 0xFFFFFFF0, and the same layout mounts.
  huge.total = 0xFFFFFFF0;
  huge.writeTo(disk.sector(100));
  EXPECT_EQ(fat.mount(), KVR_FatResult_NoFilesystem);
  huge.total = 0xFFFFFFF0 - 100;
  huge.writeTo(disk.sector(100));
  EXPECT_EQ(fat.mount(), KVR_FatResult_Ok);

  mbr[446 + 16 + 4] = 0;  // no partition left
  EXPECT_EQ(fat.mount(), KVR_FatResult_NoFilesystem);
  std::memset(mbr, 0, 512);
  EXPECT_EQ(fat.mount(), KVR_FatResult_NoFilesystem);
}

TEST_F(FatVolumeTest, MediumStateDecidesWhetherAndHowItMounts) {
  Bpb::withClusters(5000, false).writeTo(disk.sector(0));
  disk.statusFlags = KVR_DiskStatus_NotInitialised;
  disk.initializeFails = true;
  EXPECT_EQ(fat.mount(), KVR_FatResult_NotReady);
  disk.initializeFails = false;
  // Initialising works from here on, so the mount gets as far as reading sector 0 and reports that
  // failure instead.
  disk.failingReads.insert(0);
  EXPECT_EQ(fat.mount(), KVR_FatResult_DiskError);
  disk.failingReads.clear();
  disk.statusFlags = KVR_DiskStatus_WriteProtected;
  ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);  // reading is fine
  EXPECT_EQ(KVR_Fat_Mkdir(fat.path("/d").c_str()), KVR_FatResult_WriteProtected);
  // The directory was never created, so this result shows that write protection is reported ahead
  // of a missing name.
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/d").c_str()), KVR_FatResult_WriteProtected);
}

TEST_F(FatVolumeTest, RemountOrAResetMediumInvalidatesOpenObjects) {
  // The fixture's disk is not used here, as real files need a medium large enough to format.
  RamSectorDevice big(4096);
  FatTestVolume v(big);
  ASSERT_EQ(v.format(KVR_FatFormat_Fat | KVR_FatFormat_NoTable), KVR_FatResult_Ok);
  ASSERT_EQ(v.mount(), KVR_FatResult_Ok);
  ASSERT_EQ(v.writeFile("/a.txt", "hello"), KVR_FatResult_Ok);
  KVR_FatFile file;
  ASSERT_EQ(KVR_Fat_Open(&file, v.path("/a.txt").c_str(), KVR_FatMode_Read), KVR_FatResult_Ok);
  KVR_FatDir dir;
  ASSERT_EQ(KVR_Fat_OpenDir(&dir, v.path("/").c_str()), KVR_FatResult_Ok);
  // Each mount gives the volume a new id. Objects opened under the old one are refused, even by
  // Close.
  uint16_t firstMount = v.volume.mountId;
  ASSERT_EQ(v.mount(), KVR_FatResult_Ok);
  EXPECT_NE(v.volume.mountId, firstMount);
  char buffer[8];
  uint32_t read = 0;
  EXPECT_EQ(KVR_Fat_Read(&file, buffer, 5, &read), KVR_FatResult_InvalidObject);
  KVR_FatFileInfo info;
  EXPECT_EQ(KVR_Fat_ReadDir(&dir, &info), KVR_FatResult_InvalidObject);
  EXPECT_EQ(KVR_Fat_Close(&file), KVR_FatResult_InvalidObject);

  ASSERT_EQ(KVR_Fat_Open(&file, v.path("a.txt").c_str(), KVR_FatMode_Read), KVR_FatResult_Ok);
  // A medium that reports itself uninitialised may have been changed, so the open file is refused
  // although no mount has happened yet.
  big.statusFlags = KVR_DiskStatus_NotInitialised;
  EXPECT_EQ(KVR_Fat_Read(&file, buffer, 5, &read), KVR_FatResult_InvalidObject);
  std::string text;
  EXPECT_EQ(v.readFile("a.txt", text), KVR_FatResult_Ok);  // mounted afresh on the next operation
  EXPECT_EQ(text, "hello");
  // Two explicit mounts and the automatic one in readFile(); formatting does not initialise the
  // medium.
  EXPECT_EQ(big.initializeCalls, 3u);

  // Mounting a null volume removes the registration, so later operations have nothing to mount
  // again.
  KVR_Fat_Mount(nullptr, v.prefix().c_str(), 0);
  EXPECT_EQ(v.readFile("a.txt", text), KVR_FatResult_NotEnabled);
}

TEST(KVR_FatFsInfo, FreeCountIsKeptInTheFsInfoSector) {
  RamSectorDevice disk(68000);
  FatTestVolume fat(disk);
  ASSERT_EQ(fat.format(KVR_FatFormat_Fat32 | KVR_FatFormat_NoTable, 512), KVR_FatResult_Ok);
  // Points into the live sector, so later checks see what the code under test has written.
  const uint8_t* fsinfo = disk.sector(1);
  ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
  const uint32_t clusters = fat.volume.fatEntries - 2;
  // The root directory of FAT32 occupies one cluster from the start.
  EXPECT_EQ(load32(fsinfo + 488), clusters - 1);
  EXPECT_EQ(fat.volume.freeClusters, clusters - 1);

  // 1500 bytes fill two clusters of 512 and part of a third, which with the root makes four in
  // use.
  ASSERT_EQ(fat.writeFile("/f.bin", std::string(1500, 'x')), KVR_FatResult_Ok);  // three clusters
  EXPECT_EQ(load32(fsinfo + 488), clusters - 4);
  EXPECT_EQ(load32(fsinfo + 492), fat.volume.lastCluster);

  // Without its signature the count is unknown: the first query scans the
  // FAT, and the next sync writes it back.
  store32(disk.sector(1), 0);
  ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
  EXPECT_EQ(fat.volume.freeClusters, 0xFFFFFFFFu);
  uint32_t free = 0;
  ASSERT_EQ(KVR_Fat_GetFree(fat.prefix().c_str(), &free, nullptr), KVR_FatResult_Ok);
  EXPECT_EQ(free, clusters - 4);
  // The scan fills in the count in memory only; the sector stays unsigned until a write is synced.
  EXPECT_EQ(load32(fsinfo), 0u);
  // One byte still takes a whole cluster, so the count written back is one lower.
  ASSERT_EQ(fat.writeFile("/g.bin", "y"), KVR_FatResult_Ok);
  EXPECT_EQ(load32(fsinfo), 0x41615252u);
  EXPECT_EQ(load32(fsinfo + 488), clusters - 5);

  // A count above the cluster count is no count.
  store32(disk.sector(1) + 488, clusters + 10);
  ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_GetFree(fat.prefix().c_str(), &free, nullptr), KVR_FatResult_Ok);
  EXPECT_EQ(free, clusters - 5);
}

TEST(KVR_FatGetFree, CountsTheFreeClustersOfEveryType) {
  struct Case {
    uint32_t sectors;
    uint8_t options;
    uint32_t clusterBytes;
    uint8_t type;
  };
  for (const Case& c :
       {Case{4096, KVR_FatFormat_Fat, 0, KVR_FatType_Fat12}, Case{32768, KVR_FatFormat_Fat, 0, KVR_FatType_Fat16},
        Case{68000, KVR_FatFormat_Fat32, 512, KVR_FatType_Fat32}}) {
    RamSectorDevice disk(c.sectors);
    FatTestVolume fat(disk);
    ASSERT_EQ(fat.format(c.options | KVR_FatFormat_NoTable, c.clusterBytes), KVR_FatResult_Ok);
    ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
    ASSERT_EQ(fat.volume.fsType, c.type);
    const uint32_t clusters = fat.volume.fatEntries - 2;
    // FAT12 and FAT16 keep the root directory in a fixed area outside the clusters.
    const uint32_t rootClusters = c.type == KVR_FatType_Fat32 ? 1 : 0;
    const uint32_t clusterBytes = fat.volume.sectorsPerCluster * 512u;
    // One byte more than two clusters forces a third. With the cluster of the directory below,
    // four are in use until the file is removed, then one.
    ASSERT_EQ(fat.writeFile("/a", std::string(clusterBytes * 2 + 1, 'a')), KVR_FatResult_Ok);
    ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/d").c_str()), KVR_FatResult_Ok);
    fat.volume.freeClusters = 0xFFFFFFFF;  // forget it: count by scanning
    uint32_t free = 0;
    KVR_FatVolume* work = nullptr;
    ASSERT_EQ(KVR_Fat_GetFree(fat.prefix().c_str(), &free, &work), KVR_FatResult_Ok);
    EXPECT_EQ(work, &fat.volume);
    EXPECT_EQ(free, clusters - rootClusters - 4) << int(c.type);
    ASSERT_EQ(KVR_Fat_Unlink(fat.path("/a").c_str()), KVR_FatResult_Ok);
    ASSERT_EQ(KVR_Fat_GetFree(fat.prefix().c_str(), &free, nullptr), KVR_FatResult_Ok);
    EXPECT_EQ(free, clusters - rootClusters - 1);
  }
}

}  // namespace
