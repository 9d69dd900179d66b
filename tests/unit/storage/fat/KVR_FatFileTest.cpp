/*
 * Tests opening, reading, writing, naming, listing and removal against volumes on a RAM device.
 * One fixture repeats its tests on FAT12, FAT16 and FAT32, another keeps to a small volume, and a
 * third builds on the first and leaves the volume full of holes. The fragmented tests compare the
 * outcome with the FAT as read straight from the image, so the module is not checked against
 * itself alone. Sector faults are planted in the device, and the cache is emptied before a read
 * that has to meet one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "storage/fat/KVR_Fat.h"
#include "support/FatTestVolume.h"
#include "support/RamSectorDevice.h"

namespace {

// Gives data that depends on the position as well as the seed. The i * 131 term repeats every 256
// bytes and alone would make all sectors equal; i / 509 shifts it, so with seed 0 the bytes at 0
// and 512 are 0 and 1. A sector taken from its neighbour's place therefore shows in a comparison.
std::string bytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char((i * 131 + seed * 7 + i / 509) & 0xFF);
  return out;
}

// A clusterBytes of 0 leaves the cluster size to the formatter. The type is what the mounted
// volume must then turn out to be, which SetUp asserts.
struct VolumeKind {
  const char* name;
  uint32_t sectors;
  uint8_t options;
  uint32_t clusterBytes;
  uint8_t type;
};

// Test names then carry the kind, not the bytes of the record.
void PrintTo(const VolumeKind& kind, std::ostream* out) {
  *out << kind.name;
}

// FAT32 needs more than 65000 clusters, which 68000 sectors can give only with one sector per
// cluster; two per cluster would leave at most 34000.
const VolumeKind Kinds[] = {
    {"Fat12", 4096, KVR_FatFormat_Fat, 0, KVR_FatType_Fat12},
    {"Fat16", 32768, KVR_FatFormat_Fat, 0, KVR_FatType_Fat16},
    {"Fat32", 68000, KVR_FatFormat_Fat32, 512, KVR_FatType_Fat32},
};

class FatFilesOnEveryType : public ::testing::TestWithParam<VolumeKind> {
 protected:
  void SetUp() override {
    // The size comes from the parameter, so device and volume are made here and not as plain
    // members. Whoever calls SetUp again within a test must drop fat first and then disk, because
    // fat refers to the device.
    disk = std::make_unique<RamSectorDevice>(GetParam().sectors);
    fat = std::make_unique<FatTestVolume>(*disk);
    ASSERT_EQ(fat->format(GetParam().options | KVR_FatFormat_NoTable, GetParam().clusterBytes), KVR_FatResult_Ok);
    ASSERT_EQ(fat->mount(), KVR_FatResult_Ok);
    ASSERT_EQ(fat->volume.fsType, GetParam().type);
    clusterBytes = fat->volume.sectorsPerCluster * 512u;
  }
  uint32_t freeClusters() {
    uint32_t free = 0;
    EXPECT_EQ(KVR_Fat_GetFree(fat->prefix().c_str(), &free, nullptr), KVR_FatResult_Ok);
    return free;
  }

  std::unique_ptr<RamSectorDevice> disk;
  std::unique_ptr<FatTestVolume> fat;
  uint32_t clusterBytes = 0;
};

TEST_P(FatFilesOnEveryType, FilesReadBackAsWrittenAtEverySizeAndPieceBoundary) {
  // The sizes sit on and beside sector and cluster borders. With 512-byte clusters some of them
  // repeat, which is harmless because the files are numbered, f0 to f8.
  const size_t sizes[] = {
      0, 1, 511, 512, 513, clusterBytes - 1u, clusterBytes, clusterBytes + 1u, 3u * clusterBytes + 7u};
  int n = 0;
  for (size_t size : sizes) {
    const std::string name = "/f" + std::to_string(n++) + ".bin";
    const std::string data = bytes(size, unsigned(size));
    // Pieces of odd lengths mix buffered parts with whole sectors.
    KVR_FatFile file;
    ASSERT_EQ(KVR_Fat_Open(&file, fat->path(name).c_str(), KVR_FatMode_Write | KVR_FatMode_CreateNew),
              KVR_FatResult_Ok);
    // The offset moves by the old piece before the next length is worked out: 300, 901, 1004, 1313
    // and so on. Size 0 makes no write call, and min cuts the last piece to what is left.
    for (size_t at = 0, piece = 300; at < size; at += piece, piece = piece * 3 % 1700 + 1) {
      uint32_t chunk = uint32_t(std::min(piece, size - at)), written = 0;
      ASSERT_EQ(KVR_Fat_Write(&file, data.data() + at, chunk, &written), KVR_FatResult_Ok);
      ASSERT_EQ(written, chunk);
    }
    ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);

    ASSERT_EQ(KVR_Fat_Open(&file, fat->path(name).c_str(), KVR_FatMode_Read), KVR_FatResult_Ok);
    ASSERT_EQ(file.size, size);
    std::string back;
    char piece[700];
    // The count starts at 1 just to enter the loop; a successful read of 0 bytes is the sign of
    // the end of the file.
    for (uint32_t read = 1; read > 0;) {
      ASSERT_EQ(KVR_Fat_Read(&file, piece, sizeof piece, &read), KVR_FatResult_Ok);
      back.append(piece, read);
    }
    EXPECT_EQ(back, data) << name;
    ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);
  }
  // Everything survives a remount, the sector cache aside.
  disk->clearCache();
  ASSERT_EQ(fat->mount(), KVR_FatResult_Ok);
  std::string back;
  ASSERT_EQ(fat->readFile("/f8.bin", back), KVR_FatResult_Ok);
  EXPECT_EQ(back, bytes(sizes[8], unsigned(sizes[8])));
}

TEST_P(FatFilesOnEveryType, AppendOverwriteAndRemoveKeepTheSpaceAccountsRight) {
  const uint32_t before = freeClusters();
  // The clusters in use go 2, 3, 1, 0: one cluster and 100 bytes need two, another cluster's worth
  // makes three, truncating to five bytes leaves one, and removal none.
  const std::string first = bytes(clusterBytes + 100, 1);
  ASSERT_EQ(fat->writeFile("/log.txt", first), KVR_FatResult_Ok);
  EXPECT_EQ(freeClusters(), before - 2);
  const std::string more = bytes(clusterBytes, 2);
  ASSERT_EQ(fat->writeFile("/log.txt", more, KVR_FatMode_Write | KVR_FatMode_OpenAppend), KVR_FatResult_Ok);
  std::string back;
  ASSERT_EQ(fat->readFile("/log.txt", back), KVR_FatResult_Ok);
  EXPECT_EQ(back, first + more);
  EXPECT_EQ(freeClusters(), before - 3);

  ASSERT_EQ(fat->writeFile("/log.txt", "short"), KVR_FatResult_Ok);  // create always: truncates
  ASSERT_EQ(fat->readFile("/log.txt", back), KVR_FatResult_Ok);
  EXPECT_EQ(back, "short");
  EXPECT_EQ(freeClusters(), before - 1);

  ASSERT_EQ(KVR_Fat_Unlink(fat->path("/log.txt").c_str()), KVR_FatResult_Ok);
  EXPECT_EQ(freeClusters(), before);
  EXPECT_EQ(fat->readFile("/log.txt", back), KVR_FatResult_NoFile);
}

TEST_P(FatFilesOnEveryType, DirectoriesNestListAndRemove) {
  ASSERT_EQ(KVR_Fat_Mkdir(fat->path("/Show1").c_str()), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_Mkdir(fat->path("/Show1/scenes").c_str()), KVR_FatResult_Ok);
  ASSERT_EQ(fat->writeFile("/Show1/conf.ini", "[show]"), KVR_FatResult_Ok);
  // Enough entries to spread the directory over several clusters.
  for (int i = 0; i < 40; ++i) {
    // Each of these names has 18 or 19 characters, so it takes two long-name entries and a short
    // one, 96 bytes. Forty of them and the two dot entries are 3904 bytes, which is eight clusters
    // of 512 bytes.
    ASSERT_EQ(fat->writeFile("/Show1/scenes/scene number " + std::to_string(i) + ".bin", bytes(i, i)),
              KVR_FatResult_Ok);
  }
  EXPECT_EQ(fat->names("/Show1"), (std::vector<std::string>{"scenes", "conf.ini"}));
  std::vector<std::string> scenes = fat->names("/Show1/scenes");
  ASSERT_EQ(scenes.size(), 40u);
  EXPECT_EQ(scenes[39], "scene number 39.bin");
  std::string back;
  ASSERT_EQ(fat->readFile("/Show1/scenes/SCENE NUMBER 17.BIN", back), KVR_FatResult_Ok);
  EXPECT_EQ(back, bytes(17, 17));

  KVR_FatFileInfo info;
  ASSERT_EQ(KVR_Fat_Stat(fat->path("/show1/SCENES").c_str(), &info), KVR_FatResult_Ok);
  EXPECT_TRUE(info.attribute & KVR_FatAttr_Directory);
  EXPECT_STREQ(info.name, "scenes");

  // A directory that still has entries besides the dots is refused, so the same call succeeds once
  // the loop below has emptied it.
  EXPECT_EQ(KVR_Fat_Unlink(fat->path("/Show1/scenes").c_str()), KVR_FatResult_Denied);
  for (const std::string& name : scenes) {
    ASSERT_EQ(KVR_Fat_Unlink(fat->path("/Show1/scenes/" + name).c_str()), KVR_FatResult_Ok) << name;
  }
  EXPECT_EQ(KVR_Fat_Unlink(fat->path("/Show1/scenes").c_str()), KVR_FatResult_Ok);
  EXPECT_EQ(fat->names("/Show1"), (std::vector<std::string>{"conf.ini"}));
  EXPECT_EQ(KVR_Fat_Mkdir(fat->path("/Show1").c_str()), KVR_FatResult_Exist);
}

INSTANTIATE_TEST_SUITE_P(, FatFilesOnEveryType, ::testing::ValuesIn(Kinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A small FAT12 volume for the rules that do not depend on the type.
class FatFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fat.format(KVR_FatFormat_Fat | KVR_FatFormat_NoTable), KVR_FatResult_Ok);
    ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
  }
  // The root directory's entries as stored.
  const uint8_t* rootEntry(int index) { return disk.sector(fat.volume.rootStart) + 32 * index; }
  KVR_FatResult open(KVR_FatFile& file, const std::string& name, uint8_t mode) {
    return KVR_Fat_Open(&file, fat.path(name).c_str(), mode);
  }

  RamSectorDevice disk{4096};
  FatTestVolume fat{disk};
};

TEST_F(FatFileTest, OpenAnswersWhatIsMissingOrRefused) {
  ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/dir").c_str()), KVR_FatResult_Ok);
  ASSERT_EQ(fat.writeFile("/dir/file.txt", "x"), KVR_FatResult_Ok);
  struct Case {
    const char* path;
    uint8_t mode;
    KVR_FatResult result;
  };
  // A missing last part answers NoFile, while a missing or non-directory part before it answers
  // NoPath, even when the mode would create. A directory opened as a file is NoFile for reading,
  // yet Denied when the mode could create.
  const Case cases[] = {
      {"/missing.txt", KVR_FatMode_Read, KVR_FatResult_NoFile},
      {"/nodir/file.txt", KVR_FatMode_Read, KVR_FatResult_NoPath},
      {"/nodir/file.txt", KVR_FatMode_Write | KVR_FatMode_CreateAlways, KVR_FatResult_NoPath},
      {"/dir/file.txt/x", KVR_FatMode_Read, KVR_FatResult_NoPath},
      {"/dir", KVR_FatMode_Read, KVR_FatResult_NoFile},
      {"/dir", KVR_FatMode_Write | KVR_FatMode_OpenAlways, KVR_FatResult_Denied},
      {"/", KVR_FatMode_Read, KVR_FatResult_InvalidName},
      {"/dir/file.txt", KVR_FatMode_Write | KVR_FatMode_CreateNew, KVR_FatResult_Exist},
      {"/dir/a*b", KVR_FatMode_Write | KVR_FatMode_CreateNew, KVR_FatResult_InvalidName},
  };
  for (const Case& c : cases) {
    KVR_FatFile file;
    EXPECT_EQ(open(file, c.path, c.mode), c.result) << c.path;
    // A failed open has to leave the object without a volume, so that it does not pass for an open
    // file.
    EXPECT_EQ(file.volume, nullptr) << c.path;
  }
  KVR_FatFile file;
  EXPECT_EQ(KVR_Fat_Open(nullptr, fat.path("/x").c_str(), KVR_FatMode_Read), KVR_FatResult_InvalidObject);
  ASSERT_EQ(open(file, "/dir/file.txt", KVR_FatMode_Read), KVR_FatResult_Ok);
  uint32_t count = 0;
  EXPECT_EQ(KVR_Fat_Write(&file, "y", 1, &count), KVR_FatResult_Denied);
  ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);
  EXPECT_EQ(KVR_Fat_Close(&file), KVR_FatResult_InvalidObject);
}

TEST_F(FatFileTest, ReadOnlyFilesRefuseWritingAndRemoval) {
  ASSERT_EQ(fat.writeFile("/ro.txt", "keep"), KVR_FatResult_Ok);
  // Set the read-only attribute on disk, behind the module's back.
  disk.image()[size_t(fat.volume.rootStart) * 512 + 11] |= KVR_FatAttr_ReadOnly;
  // The attribute, byte 11 of the first root entry, was changed in the image alone. Dropping the
  // cache and mounting again makes the module read it from there.
  disk.clearCache();
  ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
  KVR_FatFile file;
  EXPECT_EQ(open(file, "/ro.txt", KVR_FatMode_Write), KVR_FatResult_Denied);
  EXPECT_EQ(open(file, "/ro.txt", KVR_FatMode_Write | KVR_FatMode_CreateAlways), KVR_FatResult_Denied);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/ro.txt").c_str()), KVR_FatResult_Denied);
  std::string back;
  EXPECT_EQ(fat.readFile("/ro.txt", back), KVR_FatResult_Ok);
  EXPECT_EQ(back, "keep");
}

TEST_F(FatFileTest, ShortAndLongNamesAreStoredAsTheNameAsks) {
  ASSERT_EQ(fat.writeFile("/readme.txt", "a"), KVR_FatResult_Ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rootEntry(0)), 11), "README  TXT");
  // Bit 0x08 says that the name part is lower case and 0x10 that the extension is, so readme.txt
  // needs no long-name entry. ReadMe2.txt mixes cases within one part, which these flags cannot
  // express, and so gets one.
  EXPECT_EQ(rootEntry(0)[12], 0x18);
  ASSERT_EQ(fat.writeFile("/ReadMe2.txt", "b"), KVR_FatResult_Ok);
  EXPECT_EQ(rootEntry(1)[11], KVR_FatAttr_LongName);
  EXPECT_EQ(rootEntry(1)[0], 0x41);  // the one and last long-name entry
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rootEntry(2)), 11), "README2 TXT");
  EXPECT_EQ(fat.names("/"), (std::vector<std::string>{"readme.txt", "ReadMe2.txt"}));

  const std::string longest(255, 'n');
  // 255 characters at 13 per entry need 20 long-name entries, the most a set may have. One more
  // character is refused as a name.
  EXPECT_EQ(fat.writeFile("/" + longest, "c"), KVR_FatResult_Ok);
  EXPECT_EQ(fat.writeFile("/" + longest + "n", "c"), KVR_FatResult_InvalidName);
  EXPECT_EQ(fat.names("/").back(), longest);

  // Long names compare without regard to case; the listing and the
  // information keep the case as stored, however the object is named.
  KVR_FatFileInfo info;
  ASSERT_EQ(KVR_Fat_Stat(fat.path("/README2.TXT").c_str(), &info), KVR_FatResult_Ok);
  EXPECT_STREQ(info.name, "ReadMe2.txt");
  EXPECT_STREQ(info.shortName, "README2.TXT");
  EXPECT_EQ(info.size, 1u);
  ASSERT_EQ(KVR_Fat_Stat(fat.path("/readme.txt").c_str(), &info), KVR_FatResult_Ok);
  EXPECT_STREQ(info.name, "readme.txt");
  EXPECT_EQ(KVR_Fat_Stat(fat.path("/").c_str(), &info), KVR_FatResult_InvalidName);
}

TEST_F(FatFileTest, SevenLongNamesGetNumberedThenHashedShortNames) {
  for (int i = 1; i <= 7; ++i) {
    ASSERT_EQ(fat.writeFile("/longfilename" + std::to_string(i) + ".txt", std::to_string(i)), KVR_FatResult_Ok);
  }
  std::vector<KVR_FatFileInfo> infos;
  ASSERT_EQ(fat.list("/", infos), KVR_FatResult_Ok);
  ASSERT_EQ(infos.size(), 7u);
  // For names with the same beginning the number after the tilde counts up to 5. From the sixth
  // on, four hex digits of a hash take its place and leave room for three letters: 3 + 1 + 4 = 8.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(infos[i].shortName), "LONGFI~" + std::to_string(i + 1) + ".TXT");
    EXPECT_EQ(std::string(infos[i].name), "longfilename" + std::to_string(i + 1) + ".txt");
  }
  // Sequence 6 hashed with each long name.
  EXPECT_STREQ(infos[5].shortName, "LON~D306.TXT");
  EXPECT_STREQ(infos[6].shortName, "LON~2E87.TXT");
  // Each short name reaches its own file.
  for (int i = 0; i < 7; ++i) {
    std::string back;
    ASSERT_EQ(fat.readFile(std::string("/") + infos[i].shortName, back), KVR_FatResult_Ok);
    EXPECT_EQ(back, std::to_string(i + 1));
  }
}

TEST_F(FatFileTest, NamesOutsideAsciiGoThroughCodePage437) {
  // Byte 0x82 is é in code page 437. The hex escape ends at the dot, which is no hex digit; a
  // letter from a to f straight after it would become part of the escape.
  ASSERT_EQ(fat.writeFile("/caf\x82.txt", "x"), KVR_FatResult_Ok);
  EXPECT_EQ(fat.names("/"), (std::vector<std::string>{"caf\x82.txt"}));
  std::string back;
  EXPECT_EQ(fat.readFile("/CAF\x90.TXT", back), KVR_FatResult_Ok);  // É: the same long name
  EXPECT_EQ(fat.readFile("/CAFE.TXT", back), KVR_FatResult_Ok);     // the short name
}

TEST_F(FatFileTest, AFullVolumeStopsTheWriteShort) {
  uint32_t free = 0;
  ASSERT_EQ(KVR_Fat_GetFree(fat.prefix().c_str(), &free, nullptr), KVR_FatResult_Ok);
  const uint32_t capacity = free * fat.volume.sectorsPerCluster * 512;
  const std::string data = bytes(capacity + 1000, 3);
  KVR_FatFile file;
  ASSERT_EQ(open(file, "/big.bin", KVR_FatMode_Write | KVR_FatMode_CreateAlways), KVR_FatResult_Ok);
  uint32_t written = 0;
  // A full volume is not an error here: the call answers Ok, and the count alone tells that 1000
  // bytes did not fit. Nothing latches either, so the next write is again Ok, with a count of 0.
  ASSERT_EQ(KVR_Fat_Write(&file, data.data(), uint32_t(data.size()), &written), KVR_FatResult_Ok);
  EXPECT_EQ(written, capacity);
  ASSERT_EQ(KVR_Fat_Write(&file, "z", 1, &written), KVR_FatResult_Ok);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);
  EXPECT_EQ(KVR_Fat_Mkdir(fat.path("/d").c_str()), KVR_FatResult_Denied);
  std::string back;
  ASSERT_EQ(fat.readFile("/big.bin", back), KVR_FatResult_Ok);
  EXPECT_EQ(back, data.substr(0, capacity));
}

TEST_F(FatFileTest, RootDirectoryOfFat12FillsUp) {
  // 512 entries, one per short name.
  for (int i = 0; i < 512; ++i) {
    // Empty files take no cluster, and a name such as F0 fits a single short entry, so it is the
    // fixed root table that runs out and not the data area.
    ASSERT_EQ(fat.writeFile("/F" + std::to_string(i), ""), KVR_FatResult_Ok) << i;
  }
  EXPECT_EQ(fat.writeFile("/F512", ""), KVR_FatResult_Denied);
  ASSERT_EQ(KVR_Fat_Unlink(fat.path("/F7").c_str()), KVR_FatResult_Ok);
  EXPECT_EQ(fat.writeFile("/F512", ""), KVR_FatResult_Ok);  // reuses the deleted entry
}

TEST_F(FatFileTest, RemovalRulesForDirectories) {
  ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/a").c_str()), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/a/b").c_str()), KVR_FatResult_Ok);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/a").c_str()), KVR_FatResult_Denied);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/a/.").c_str()), KVR_FatResult_InvalidName);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/").c_str()), KVR_FatResult_InvalidName);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/nothing").c_str()), KVR_FatResult_NoFile);
  // Being the current directory is enough to keep b from removal, although it is empty; it can go
  // after the current directory has moved away.
  ASSERT_EQ(KVR_Fat_Chdir(fat.path("/a/b").c_str()), KVR_FatResult_Ok);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/a/b").c_str()), KVR_FatResult_Denied);  // the current directory
  ASSERT_EQ(KVR_Fat_Chdir(fat.path("/").c_str()), KVR_FatResult_Ok);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/a/b").c_str()), KVR_FatResult_Ok);
  EXPECT_EQ(KVR_Fat_Unlink(fat.path("/a").c_str()), KVR_FatResult_Ok);
  EXPECT_TRUE(fat.names("/").empty());
}

TEST_F(FatFileTest, RelativePathsFollowTheCurrentDirectory) {
  ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/top").c_str()), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_Chdir(fat.path("top").c_str()), KVR_FatResult_Ok);
  ASSERT_EQ(fat.writeFile("here.txt", "1"), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_Mkdir(fat.path("sub").c_str()), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_Chdir(fat.path("sub/..").c_str()), KVR_FatResult_Ok);  // still in top
  EXPECT_EQ(fat.names(""), (std::vector<std::string>{"here.txt", "sub"}));
  ASSERT_EQ(KVR_Fat_Chdir(fat.path("..").c_str()), KVR_FatResult_Ok);
  EXPECT_EQ(fat.names(""), (std::vector<std::string>{"top"}));
  // The current directory is the root by now. The path enters top, stays there for the dot, goes
  // into sub and comes back, and the trailing slash is accepted.
  EXPECT_EQ(fat.names("./top/./sub/../"), (std::vector<std::string>{"here.txt", "sub"}));
  EXPECT_EQ(KVR_Fat_Chdir(fat.path("top/here.txt").c_str()), KVR_FatResult_NoPath);
  EXPECT_EQ(KVR_Fat_Chdir(fat.path("nowhere").c_str()), KVR_FatResult_NoPath);
  KVR_FatDir dir;
  EXPECT_EQ(KVR_Fat_OpenDir(&dir, fat.path("/top/here.txt").c_str()), KVR_FatResult_NoPath);
  EXPECT_EQ(KVR_Fat_OpenDir(&dir, fat.path("/nowhere").c_str()), KVR_FatResult_NoPath);
}

TEST_F(FatFileTest, ListingShowsNeitherDotsLabelsNorDeletedEntries) {
  ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/d").c_str()), KVR_FatResult_Ok);
  ASSERT_EQ(fat.writeFile("/d/gone.txt", ""), KVR_FatResult_Ok);
  ASSERT_EQ(fat.writeFile("/d/kept.txt", ""), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_Unlink(fat.path("/d/gone.txt").c_str()), KVR_FatResult_Ok);
  // A volume label in the root.
  uint8_t* label = disk.sector(fat.volume.rootStart) + 32;
  // Entry 0 is the directory d, so entry 1 is the first free one. The name field is exactly 11
  // bytes, padded with blanks and without a terminator.
  std::memcpy(label, "MYLABEL    ", 11);
  label[11] = KVR_FatAttr_VolumeLabel;
  disk.clearCache();
  ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
  EXPECT_EQ(fat.names("/"), (std::vector<std::string>{"d"}));
  EXPECT_EQ(fat.names("/d"), (std::vector<std::string>{"kept.txt"}));
  // A null information record starts the listing again.
  KVR_FatDir dir;
  KVR_FatFileInfo info;
  ASSERT_EQ(KVR_Fat_OpenDir(&dir, fat.path("/d").c_str()), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_ReadDir(&dir, &info), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_ReadDir(&dir, &info), KVR_FatResult_Ok);
  EXPECT_STREQ(info.name, "");
  // The read before this one met the end of the listing, which is reported as Ok with an empty
  // name. The rewind makes the same open object usable again.
  ASSERT_EQ(KVR_Fat_ReadDir(&dir, nullptr), KVR_FatResult_Ok);
  ASSERT_EQ(KVR_Fat_ReadDir(&dir, &info), KVR_FatResult_Ok);
  EXPECT_STREQ(info.name, "kept.txt");
  ASSERT_EQ(KVR_Fat_CloseDir(&dir), KVR_FatResult_Ok);
  EXPECT_EQ(KVR_Fat_ReadDir(&dir, &info), KVR_FatResult_InvalidObject);
}

TEST_F(FatFileTest, SectorFailuresLatchInTheFile) {
  const std::string data = bytes(3000, 4);
  ASSERT_EQ(fat.writeFile("/data.bin", data), KVR_FatResult_Ok);
  KVR_FatFile file;
  ASSERT_EQ(open(file, "/data.bin", KVR_FatMode_Read), KVR_FatResult_Ok);
  // Data clusters are numbered from 2, so cluster c begins c - 2 clusters after dataStart.
  const uint32_t firstData = fat.volume.dataStart + (file.startCluster - 2) * fat.volume.sectorsPerCluster;
  // Without this the sectors just written could be answered from the cache, and the planted
  // failure would not be met.
  disk.clearCache();
  disk.failingReads.insert(firstData + 1);
  char buffer[3000];
  uint32_t read = 0;
  EXPECT_EQ(KVR_Fat_Read(&file, buffer, 700, &read), KVR_FatResult_DiskError);
  EXPECT_EQ(read, 512u);  // the first sector came through
  disk.failingReads.clear();
  // The device works again, but the file object keeps its first error; it takes a new open to
  // start without it.
  EXPECT_EQ(KVR_Fat_Read(&file, buffer, 100, &read), KVR_FatResult_DiskError);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);
  ASSERT_EQ(open(file, "/data.bin", KVR_FatMode_Read), KVR_FatResult_Ok);  // reopening clears it
  ASSERT_EQ(KVR_Fat_Read(&file, buffer, 3000, &read), KVR_FatResult_Ok);
  EXPECT_EQ(std::string(buffer, read), data);
  ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);

  ASSERT_EQ(open(file, "/w.bin", KVR_FatMode_Write | KVR_FatMode_CreateAlways), KVR_FatResult_Ok);
  // The next cluster handed out is lastCluster + 1, whose first sector lies lastCluster - 1
  // clusters into the data area: after cluster 7 comes 8, six clusters in.
  disk.failingWrites.insert(fat.volume.dataStart + (fat.volume.lastCluster - 1) * fat.volume.sectorsPerCluster);
  uint32_t written = 0;
  EXPECT_EQ(KVR_Fat_Write(&file, data.data(), 2048, &written), KVR_FatResult_DiskError);
  disk.failingWrites.clear();
  EXPECT_EQ(KVR_Fat_Write(&file, data.data(), 10, &written), KVR_FatResult_DiskError);
}

TEST_F(FatFileTest, UnchangedSectorsAreNotWrittenAgain) {
  const std::string data = bytes(4096, 9);
  ASSERT_EQ(fat.writeFile("/same.bin", data), KVR_FatResult_Ok);
  disk.resetCounters();
  disk.recordWrites = true;
  ASSERT_EQ(fat.writeFile("/same.bin", data), KVR_FatResult_Ok);  // the same clusters, the same bytes
  EXPECT_GT(disk.writeCalls, 0u);                                 // the FAT and the entry change on the way
  // Sectors from dataStart on hold file contents, and none of them may be written because the
  // bytes there are already the same. The FAT and the root directory lie below.
  for (uint32_t sector : disk.writtenSectors) EXPECT_LT(sector, fat.volume.dataStart);
}

// Reads n bytes stored low byte first, starting from the highest: 0x34, 0x12 gives 0x1234. More
// than 4 bytes would not fit the result.
uint32_t load(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// A FAT entry read from the medium itself, past the module and its cache.
uint32_t fatEntry(RamSectorDevice& disk, const KVR_FatVolume& v, uint32_t cluster) {
  // The offsets below run past this sector, so the device must hold its sectors one after another
  // in memory.
  const uint8_t* fat = disk.sector(v.fatStart);
  switch (v.fsType) {
    case KVR_FatType_Fat12: {
      // Two entries share three bytes. Cluster 2 has the low 12 bits of the pair at offset 3,
      // cluster 3 the high 12 bits of the pair at offset 4. For cluster 341 the pair is bytes 511
      // and 512, which lie in different sectors.
      uint32_t pair = load(fat + cluster + cluster / 2, 2);
      return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
    }
    case KVR_FatType_Fat16:
      return load(fat + cluster * 2, 2);
    default:
      // The top four bits of a FAT32 entry are reserved and no part of the cluster number.
      return load(fat + cluster * 4, 4) & 0x0FFFFFFF;
  }
}

std::set<uint32_t> freeClustersOnDisk(RamSectorDevice& disk, const KVR_FatVolume& v) {
  std::set<uint32_t> out;
  // Entries 0 and 1 describe no cluster, and fatEntries is one past the highest cluster number.
  for (uint32_t c = 2; c < v.fatEntries; ++c) {
    if (fatEntry(disk, v, c) == 0) out.insert(c);
  }
  return out;
}

// The chain of a file as the medium holds it.
std::vector<uint32_t> chainOnDisk(RamSectorDevice& disk, const KVR_FatVolume& v, uint32_t start) {
  std::vector<uint32_t> out;
  // An end mark, like a damaged link, is a number outside 2 to fatEntries - 1 and stops the walk
  // before it is used as an index. The length test ends a chain that loops, and a start of 0 gives
  // an empty chain.
  for (uint32_t c = start; c >= 2 && c < v.fatEntries && out.size() < v.fatEntries; c = fatEntry(disk, v, c)) {
    out.push_back(c);
  }
  return out;
}

// A volume full of holes: files of 1 to 4 clusters, every other one removed,
// so that a file written over the first one fills the holes one by one.
class FragmentedVolume : public FatFilesOnEveryType {
 protected:
  void SetUp() override {
    FatFilesOnEveryType::SetUp();
    for (int i = 0; i < 24; ++i) {
      // File i takes 1 + i % 4 clusters, the last one short by a byte. Removing the even ones from
      // f2 on leaves six holes of 3 clusters and five of 1, 23 clusters in all, kept apart by the
      // odd files.
      ASSERT_EQ(fat->writeFile("/f" + std::to_string(i), bytes(clusterBytes * (1 + i % 4) - 1, i)), KVR_FatResult_Ok);
    }
    for (int i = 2; i < 24; i += 2)
      ASSERT_EQ(KVR_Fat_Unlink(fat->path("/f" + std::to_string(i)).c_str()), KVR_FatResult_Ok);
  }
  KVR_FatFileInfo stat(const std::string& name) {
    KVR_FatFileInfo info{};
    EXPECT_EQ(KVR_Fat_Stat(fat->path(name).c_str(), &info), KVR_FatResult_Ok);
    return info;
  }
  // The start clusterBytes of a file, from its entry.
  uint32_t startOf(const std::string& name) {
    KVR_FatFile file;
    EXPECT_EQ(KVR_Fat_Open(&file, fat->path(name).c_str(), KVR_FatMode_Read), KVR_FatResult_Ok);
    uint32_t start = file.startCluster;
    EXPECT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);
    return start;
  }
  // Mounts the medium again with an empty sector cache.
  void remount() {
    disk->clearCache();
    ASSERT_EQ(fat->mount(), KVR_FatResult_Ok);
  }
};

TEST_P(FragmentedVolume, WritesInPiecesFillTheHolesInOrderAndReadBackAfterARemount) {
  const std::set<uint32_t> freeBefore = freeClustersOnDisk(*disk, fat->volume);
  const uint32_t oldStart = startOf("/f0");
  // 300 bytes past 23 clusters make 24: the one that f0 already has and the 23 in the holes.
  const std::string data = bytes(23 * clusterBytes + 300, 77);
  const size_t pieces[] = {
      1, 511, 3 * clusterBytes + 5, 512, clusterBytes, 7, 2 * clusterBytes - 1, 5 * clusterBytes + 1024, 100000};
  KVR_FatFile file;
  ASSERT_EQ(KVR_Fat_Open(&file, fat->path("/f0").c_str(), KVR_FatMode_Write | KVR_FatMode_CreateAlways),
            KVR_FatResult_Ok);
  // The pieces leave the position now inside a sector, now on a border: 1 and 511 complete the
  // first sector, then 3 * clusterBytes + 5 covers whole clusters and ends five bytes into a
  // sector.
  for (size_t at = 0, n = 0; at < data.size(); ++n) {
    const uint32_t size = uint32_t(std::min(pieces[n % 9], data.size() - at));
    uint32_t written = 0;
    ASSERT_EQ(KVR_Fat_Write(&file, data.data() + at, size, &written), KVR_FatResult_Ok);
    ASSERT_EQ(written, size);
    at += size;
  }
  ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);

  remount();
  std::string back;
  ASSERT_EQ(fat->readFile("/f0", back), KVR_FatResult_Ok);
  EXPECT_EQ(back, data);
  std::string other;
  ASSERT_EQ(fat->readFile("/f3", other), KVR_FatResult_Ok);  // a neighbour keeps its bytes
  EXPECT_EQ(other, bytes(clusterBytes * 4 - 1, 3));

  // The chain takes, from the file's old first clusterBytes on, every clusterBytes
  // that was free, in order: holes of several sizes, so several runs.
  const std::vector<uint32_t> chain = chainOnDisk(*disk, fat->volume, startOf("/f0"));
  ASSERT_EQ(chain.size(), 24u);
  EXPECT_GE(fatEntry(*disk, fat->volume, chain.back()), fat->volume.fatEntries);  // ends the chain
  std::set<uint32_t> usable = freeBefore;
  for (uint32_t c : chainOnDisk(*disk, fat->volume, oldStart)) usable.insert(c);
  std::vector<uint32_t> expected;
  // A set runs in ascending order, so this collects the lowest usable clusters from the old start
  // upwards.
  for (auto it = usable.find(oldStart); it != usable.end() && expected.size() < chain.size(); ++it) {
    expected.push_back(*it);
  }
  EXPECT_EQ(chain, expected);
  EXPECT_GT(chain.back() - chain.front() + 1, chain.size());  // it did not fit in one hole
  // CreateAlways gave back the old cluster of f0 and the chain took it again, so 23 of the 24
  // clusters came out of those that were free before.
  EXPECT_EQ(freeClustersOnDisk(*disk, fat->volume).size(), freeBefore.size() - (chain.size() - 1));
}

TEST_P(FragmentedVolume, FailedSectorWriteInARunEndsTheChainAtTheFailingCluster) {
  // The file's old clusterBytes is a hole of its own and the holes after it are
  // 3 and 1 clusters long: the write fails in a one-clusterBytes run whose next
  // clusterBytes was already taken, in the first, a middle and the last clusterBytes of
  // a longer run, and in a later run.
  const std::string data = bytes(12 * clusterBytes, 5);
  // These are positions in the chain: 0 is the cluster f0 had, 1 to 3 are the hole left by f2, and
  // 4 is the one left by f4.
  for (uint32_t failing : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(failing);
    fat.reset();
    disk.reset();
    SetUp();
    // The clusters that a write of one clusterBytes at a time takes, found on a copy.
    std::vector<uint32_t> wouldTake;
    {
      // The probe works on a copy of the image, so learning the chain changes nothing on the
      // volume under test.
      RamSectorDevice copy(disk->image());
      FatTestVolume probe(copy);
      ASSERT_EQ(probe.mount(), KVR_FatResult_Ok);
      ASSERT_EQ(probe.writeFile("/f0", data), KVR_FatResult_Ok);
      KVR_FatFile f;
      ASSERT_EQ(KVR_Fat_Open(&f, probe.path("/f0").c_str(), KVR_FatMode_Read), KVR_FatResult_Ok);
      wouldTake = chainOnDisk(copy, probe.volume, f.startCluster);
      ASSERT_EQ(KVR_Fat_Close(&f), KVR_FatResult_Ok);
    }
    const uint32_t freeBefore = uint32_t(freeClustersOnDisk(*disk, fat->volume).size());
    KVR_FatFile file;
    ASSERT_EQ(KVR_Fat_Open(&file, fat->path("/f0").c_str(), KVR_FatMode_Write | KVR_FatMode_CreateAlways),
              KVR_FatResult_Ok);
    ASSERT_EQ(wouldTake.size(), 12u);
    const uint32_t bad = wouldTake[failing];
    // The middle sector of the cluster fails, so sectors before it may get through, yet the count
    // stops at the start of the cluster. With one sector per cluster the middle is that sector
    // itself.
    disk->failingWrites.insert(fat->volume.dataStart + (bad - 2) * fat->volume.sectorsPerCluster +
                               fat->volume.sectorsPerCluster / 2);
    uint32_t written = 0;
    EXPECT_EQ(KVR_Fat_Write(&file, data.data(), uint32_t(data.size()), &written), KVR_FatResult_DiskError);
    EXPECT_EQ(written, failing * clusterBytes);
    EXPECT_EQ(KVR_Fat_Write(&file, data.data(), 1, &written), KVR_FatResult_DiskError);  // latched
    disk->failingWrites.clear();
    ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);
    EXPECT_EQ(fat->volume.lastCluster, bad);  // the next allocation goes on from there
    uint32_t freeCount = 0;
    ASSERT_EQ(KVR_Fat_GetFree(fat->prefix().c_str(), &freeCount, nullptr), KVR_FatResult_Ok);

    remount();
    const std::vector<uint32_t> chain = chainOnDisk(*disk, fat->volume, startOf("/f0"));
    // The failing cluster was linked before its data was written, so it stays in the chain:
    // failing 2 leaves three clusters in the chain and a count of two clusters written.
    EXPECT_EQ(chain, std::vector<uint32_t>(wouldTake.begin(), wouldTake.begin() + failing + 1));
    // The old clusterBytes of the file came free, the chain's clusters are taken.
    EXPECT_EQ(freeClustersOnDisk(*disk, fat->volume).size(), freeBefore + 1 - chain.size());
    // The count the module gave before the remount must agree with the FAT on the medium; for
    // failing 2 both are freeBefore - 2.
    EXPECT_EQ(freeCount, freeBefore + 1 - chain.size());
    EXPECT_EQ(stat("/f0").size, 0u);  // the failed write never reached the entry
  }
}

TEST_P(FragmentedVolume, ReadsCrossTheRunsInAnyPiecesAndStopAtAFailingCluster) {
  const std::string data = bytes(24 * clusterBytes - 1, 78);
  ASSERT_EQ(fat->writeFile("/f0", data), KVR_FatResult_Ok);
  remount();
  const std::vector<uint32_t> chain = chainOnDisk(*disk, fat->volume, startOf("/f0"));
  ASSERT_EQ(chain.size(), 24u);
  // The indexes in the chain where a run of clusters that follow each other
  // on the volume ends.
  std::vector<uint32_t> runEnds;
  // With the holes as laid out, the chain has the cluster of f0 alone and then a run of three, so
  // the first run ends at 0 and the second at 3. The choice of failing clusters further down
  // depends on that shape.
  for (uint32_t i = 0; i + 1 < chain.size(); ++i) {
    if (chain[i + 1] != chain[i] + 1) runEnds.push_back(i);
  }
  ASSERT_GE(runEnds.size(), 2u);
  ASSERT_GE(runEnds[1] - runEnds[0], 3u);  // a run of three clusters or more

  // Pieces that start and end anywhere in a cluster.
  KVR_FatFile file;
  ASSERT_EQ(KVR_Fat_Open(&file, fat->path("/f0").c_str(), KVR_FatMode_Read), KVR_FatResult_Ok);
  const uint32_t pieces[] = {300, 3 * clusterBytes + 7, 512, 5 * clusterBytes, 1, 100000};
  std::vector<char> buffer(100000);
  std::string back;
  for (size_t n = 0; back.size() < data.size(); ++n) {
    uint32_t read = 0;
    ASSERT_EQ(KVR_Fat_Read(&file, buffer.data(), pieces[n % 6], &read), KVR_FatResult_Ok);
    // A successful read of nothing would otherwise keep this loop going without end.
    ASSERT_GT(read, 0u);
    back.append(buffer.data(), read);
  }
  EXPECT_EQ(back, data);
  ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);

  // A sector failing in the first cluster, in the first, a middle or the last
  // cluster of a run: a read of the whole file gets every cluster before it
  // and the file keeps the error. The file's last sector, a part of one, is
  // read on its own after the whole sectors before it.
  const uint32_t perCluster = fat->volume.sectorsPerCluster;
  const uint32_t second = runEnds[0] + 1;
  for (uint32_t failing : {0u, second, second + 1, runEnds[1], 23u}) {
    SCOPED_TRACE(failing);
    const bool last = failing == 23;
    // In the last cluster the whole sectors before the bad one count too: with 512-byte clusters
    // the size 12287 rounds down to 11776. Elsewhere the count stops at the start of the failing
    // cluster.
    const uint32_t expected = last ? uint32_t(data.size() / 512 * 512) : failing * clusterBytes;
    disk->clearCache();
    disk->failingReads = {fat->volume.dataStart + (chain[failing] - 2) * perCluster +
                          (last ? perCluster - 1 : perCluster / 2)};
    ASSERT_EQ(KVR_Fat_Open(&file, fat->path("/f0").c_str(), KVR_FatMode_Read), KVR_FatResult_Ok);
    std::string whole(data.size(), '\0');
    uint32_t read = 0;
    EXPECT_EQ(KVR_Fat_Read(&file, whole.data(), uint32_t(whole.size()), &read), KVR_FatResult_DiskError);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(whole.substr(0, read), data.substr(0, read));
    EXPECT_EQ(KVR_Fat_Read(&file, whole.data(), 1, &read), KVR_FatResult_DiskError);  // latched
    ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);
    disk->failingReads.clear();
  }
}

// Tests belong to the suite they are declared in, so the derived fixture needs its own
// instantiation, and the tests of FatFilesOnEveryType are not run again on the fragmented volume.
INSTANTIATE_TEST_SUITE_P(, FragmentedVolume, ::testing::ValuesIn(Kinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
