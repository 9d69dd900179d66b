#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "storage/fat/KVR_Fat.h"
#include "support/FatTestVolume.h"
#include "support/RamSectorDevice.h"

namespace {

std::string bytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char((i * 131 + seed * 7 + i / 509) & 0xFF);
  return out;
}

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

const VolumeKind Kinds[] = {
    {"Fat12", 4096, KVR_FatFormat_Fat, 0, KVR_FatType_Fat12},
    {"Fat16", 32768, KVR_FatFormat_Fat, 0, KVR_FatType_Fat16},
    {"Fat32", 68000, KVR_FatFormat_Fat32, 512, KVR_FatType_Fat32},
};

class FatFilesOnEveryType : public ::testing::TestWithParam<VolumeKind> {
 protected:
  void SetUp() override {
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
  EXPECT_EQ(rootEntry(0)[12], 0x18);
  ASSERT_EQ(fat.writeFile("/ReadMe2.txt", "b"), KVR_FatResult_Ok);
  EXPECT_EQ(rootEntry(1)[11], KVR_FatAttr_LongName);
  EXPECT_EQ(rootEntry(1)[0], 0x41);  // the one and last long-name entry
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rootEntry(2)), 11), "README2 TXT");
  EXPECT_EQ(fat.names("/"), (std::vector<std::string>{"readme.txt", "ReadMe2.txt"}));

  const std::string longest(255, 'n');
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
  const uint32_t firstData = fat.volume.dataStart + (file.startCluster - 2) * fat.volume.sectorsPerCluster;
  disk.clearCache();
  disk.failingReads.insert(firstData + 1);
  char buffer[3000];
  uint32_t read = 0;
  EXPECT_EQ(KVR_Fat_Read(&file, buffer, 700, &read), KVR_FatResult_DiskError);
  EXPECT_EQ(read, 512u);  // the first sector came through
  disk.failingReads.clear();
  EXPECT_EQ(KVR_Fat_Read(&file, buffer, 100, &read), KVR_FatResult_DiskError);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);
  ASSERT_EQ(open(file, "/data.bin", KVR_FatMode_Read), KVR_FatResult_Ok);  // reopening clears it
  ASSERT_EQ(KVR_Fat_Read(&file, buffer, 3000, &read), KVR_FatResult_Ok);
  EXPECT_EQ(std::string(buffer, read), data);
  ASSERT_EQ(KVR_Fat_Close(&file), KVR_FatResult_Ok);

  ASSERT_EQ(open(file, "/w.bin", KVR_FatMode_Write | KVR_FatMode_CreateAlways), KVR_FatResult_Ok);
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
  for (uint32_t sector : disk.writtenSectors) EXPECT_LT(sector, fat.volume.dataStart);
}

}  // namespace
