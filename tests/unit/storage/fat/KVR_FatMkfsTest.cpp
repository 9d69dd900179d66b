/*
 * Formats simulated media, mounts the result and compares the volume and the raw sectors with
 * expected values. Settings go to the test device or to the format call, then format() has to run
 * before mount(), because the layout is read from the mounted volume and not from the formatter.
 * The refusal test calls KVR_Fat_Mkfs directly to control the work buffer, and the last test
 * checks what happens to a file handle that was open when the medium was formatted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "storage/fat/KVR_Fat.h"
#include "storage/fat/KVR_FatInternal.h"
#include "support/FatTestVolume.h"
#include "support/RamSectorDevice.h"
#include "support/SparseSectorDevice.h"

namespace {

using kvrfat::load16;
using kvrfat::load32;

// With 512-byte sectors, 2048 of them make one mebibyte, so 64 * MiB is 131072 sectors and not a
// byte count.
constexpr uint32_t MiB = 2048;  // sectors

TEST(KVR_FatMkfs, ChoosesTypeClusterSizeAndLayout) {
  struct Case {
    const char* name;
    uint32_t sectors;
    uint8_t options;
    uint32_t clusterBytes;
    KVR_FatResult result;
    uint8_t type;
    uint32_t perCluster;
  };
  // A clusterBytes of 0 leaves the size to the formatter. In a refused row the last two values are
  // not compared. 512-byte clusters on 64 MiB give about 131000 clusters, more than FAT16 can
  // number, so that row needs FAT32 to be allowed. 131072 and 32 << 20 bytes are 256 and 65536
  // sectors per cluster: their low 8 or 16 bits are zero, so a narrowing store would turn them
  // into 0.
  const Case cases[] = {
      {"32 MiB, FAT32 only: too few clusters", 32 * MiB, KVR_FatFormat_Fat32, 0, KVR_FatResult_MkfsAborted, 0, 0},
      {"4 GiB, FAT32 only", 0xFFFFFFFF / 512 * 1 + 1, KVR_FatFormat_Fat32, 0, KVR_FatResult_Ok, KVR_FatType_Fat32, 64},
      {"64 MiB FAT32", 64 * MiB, KVR_FatFormat_Fat32, 0, KVR_FatResult_Ok, KVR_FatType_Fat32, 1},
      {"300 MiB FAT32", 300 * MiB, KVR_FatFormat_Fat32, 0, KVR_FatResult_Ok, KVR_FatType_Fat32, 8},
      {"1 MiB FAT12", 1 * MiB, KVR_FatFormat_Fat, 0, KVR_FatResult_Ok, KVR_FatType_Fat12, 1},
      {"16 MiB FAT16", 16 * MiB, KVR_FatFormat_Fat, 0, KVR_FatResult_Ok, KVR_FatType_Fat16, 4},
      {"any type on 1 GiB", 1024 * MiB, KVR_FatFormat_Fat | KVR_FatFormat_Fat32, 0, KVR_FatResult_Ok, KVR_FatType_Fat16,
       32},
      {"fixed 4 KiB on 8 MiB", 8 * MiB, KVR_FatFormat_Fat, 4096, KVR_FatResult_Ok, KVR_FatType_Fat12, 8},
      {"fixed 4 KiB on 16 MiB: too many for FAT12, too few for FAT16", 16 * MiB, KVR_FatFormat_Fat, 4096,
       KVR_FatResult_MkfsAborted, 0, 0},
      {"fixed 512 B on 64 MiB FAT16 only", 64 * MiB, KVR_FatFormat_Fat, 512, KVR_FatResult_MkfsAborted, 0, 0},
      {"fixed 512 B on 64 MiB, FAT32 allowed", 64 * MiB, KVR_FatFormat_Fat | KVR_FatFormat_Fat32, 512, KVR_FatResult_Ok,
       KVR_FatType_Fat32, 1},
      {"cluster not a power of two", 16 * MiB, KVR_FatFormat_Fat, 1000, KVR_FatResult_InvalidParameter, 0, 0},
      {"cluster below a sector", 16 * MiB, KVR_FatFormat_Fat, 256, KVR_FatResult_InvalidParameter, 0, 0},
      {"cluster of 256 sectors", 64 * MiB, KVR_FatFormat_Fat, 131072, KVR_FatResult_InvalidParameter, 0, 0},
      {"cluster of 32 MiB", 64 * MiB, KVR_FatFormat_Fat, 32 << 20, KVR_FatResult_InvalidParameter, 0, 0},
      {"no type allowed", 16 * MiB, 0, 0, KVR_FatResult_InvalidParameter, 0, 0},
      {"medium of 100 sectors", 100, KVR_FatFormat_Fat | KVR_FatFormat_NoTable, 0, KVR_FatResult_MkfsAborted, 0, 0},
      {"partitioned medium of 150 sectors", 150, KVR_FatFormat_Fat, 0, KVR_FatResult_MkfsAborted, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SparseSectorDevice disk(c.sectors);
    FatTestVolume fat(disk);
    // A failed ASSERT leaves the whole test, so later rows do not run. The trace above adds the
    // row's name to the message.
    ASSERT_EQ(fat.format(c.options, c.clusterBytes), c.result);
    if (c.result != KVR_FatResult_Ok) continue;
    ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
    EXPECT_EQ(fat.volume.fsType, c.type);
    EXPECT_EQ(fat.volume.sectorsPerCluster, c.perCluster);
    EXPECT_EQ(fat.volume.fatCount, 1);
    const uint32_t start = (c.options & KVR_FatFormat_NoTable) ? 0 : 63;
    EXPECT_EQ(fat.volume.volumeStart, start);
    if (start) {
      const uint8_t* entry = disk.sector(0) + 446;
      // The order of these assignments matters, as a later one overrides an earlier one. 16 MiB
      // leaves 32705 sectors and keeps 0x04; 1 GiB passes 65536 and becomes 0x06; 64 MiB of FAT32
      // gets 0x06 first and ends as 0x0C.
      uint8_t wanted = c.type == KVR_FatType_Fat12 ? 0x01 : 0x04;
      if (c.sectors - 63 >= 0x10000) wanted = 0x06;
      if (c.type == KVR_FatType_Fat32) wanted = 0x0C;
      EXPECT_EQ(entry[4], wanted);
      EXPECT_EQ(load32(entry + 8), 63u);
      EXPECT_EQ(load32(entry + 12), c.sectors - 63);
      EXPECT_EQ(load16(disk.sector(0) + 510), 0xAA55);
    }
  }
}

TEST(KVR_FatMkfs, AlignsTheDataAreaToTheEraseBlock) {
  for (uint8_t options : {uint8_t(KVR_FatFormat_Fat), uint8_t(KVR_FatFormat_Fat32)}) {
    // FAT32 needs the larger medium, since too small a one is refused for having too few clusters.
    SparseSectorDevice disk(options == KVR_FatFormat_Fat32 ? 128 * MiB : 16 * MiB);
    FatTestVolume fat(disk);
    // Formats the same disk again for each erase block size and reads the data start from the new
    // mount. It uses EXPECT because ASSERT returns without a value, which a lambda returning a
    // number cannot do.
    auto dataStart = [&](uint32_t eraseBlock) {
      disk.eraseBlock = eraseBlock;
      EXPECT_EQ(fat.format(options), KVR_FatResult_Ok);
      EXPECT_EQ(fat.mount(), KVR_FatResult_Ok);
      return fat.volume.dataStart;
    };
    const uint32_t unaligned = dataStart(1);
    // If the plain layout were already a multiple of 4096, the check below would pass without any
    // alignment being done.
    ASSERT_NE(unaligned % 4096, 0u);
    const uint32_t aligned = dataStart(4096);
    EXPECT_EQ(aligned % 4096, 0u);
    EXPECT_GT(aligned, unaligned);
    // A size that is 0, too large or no power of two counts as 1.
    for (uint32_t odd : {0u, 96u, 65536u}) EXPECT_EQ(dataStart(odd), unaligned) << odd;
  }
}

TEST(KVR_FatMkfs, RefusesAMediumThatCannotBeFormatted) {
  RamSectorDevice disk(4096);
  FatTestVolume fat(disk);
  std::vector<uint8_t> work(512);
  const char* path = fat.prefix().c_str();
  EXPECT_EQ(KVR_Fat_Mkfs("300:", KVR_FatFormat_Fat, 0, work.data(), 512), KVR_FatResult_InvalidDrive);
  // One byte less than a sector is too small a work buffer.
  EXPECT_EQ(KVR_Fat_Mkfs(path, KVR_FatFormat_Fat, 0, work.data(), 511), KVR_FatResult_MkfsAborted);
  EXPECT_EQ(KVR_Fat_Mkfs(path, KVR_FatFormat_Fat, 0, nullptr, 512), KVR_FatResult_InvalidParameter);
  disk.statusFlags = KVR_DiskStatus_WriteProtected;
  EXPECT_EQ(KVR_Fat_Mkfs(path, KVR_FatFormat_Fat, 0, work.data(), 512), KVR_FatResult_WriteProtected);
  disk.statusFlags = KVR_DiskStatus_NotInitialised;
  EXPECT_EQ(KVR_Fat_Mkfs(path, KVR_FatFormat_Fat, 0, work.data(), 512), KVR_FatResult_NotReady);
  EXPECT_EQ(disk.initializeCalls, 0u);  // formatting asks the status only
  disk.statusFlags = 0;
  disk.sectorCountFails = true;
  EXPECT_EQ(KVR_Fat_Mkfs(path, KVR_FatFormat_Fat, 0, work.data(), 512), KVR_FatResult_DiskError);
  disk.sectorCountFails = false;
  // Sector 63 is where the partition starts, so this fails a write inside the new volume.
  disk.failingWrites.insert(63);
  EXPECT_EQ(KVR_Fat_Mkfs(path, KVR_FatFormat_Fat, 0, work.data(), 512), KVR_FatResult_DiskError);
  // Assigning replaces the set: sector 63 can be written again, and now the partition table in
  // sector 0 fails.
  disk.failingWrites = {0};
  EXPECT_EQ(KVR_Fat_Mkfs(path, KVR_FatFormat_Fat, 0, work.data(), 512), KVR_FatResult_DiskError);
  disk.failingWrites.clear();
  // With writes working again, a failed flush alone must still make the format fail.
  disk.syncFails = true;
  EXPECT_EQ(KVR_Fat_Mkfs(path, KVR_FatFormat_Fat, 0, work.data(), 512), KVR_FatResult_DiskError);
}

TEST(KVR_FatMkfs, FormattingUnmountsTheVolumeAndEmptiesIt) {
  RamSectorDevice disk(4096);
  FatTestVolume fat(disk);
  ASSERT_EQ(fat.format(KVR_FatFormat_Fat), KVR_FatResult_Ok);
  ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
  ASSERT_EQ(fat.writeFile("/old.txt", "old"), KVR_FatResult_Ok);
  KVR_FatFile file;
  ASSERT_EQ(KVR_Fat_Open(&file, fat.path("/old.txt").c_str(), KVR_FatMode_Read), KVR_FatResult_Ok);
  // The file is still open here, so its handle now refers to a volume that no longer exists.
  ASSERT_EQ(fat.format(KVR_FatFormat_Fat), KVR_FatResult_Ok);
  EXPECT_EQ(fat.volume.fsType, KVR_FatType_None);
  char c;
  uint32_t read;
  EXPECT_EQ(KVR_Fat_Read(&file, &c, 1, &read), KVR_FatResult_InvalidObject);
  EXPECT_TRUE(fat.names("/").empty());  // mounted again by the listing
  EXPECT_EQ(fat.volume.fsType, KVR_FatType_Fat12);
}

}  // namespace
