#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "kavrone/zel/models/brane3/KVR_Brane3Facts.h"
#include "storage/KVR_ZelFatFsFileManagerPrivate.h"
#include "storage/fat/KVR_Fat.h"
#include "support/FatTestVolume.h"
#include "support/RamSectorDevice.h"
#include "support/SparseSectorDevice.h"
#include "support/TestErrors.h"
#include "support/shows/FatShowDevice.h"

class KVR_Brane3A;

namespace {

using Bytes = std::vector<unsigned char>;
// The file manager's sector hooks, kept with its private state.
using Hooks = KVR_ZelFatFsFileManagerInterface_Private;

Bytes pattern(size_t size, unsigned seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>((i * 31 + seed * 7) & 0xFF);
  return out;
}

// Records the file-progress reports.
struct ProgressLog : KVR_FileManagerInterface::CallBackOnProgress {
  struct Report {
    bool writing;
    unsigned done, total;
    std::string text;
    bool operator==(const Report&) const = default;
  };
  void onFileWritingProgress(KVR_Device*, unsigned done, unsigned total, const KVR_WString& text) override {
    reports.push_back({true, done, total, text.toUtf8String()});
  }
  void onFileReadingProgress(KVR_Device*, unsigned done, unsigned total, const KVR_WString& text) override {
    reports.push_back({false, done, total, text.toUtf8String()});
  }
  std::vector<Report> reports;
};

// A FAT12 volume of 2 MiB behind a device's FAT file manager.
class FatFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FatTestVolume direct(disk);
    ASSERT_EQ(direct.format(KVR_FatFormat_Fat | KVR_FatFormat_NoTable), KVR_FatResult_Ok);
    files = device.fat();
    ASSERT_NE(files, nullptr);
    disk.resetCounters();
  }
  void mounted() { ASSERT_TRUE(files->mount()) << KVR_Object::getLastError(); }

  RamSectorDevice disk{4096};
  FatShowDevice<KVR_Brane3A> device{disk};
  KVR_ZelFatFsFileManagerInterface* files = nullptr;
};

TEST_F(FatFileManagerTest, IsTheFatKindOfFileManager) {
  EXPECT_EQ(files->getInterfaceType(), KVR_InterfaceType_ZelFatFsFileManager);
  EXPECT_TRUE(files->isBasedOnFatFs());
  EXPECT_TRUE(files->canFormatMemory());
  EXPECT_TRUE(files->isGetFreeBytesCountSupported());
}

TEST_F(FatFileManagerTest, NamesOf32CharactersAreRefusedBeforeTheDeviceIsAsked) {
  const std::string name31(31, 'a');
  const std::string name32(32, 'a');
  Bytes data{1, 2, 3};
  EXPECT_FALSE(files->writeFile(name32, data));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  Bytes back;
  EXPECT_FALSE(files->readFile(name32, back, false));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  EXPECT_EQ(device.readinessQueries, 0);
  EXPECT_EQ(disk.readCalls + disk.writeCalls, 0u);

  ASSERT_TRUE(files->writeFile(name31, data)) << KVR_Object::getLastError();
  ASSERT_TRUE(files->readFile(name31, back, false));
  EXPECT_EQ(back, data);
}

TEST_F(FatFileManagerTest, ShellNeedsAMountedVolume) {
  std::list<std::string> listing;
  struct Case {
    const char* name;
    bool (*call)(KVR_ZelFatFsFileManagerInterface&);
  };
  const Case cases[] = {
      {"ls",
       [](KVR_ZelFatFsFileManagerInterface& f) {
         std::list<std::string> out;
         return f.ls("/", out, false);
       }},
      {"cd", [](KVR_ZelFatFsFileManagerInterface& f) { return f.cd("/"); }},
      {"mkdir", [](KVR_ZelFatFsFileManagerInterface& f) { return f.mkdir("/New"); }},
      {"rmdir", [](KVR_ZelFatFsFileManagerInterface& f) { return f.rmdir("/New", true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.call(*files));
    EXPECT_EQ(KVR_Object::getLastError(), 134);
  }
  EXPECT_FALSE(files->exists("/"));
  EXPECT_FALSE(files->isMounted());

  mounted();
  EXPECT_TRUE(files->isMounted());
  EXPECT_TRUE(files->ls("/", listing, false));
  ASSERT_TRUE(files->unmount());
  EXPECT_FALSE(files->isMounted());
  EXPECT_FALSE(files->ls("/", listing, false));
  EXPECT_EQ(KVR_Object::getLastError(), 134);
}

TEST_F(FatFileManagerTest, MountStopsOnANotReadyDeviceAndOnAMissingMedium) {
  device.ready = false;
  clearError();
  EXPECT_FALSE(files->mount());
  EXPECT_EQ(KVR_Object::getLastError(), 0);
  Bytes data{1};
  EXPECT_FALSE(files->writeFile("a.bin", data));
  EXPECT_EQ(KVR_Object::getLastError(), 0);
  EXPECT_FALSE(files->isMounted());

  device.ready = true;
  disk.statusFlags = KVR_DiskStatus_NoMedium;
  EXPECT_FALSE(files->mount());
  EXPECT_EQ(KVR_Object::getLastError(), 142);
  EXPECT_EQ(files->getMemorySize(), 0u);
  bool ok = true;
  EXPECT_EQ(files->getFreeBytesCount(&ok), 0u);
  EXPECT_FALSE(ok);

  disk.statusFlags = 0;
  mounted();
}

TEST_F(FatFileManagerTest, WritesInSectorChunksCreatingTheDirectoryAndReadsBack) {
  ProgressLog log;
  files->addFileCallBackProgress(&log);
  const Bytes data = pattern(1300, 1);
  ASSERT_TRUE(files->writeFile("Show1\\scene.bin", data)) << KVR_Object::getLastError();
  EXPECT_TRUE(files->isDirectory("/Show1"));
  const std::vector<ProgressLog::Report> written = {
      {true, 0, 0, "Opening file for writing"},
      {true, 0, 0, "Opening file for writing"},
      {true, 512, 1300, "  39 %"},
      {true, 1024, 1300, "  79 %"},
      {true, 1300, 1300, " 100 %"},
      {true, 0, 0, "Closing file "},
  };
  EXPECT_EQ(log.reports, written);

  log.reports.clear();
  Bytes back;
  ASSERT_TRUE(files->readFile("/Show1/scene.bin", back, true));
  EXPECT_EQ(back, data);
  const std::vector<ProgressLog::Report> read = {
      {true, 0, 0, "Opening file for writing"},
      {false, 0, 0, "Opening file /Show1/scene.bin for reading"},
      {false, 1300, 1300, "Reading file /Show1/scene.bin"},
      {true, 0, 0, "Closing file "},
  };
  EXPECT_EQ(log.reports, read);
  files->removeFileCallBackProgress(&log);

  // An empty file and an empty stream.
  ASSERT_TRUE(files->writeFile("Show1/empty.ini", Bytes{}));
  ASSERT_TRUE(files->readFile("Show1/empty.ini", back, false));
  EXPECT_TRUE(back.empty());
  EXPECT_TRUE(files->isFile("Show1/empty.ini"));

  EXPECT_FALSE(files->readFile("Show1/missing.ini", back, false));
  EXPECT_EQ(KVR_Object::getLastError(), 126);
  EXPECT_FALSE(files->readFile("Nowhere/missing.ini", back, false));
  EXPECT_EQ(KVR_Object::getLastError(), 127);

  ASSERT_TRUE(files->eraseFile("Show1/empty.ini"));
  EXPECT_FALSE(files->exists("Show1/empty.ini"));
  EXPECT_FALSE(files->eraseFile("Show1/empty.ini"));
  EXPECT_EQ(KVR_Object::getLastError(), 126);
}

// Hands out its bytes, then fails the read of the stream.
struct FailingAfter : std::streambuf {
  explicit FailingAfter(std::string bytes) : text(std::move(bytes)) {
    setg(text.data(), text.data(), text.data() + text.size());
  }
  int_type underflow() override { throw std::ios_base::failure("the medium went away"); }
  std::string text;
};

TEST_F(FatFileManagerTest, LongAndShortStreamsAreWrittenWholeAndReportedAtEverySector) {
  ProgressLog log;
  files->addFileCallBackProgress(&log);
  // Longer than one block that goes to the module at once.
  const Bytes data = pattern(300 * 1024 + 1300, 12);
  const std::string text(data.begin(), data.end());
  std::istringstream in(text);
  ASSERT_TRUE(files->writeFile("long.bin", in, data.size())) << KVR_Object::getLastError();
  std::vector<unsigned> done;
  for (const ProgressLog::Report& r : log.reports) {
    if (r.total != 0) {
      EXPECT_EQ(r.total, data.size());
      done.push_back(r.done);
    }
  }
  std::vector<unsigned> expected;
  for (unsigned at = 512; at < data.size(); at += 512) expected.push_back(at);
  expected.push_back(static_cast<unsigned>(data.size()));
  EXPECT_EQ(done, expected);
  Bytes back;
  ASSERT_TRUE(files->readFile("long.bin", back, false));
  EXPECT_EQ(back, data);

  // A stream that ends before the size it was announced with: what it holds
  // is the file.
  log.reports.clear();
  std::istringstream shorter(text.substr(0, 1300));
  ASSERT_TRUE(files->writeFile("short.bin", shorter, 5000));
  ASSERT_GE(log.reports.size(), 2u);
  EXPECT_EQ(log.reports[log.reports.size() - 2], (ProgressLog::Report{true, 1300, 5000, "  26 %"}));
  ASSERT_TRUE(files->readFile("short.bin", back, false));
  EXPECT_EQ(back, Bytes(data.begin(), data.begin() + 1300));

  // A stream whose read fails part-way: the write fails, and the file holds
  // no more than the data before the failure.
  FailingAfter broken(text);
  std::istream failing(&broken);
  EXPECT_FALSE(files->writeFile("broken.bin", failing, 2 * data.size()));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_IoError);
  ASSERT_TRUE(files->readFile("broken.bin", back, false));
  ASSERT_LE(back.size(), data.size());
  EXPECT_EQ(back, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(back.size())));
  files->removeFileCallBackProgress(&log);
}

TEST_F(FatFileManagerTest, EveryOperationHoldsTheDeviceMutexAtTheSectors) {
  mounted();
  std::list<std::string> listing;
  Bytes back;
  ASSERT_TRUE(files->mkdir("/A/B"));
  ASSERT_TRUE(files->writeFile("A/B/f.bin", pattern(700, 2)));
  ASSERT_TRUE(files->readFile("A/B/f.bin", back, false));
  ASSERT_TRUE(files->ls("/A", listing, true));
  ASSERT_TRUE(files->cd("/A"));
  EXPECT_TRUE(files->exists("/A/B/f.bin"));
  ASSERT_TRUE(files->rmdir("/A/B", true));
  ASSERT_TRUE(files->cd("/"));
  ASSERT_TRUE(files->eraseFile("/A"));
  EXPECT_GT(disk.readCalls + disk.writeCalls, 0u);
  EXPECT_EQ(device.transfersWithoutLock, 0);
}

TEST_F(FatFileManagerTest, MkdirCreatesMissingPartsAndReportsAnExistingPath) {
  mounted();
  struct Case {
    const char* path;
    bool created;
    KVR_ErrorCode error;
  };
  const Case cases[] = {
      {"Show1", true, 0},         {"/Show1", false, 130}, {"Show1/Sub", true, 0}, {"Show1\\Sub\\Deep", true, 0},
      {"/Show1/Sub", false, 130}, {"", false, 123},       {"/", false, 123},      {"X/Y/Z", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    clearError();
    EXPECT_EQ(files->mkdir(c.path), c.created);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
  }
  EXPECT_TRUE(files->isDirectory("/Show1/Sub/Deep"));
  EXPECT_TRUE(files->isDirectory("/X/Y/Z"));
}

TEST_F(FatFileManagerTest, ExistenceTests) {
  mounted();
  ASSERT_TRUE(files->writeFile("D/f.bin", Bytes{1}));
  struct Case {
    const char* path;
    bool exists, file, directory;
  };
  const Case cases[] = {
      {"/", false, false, false},     {"", false, false, false},        {"/D", true, false, true},
      {"D/f.bin", true, true, false}, {"/D/none", false, false, false}, {"/none/x", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files->exists(c.path), c.exists);
    EXPECT_EQ(files->isFile(c.path), c.file);
    EXPECT_EQ(files->isDirectory(c.path), c.directory);
  }
}

TEST_F(FatFileManagerTest, RmdirRemovesEachEntryOnceDownTheTree) {
  mounted();
  // Subdirectories with entries after them, where a second removal of a
  // removed directory used to stop the walk.
  ASSERT_TRUE(files->mkdir("/T/a/inner"));
  ASSERT_TRUE(files->writeFile("T/a/inner/x.bin", pattern(600, 3)));
  ASSERT_TRUE(files->writeFile("T/a/y.bin", pattern(10, 4)));
  ASSERT_TRUE(files->mkdir("/T/b"));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(files->writeFile("T/file" + std::to_string(i) + ".bin", pattern(100, i)));
  ASSERT_TRUE(files->mkdir("/T/c"));
  ASSERT_TRUE(files->writeFile("T/last.bin", pattern(1, 5)));
  bool ok = false;
  const uint64_t freeBefore = files->getFreeBytesCount(&ok);
  ASSERT_TRUE(ok);

  EXPECT_FALSE(files->rmdir("/T", false));
  EXPECT_EQ(KVR_Object::getLastError(), 129);
  EXPECT_TRUE(files->exists("/T/last.bin"));

  ASSERT_TRUE(files->rmdir("/T", true)) << KVR_Object::getLastError();
  EXPECT_FALSE(files->exists("/T"));
  EXPECT_GT(files->getFreeBytesCount(&ok), freeBefore);

  EXPECT_FALSE(files->rmdir("/T", true));
  EXPECT_EQ(KVR_Object::getLastError(), 127);
  EXPECT_FALSE(files->rmdir("/T", false));
  EXPECT_EQ(KVR_Object::getLastError(), 127);

  ASSERT_TRUE(files->writeFile("plain.bin", Bytes{1}));
  EXPECT_TRUE(files->rmdir("plain.bin", false));
  EXPECT_FALSE(files->exists("plain.bin"));
}

TEST_F(FatFileManagerTest, RecursiveListingFollowsEachDirectoryEntry) {
  mounted();
  ASSERT_TRUE(files->writeFile("path/f", Bytes{1}));
  ASSERT_TRUE(files->writeFile("path/d/g", Bytes{2}));
  std::list<std::string> out;
  ASSERT_TRUE(files->ls("path", out, true));
  EXPECT_EQ(out, (std::list<std::string>{"path/f", "path/d", "path/d/g"}));
  out.clear();
  ASSERT_TRUE(files->ls("path", out, false));
  EXPECT_EQ(out, (std::list<std::string>{"path/f", "path/d"}));
  EXPECT_FALSE(files->ls("nothing", out, true));
  EXPECT_EQ(KVR_Object::getLastError(), 127);
}

TEST_F(FatFileManagerTest, CdMakesPathsRelative) {
  mounted();
  ASSERT_TRUE(files->mkdir("/Show1"));
  ASSERT_TRUE(files->cd("/Show1"));
  ASSERT_TRUE(files->writeFile("inside.bin", Bytes{7}));
  EXPECT_TRUE(files->isFile("/Show1/inside.bin"));
  EXPECT_FALSE(files->cd("/Missing"));
  EXPECT_EQ(KVR_Object::getLastError(), 127);
}

TEST_F(FatFileManagerTest, SizesComeFromTheVolume) {
  mounted();
  FatTestVolume direct(disk);
  ASSERT_EQ(direct.mount(), KVR_FatResult_Ok);
  const uint64_t sectors = uint64_t(direct.volume.fatEntries - 2) * direct.volume.sectorsPerCluster;
  // Whole KiB: an odd sector count drops the last half KiB.
  EXPECT_EQ(files->getMemorySize(), sectors / 2 * 1024);
  bool ok = false;
  const uint64_t before = files->getFreeBytesCount(&ok);
  ASSERT_TRUE(ok);
  const uint64_t cluster = direct.volume.sectorsPerCluster * 512u;
  EXPECT_EQ(before % cluster, 0u);
  ASSERT_TRUE(files->writeFile("two.bin", pattern(cluster + 1, 6)));
  EXPECT_EQ(files->getFreeBytesCount(&ok), before - 2 * cluster);
  EXPECT_TRUE(ok);
}

TEST_F(FatFileManagerTest, AFullVolumeFailsTheWriteAndLeavesTheVolumeUsable) {
  mounted();
  bool ok = false;
  const uint64_t free = files->getFreeBytesCount(&ok);
  ASSERT_TRUE(ok);
  ProgressLog log;
  files->addFileCallBackProgress(&log);
  EXPECT_FALSE(files->writeFile("big.bin", pattern(free + 512, 7)));
  EXPECT_EQ(KVR_Object::getLastError(), 149);
  ASSERT_FALSE(log.reports.empty());
  EXPECT_EQ(log.reports.back().text, "Closing file ");
  files->removeFileCallBackProgress(&log);

  ASSERT_TRUE(files->eraseFile("big.bin"));
  EXPECT_EQ(files->getFreeBytesCount(&ok), free);
  ASSERT_TRUE(files->writeFile("small.bin", pattern(100, 8)));
}

TEST_F(FatFileManagerTest, AFailedSectorWriteFailsTheFileAndTheVolumeGoesOn) {
  mounted();
  FatTestVolume direct(disk);
  ASSERT_EQ(direct.mount(), KVR_FatResult_Ok);
  for (uint32_t s = direct.volume.dataStart; s < direct.volume.dataStart + 64; ++s) disk.failingWrites.insert(s);
  EXPECT_FALSE(files->writeFile("broken.bin", pattern(2000, 9)));
  EXPECT_EQ(KVR_Object::getLastError(), 123);
  disk.failingWrites.clear();
  ASSERT_TRUE(files->writeFile("after.bin", pattern(2000, 10))) << KVR_Object::getLastError();
  Bytes back;
  ASSERT_TRUE(files->readFile("after.bin", back, false));
  EXPECT_EQ(back, pattern(2000, 10));
}

// A file of more than 2 MiB whose size is no whole number of clusters, read
// into vectors that start out in each state a host may hand over; then with
// a sector failing part-way through its second half: the bytes before the
// failing cluster are the file's, the rest zeros, whatever the vector held.
TEST(FatFileManagerLargeRead, EveryStartingVectorGetsTheWholeFileOrItsGoodPartAndZeros) {
  RamSectorDevice disk(12288);
  FatTestVolume direct(disk);
  ASSERT_EQ(direct.format(KVR_FatFormat_Fat | KVR_FatFormat_NoTable), KVR_FatResult_Ok);
  FatShowDevice<KVR_Brane3A> device(disk);
  KVR_ZelFatFsFileManagerInterface* files = device.fat();
  ASSERT_NE(files, nullptr);
  const Bytes data = pattern(2 * 1024 * 1024 + 5000, 13);
  ASSERT_TRUE(files->writeFile("big.bin", data)) << KVR_Object::getLastError();
  files->disableCache();  // every read reaches the sectors
  ASSERT_EQ(direct.mount(), KVR_FatResult_Ok);
  const uint32_t clusterBytes = direct.volume.sectorsPerCluster * 512u;
  ASSERT_NE(data.size() % clusterBytes, 0u);
  // The first file of an empty volume starts at its first data sector.
  const uint32_t failingAt = 2 * 1024 * 1024 + clusterBytes + 512;
  ASSERT_LT(failingAt, data.size());
  const uint32_t good = failingAt / clusterBytes * clusterBytes;

  struct Start {
    const char* what;
    Bytes vector;
    size_t reserve;
  };
  const Start starts[] = {
      {"empty", {}, 0},
      {"holding bytes", Bytes(10, 0xEE), 0},
      {"kept from a longer file", Bytes(data.size() + 100, 0xEE), 0},
      {"reserved only", {}, data.size()},
  };
  for (bool failing : {false, true}) {
    disk.failingReads.clear();
    if (failing) disk.failingReads.insert(direct.volume.dataStart + failingAt / 512);
    for (const Start& start : starts) {
      SCOPED_TRACE(std::string(start.what) + (failing ? ", failing" : ""));
      Bytes back = start.vector;
      back.reserve(start.reserve);
      if (!failing) {
        ASSERT_TRUE(files->readFile("big.bin", back, false)) << KVR_Object::getLastError();
        EXPECT_TRUE(back == data);
        continue;
      }
      EXPECT_FALSE(files->readFile("big.bin", back, false));
      EXPECT_EQ(KVR_Object::getLastError(), 123);
      ASSERT_EQ(back.size(), data.size());
      EXPECT_TRUE(std::equal(back.begin(), back.begin() + good, data.begin()));
      EXPECT_EQ(std::count(back.begin() + good, back.end(), 0), static_cast<std::ptrdiff_t>(data.size() - good));
    }
  }
}

TEST_F(FatFileManagerTest, ADamagedSizeIsNotAllocated) {
  mounted();
  ASSERT_TRUE(files->writeFile("SIZED.BIN", pattern(100, 11)));
  // Find the entry's sector in the image and claim almost 4 GiB.
  const uint8_t name[] = "SIZED   BIN";
  std::vector<uint8_t>& image = disk.image();
  size_t at = 0;
  for (; at + 32 <= image.size(); at += 32) {
    if (std::memcmp(&image[at], name, 11) == 0) break;
  }
  ASSERT_LT(at + 32, image.size());
  const uint32_t sector = static_cast<uint32_t>(at / 512);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Hooks::readSector(*files, sector, bytes));
  const size_t offset = at % 512 + 28;
  bytes[offset] = 0xF0, bytes[offset + 1] = bytes[offset + 2] = bytes[offset + 3] = 0xFF;
  ASSERT_TRUE(Hooks::writeSector(*files, sector, bytes));
  // The volume keeps the directory sector in its window: mount afresh.
  ASSERT_TRUE(files->unmount());
  mounted();
  Bytes back(3, 1);
  EXPECT_FALSE(files->readFile("SIZED.BIN", back, false));
  EXPECT_EQ(KVR_Object::getLastError(), 11);
  EXPECT_LE(back.capacity(), 3u);

  EXPECT_FALSE(Hooks::writeSector(*files, sector, std::vector<uint8_t>(100)));
  EXPECT_EQ(KVR_Object::getLastError(), 28);
}

TEST_F(FatFileManagerTest, CorruptHookOverwritesOneSector) {
  mounted();
  ASSERT_TRUE(Hooks::corrupt(*files, 100, false));
  EXPECT_EQ(std::vector<uint8_t>(disk.sector(100), disk.sector(100) + 512), std::vector<uint8_t>(512, 0));
  ASSERT_TRUE(Hooks::corrupt(*files, 101, true));
  EXPECT_NE(std::vector<uint8_t>(disk.sector(101), disk.sector(101) + 512), std::vector<uint8_t>(512, 0));
}

TEST(FatFileManagerFormat, FormatsOneFat32PartitionAndKeepsTheCacheSwitch) {
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached);
    SparseSectorDevice disk(131072);
    FatShowDevice<KVR_Brane3A> device(disk);
    KVR_ZelFatFsFileManagerInterface* files = device.fat();
    ASSERT_NE(files, nullptr);
    files->enableCache(cached);
    std::vector<uint8_t> sector(512, 0xAB);
    ASSERT_EQ(device.sectors->writeSectorsCached(sector.data(), 5, 1), KVR_DiskResult_Ok);
    ASSERT_TRUE(files->formatMemory()) << KVR_Object::getLastError();
    EXPECT_EQ(files->isCacheEnabled(), cached);
    EXPECT_EQ(device.sectors->getCachedSectorCount(), 0u);
    ASSERT_TRUE(files->writeFile("Show1/conf.ini", Bytes{'a'})) << KVR_Object::getLastError();
    EXPECT_GT(files->getMemorySize(), 60u * 1024 * 1024);

    // Formatting a mounted volume again empties it.
    ASSERT_TRUE(files->formatMemory());
    EXPECT_FALSE(files->exists("Show1"));
    Bytes back;
    EXPECT_FALSE(files->readFile("Show1/conf.ini", back, false));
    EXPECT_EQ(KVR_Object::getLastError(), 127);

    FatTestVolume direct(disk);
    ASSERT_EQ(direct.mount(), KVR_FatResult_Ok);
    EXPECT_EQ(direct.volume.fsType, KVR_FatType_Fat32);
    EXPECT_EQ(direct.volume.volumeStart, 63u);
  }
}

}  // namespace
