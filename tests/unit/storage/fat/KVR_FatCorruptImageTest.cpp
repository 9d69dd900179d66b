// Damaged or hostile volumes: every value read from the medium is checked,
// so they give errors, never an endless walk or an access out of bounds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/fat/KVR_Fat.h"
#include "storage/fat/KVR_FatInternal.h"
#include "support/FatTestVolume.h"
#include "support/RamSectorDevice.h"

namespace {

using namespace kvrfat;

// Gives each test a fresh volume and two ways to damage it: setFat goes through the module and is
// seen at once, while rootEntry points straight into the stored image and needs a remount.
class FatCorruptImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fat.format(KVR_FatFormat_Fat | KVR_FatFormat_NoTable), KVR_FatResult_Ok);
    ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
    clusterBytes = fat.volume.sectorsPerCluster * 512u;
  }
  // Opens the file just to learn its first cluster. The field is read after the close, so this
  // relies on closing leaving it in place.
  uint32_t startCluster(const std::string& name) {
    KVR_FatFile file;
    EXPECT_EQ(KVR_Fat_Open(&file, fat.path(name).c_str(), KVR_FatMode_Read), KVR_FatResult_Ok);
    KVR_Fat_Close(&file);
    return file.startCluster;
  }
  uint32_t dirCluster(const std::string& name) {
    KVR_FatDir dir;
    EXPECT_EQ(KVR_Fat_OpenDir(&dir, fat.path(name).c_str()), KVR_FatResult_Ok);
    KVR_Fat_CloseDir(&dir);
    return dir.startCluster;
  }
  // Changes a FAT entry on disk.
  void setFat(uint32_t cluster, uint32_t value) {
    // The change goes through the module's own sector window, which is then flushed, so the medium
    // and the mounted volume agree and no remount is needed.
    ASSERT_EQ(putFatEntry(&fat.volume, cluster, value), KVR_FatResult_Ok);
    ASSERT_EQ(syncWindow(&fat.volume), KVR_FatResult_Ok);
  }
  // The root directory entry at index, as stored.
  uint8_t* rootEntry(int index) { return disk.sector(fat.volume.rootStart) + 32 * index; }
  void remount() {
    disk.clearCache();
    ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
  }
  KVR_FatResult readAll(const std::string& name) {
    std::string data;
    return fat.readFile(name, data);
  }

  // Declared before fat, which is built on it: members are constructed in this order and destroyed
  // in reverse.
  RamSectorDevice disk{4096};
  FatTestVolume fat{disk};
  uint32_t clusterBytes = 0;
};

TEST_F(FatCorruptImageTest, ADirectoryChainThatLoopsEndsAtTheDirectoryLimit) {
  ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/d").c_str()), KVR_FatResult_Ok);
  // A name like F0 takes a single short entry, so the files fill the cluster exactly. With
  // 2048-byte clusters, 64 entries less two would be 62 files.
  const uint32_t perCluster = clusterBytes / 32 - 2;  // "." and ".." take two
  for (uint32_t i = 0; i < perCluster; ++i) {
    ASSERT_EQ(fat.writeFile("/d/F" + std::to_string(i), ""), KVR_FatResult_Ok);
  }
  const uint32_t cluster = dirCluster("/d");
  setFat(cluster, cluster);  // the full cluster follows itself
  std::vector<std::string> names = fat.names("/d");
  // No entry in the looping cluster marks the end, so the listing goes round until the limit of
  // 65536 entries stops it.
  EXPECT_LE(names.size(), 65536u);
  EXPECT_GE(names.size(), perCluster);
  EXPECT_EQ(fat.writeFile("/d/new", ""), KVR_FatResult_Denied);  // no free entry within the limit
  EXPECT_EQ(readAll("/d/missing"), KVR_FatResult_NoFile);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/d").c_str()), KVR_FatResult_Denied);
}

TEST_F(FatCorruptImageTest, AFileChainThatLoopsIsReadWithinItsSizeAndRemoved) {
  ASSERT_EQ(fat.writeFile("/loop.bin", std::string(5 * clusterBytes, 'l')), KVR_FatResult_Ok);
  const uint32_t first = startCluster("/loop.bin");
  // The third cluster leads back to the first, so the five clusters read are 0, 1, 2, 0, 1 of the
  // chain, and it is the file size that ends the read.
  setFat(first + 2, first);
  std::string data;
  ASSERT_EQ(fat.readFile("/loop.bin", data), KVR_FatResult_Ok);
  EXPECT_EQ(data.size(), 5u * clusterBytes);
  EXPECT_EQ(fat.writeFile("/loop.bin", "x", KVR_FatMode_Write | KVR_FatMode_OpenAppend), KVR_FatResult_Ok);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/loop.bin").c_str()), KVR_FatResult_Ok);
}

TEST_F(FatCorruptImageTest, AChainShorterThanTheFileIsAnInternalError) {
  for (uint32_t bad : {0xFFFu, 0u, 1u, 0xFF5u}) {  // end of chain, free, reserved, past the last cluster
    SCOPED_TRACE(bad);
    ASSERT_EQ(fat.writeFile("/short.bin", std::string(3 * clusterBytes, 's')), KVR_FatResult_Ok);
    const uint32_t first = startCluster("/short.bin");
    setFat(first, bad);
    KVR_FatFile file;
    ASSERT_EQ(KVR_Fat_Open(&file, fat.path("/short.bin").c_str(), KVR_FatMode_Read), KVR_FatResult_Ok);
    std::string data(3 * clusterBytes, '\0');
    uint32_t read = 0;
    // The first cluster comes from the directory entry and is good. The damaged link matters when
    // the second is wanted, hence an error together with a count of one cluster.
    EXPECT_EQ(KVR_Fat_Read(&file, data.data(), uint32_t(data.size()), &read), KVR_FatResult_InternalError);
    EXPECT_EQ(read, clusterBytes);
    EXPECT_EQ(KVR_Fat_Read(&file, data.data(), 1, &read), KVR_FatResult_InternalError);  // latched
    KVR_Fat_Close(&file);
    EXPECT_EQ(fat.writeFile("/short.bin", "x", KVR_FatMode_Write | KVR_FatMode_OpenAppend),
              KVR_FatResult_InternalError);
    // An end mark makes the chain valid again, one cluster long, so that the file can be removed
    // and the next value starts with a new one.
    setFat(first, 0xFFF);
    ASSERT_EQ(KVR_Fat_Unlink(fat.path("/short.bin").c_str()), KVR_FatResult_Ok);
  }
}

TEST_F(FatCorruptImageTest, EntriesPointingOutsideTheVolumeAreRefused) {
  ASSERT_EQ(fat.writeFile("/file.bin", std::string(100, 'f')), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/dir").c_str()), KVR_FatResult_Ok);
  ASSERT_EQ(fat.writeFile("/dir/inner", "i"), KVR_FatResult_Ok);
  // Bytes 26 and 27 of an entry hold the low half of its start cluster. 0xFF0 lies past the last
  // cluster here, and 1 is below 2, the lowest number of a data cluster.
  store16(rootEntry(0) + 26, 0xFF0);  // file.bin
  store16(rootEntry(1) + 26, 1);      // dir
  remount();
  EXPECT_EQ(readAll("/file.bin"), KVR_FatResult_InternalError);
  // The default mode truncates an existing file, which means freeing a chain that starts outside
  // the volume.
  EXPECT_EQ(fat.writeFile("/file.bin", "new"), KVR_FatResult_InternalError);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/file.bin").c_str()), KVR_FatResult_InternalError);
  KVR_FatDir dir;
  EXPECT_EQ(KVR_Fat_OpenDir(&dir, fat.path("/dir").c_str()), KVR_FatResult_InternalError);
  EXPECT_EQ(readAll("/dir/inner"), KVR_FatResult_InternalError);
  EXPECT_EQ(KVR_Fat_Chdir(fat.path("/dir").c_str()), KVR_FatResult_Ok);  // names a cluster, reads nothing
  EXPECT_EQ(readAll("inner"), KVR_FatResult_InternalError);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/dir").c_str()), KVR_FatResult_InternalError);
  // A file with a size but no cluster.
  store16(rootEntry(0) + 26, 0);
  remount();
  EXPECT_EQ(readAll("/file.bin"), KVR_FatResult_InternalError);
}

TEST_F(FatCorruptImageTest, BrokenLongNameSetsFallBackToTheShortName) {
  // Each spoil changes one byte of the entry stored first. The name has 14 characters and an entry
  // holds 13, so the set takes two entries, and the one stored first is the last part, with order
  // byte 0x42. The value 0x55 is the last-entry flag 0x40 plus order 21.
  struct Case {
    const char* what;
    void (*spoil)(uint8_t* lfn);
  };
  const Case cases[] = {
      {"order 0", [](uint8_t* lfn) { lfn[0] = 0x40; }},
      {"order past 20 entries", [](uint8_t* lfn) { lfn[0] = 0x55; }},
      {"wrong checksum", [](uint8_t* lfn) { lfn[13] ^= 1; }},
      {"units after the end", [](uint8_t* lfn) { lfn[30] = 'x'; }},
      {"a cluster number", [](uint8_t* lfn) { lfn[26] = 1; }},
      {"no last-entry flag", [](uint8_t* lfn) { lfn[0] = 0x01; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(fat.writeFile("/Mixed Name.txt", "m"), KVR_FatResult_Ok);
    ASSERT_EQ(rootEntry(0)[11], KVR_FatAttr_LongName);
    c.spoil(rootEntry(0));
    remount();
    EXPECT_EQ(fat.names("/"), (std::vector<std::string>{"MIXEDN~1.TXT"}));
    EXPECT_EQ(readAll("/Mixed Name.txt"), KVR_FatResult_NoFile);
    EXPECT_EQ(readAll("/MIXEDN~1.TXT"), KVR_FatResult_Ok);
    ASSERT_EQ(KVR_Fat_Unlink(fat.path("/MIXEDN~1.TXT").c_str()), KVR_FatResult_Ok);
    EXPECT_TRUE(fat.names("/").empty());
  }
}

TEST_F(FatCorruptImageTest, LongNameEntriesOutOfOrderFormNoName) {
  const std::string name = "a name that takes two long entries.txt";
  ASSERT_EQ(fat.writeFile("/" + name, "n"), KVR_FatResult_Ok);
  // Three long-name entries, 3|last, 2, 1: swap the first two.
  std::vector<uint8_t> second(rootEntry(1), rootEntry(1) + 32);
  // The name's 38 characters need three entries of 13. Entry 1 is saved above because this copy
  // overwrites it; the stored order becomes 2, 3|last, 1.
  std::copy(rootEntry(0), rootEntry(0) + 32, rootEntry(1));
  std::copy(second.begin(), second.end(), rootEntry(0));
  remount();
  std::vector<std::string> names = fat.names("/");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0], name);
  EXPECT_EQ(readAll("/" + name), KVR_FatResult_NoFile);
}

}  // namespace
