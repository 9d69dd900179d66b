// The FAT module against dosfstools, mtools and sfdisk on image files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interop/InteropProcess.h"
#include "storage/fat/KVR_Fat.h"
#include "support/FatTestVolume.h"
#include "support/FileSectorDevice.h"

namespace {

using interop::capture;
using interop::shellQuoted;

using interop::programPath;

// The value after the first "name" in a listing such as sfdisk -d gives:
// "start=          63, size=  131009, type=c".
std::string field(const std::string& text, const std::string& name) {
  // The first match counts, so with several partitions this reads the first one. The name includes
  // its "=", and a name that is not found gives an empty string.
  size_t at = text.find(name);
  if (at == std::string::npos) return "";
  at = text.find_first_not_of(' ', at + name.size());
  size_t end = text.find_first_of(", \n", at);
  // The value ends at a comma, blank or line end, or at the end of the text. The test for npos
  // comes first because substr would throw on that position.
  return at == std::string::npos ? "" : text.substr(at, end - at);
}

// Repeatable pseudo-random content from a xorshift generator: the same size and seed give the same
// bytes, so a test can build the expected data again instead of keeping it. The added 1 keeps seed
// 0 from starting at state 0, which xorshift never leaves.
std::string bytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x);
  }
  return out;
}

void writeHostFile(const std::string& path, const std::string& data) {
  // The temporary stream closes at the end of the statement, so the data is in the file before an
  // external tool opens it. Existing content is replaced.
  std::ofstream(path, std::ios::binary) << data;
}

// Gives each test its own directory with one image file, plus wrappers that run the external tools
// on a volume inside that image. Volume positions are counted in 512-byte sectors, and 0 means
// that the volume fills the image.
class FatInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"fsck.fat", "mkfs.fat", "mcopy", "mdir", "mmd", "sfdisk"}) {
      // Skipping in SetUp keeps the test body from running at all.
      if (programPath(tool).empty()) GTEST_SKIP() << tool << " is not installed (dosfstools, mtools, fdisk)";
    }
    ASSERT_FALSE(dir.path().empty());
    image = dir.path() + "/disk.img";
  }

  // fsck.fat -n on the volume, which starts at sector start of the image.
  int fsck(uint32_t start, std::string* out) {
    std::string target = image;
    // fsck.fat has no option for an offset, so a partition is first copied to a file of its own. A
    // volume at sector 0 is checked in place.
    if (start) {
      target = dir.path() + "/part.img";
      capture("dd if=" + shellQuoted(image) + " of=" + shellQuoted(target) + " bs=512 skip=" + std::to_string(start) +
              " status=none");
    }
    return capture(programPath("fsck.fat") + " -n " + shellQuoted(target), out);
  }
  // An mtools command on the volume at sector start, with UTF-8 names.
  int mtools(const std::string& tool, uint32_t start, const std::string& args, std::string* out = nullptr) {
    // mtools takes the offset in bytes after "@@": sector 63 becomes "@@32256". The arguments go
    // to the shell as they are, so callers quote names that contain spaces.
    std::string drive = image + (start ? "@@" + std::to_string(start * 512) : "");
    return capture("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + programPath(tool) + " -i " + shellQuoted(drive) + " " + args,
                   out);
  }

  interop::TempDir dir;
  std::string image;
};

// A volume to format: its size in 512-byte sectors, the format options, and the FAT type that must
// come out. 131072 sectors are 64 MiB.
struct FormatCase {
  const char* name;
  uint32_t sectors;
  uint8_t options;
  uint8_t type;
};

TEST_F(FatInterop, ImagesWeFormatPassFsck) {
  const FormatCase cases[] = {
      {"FAT32 in a partition", 131072, KVR_FatFormat_Fat32, KVR_FatType_Fat32},
      {"FAT32 without a table", 131072, KVR_FatFormat_Fat32 | KVR_FatFormat_NoTable, KVR_FatType_Fat32},
      {"FAT16 without a table", 32768, KVR_FatFormat_Fat | KVR_FatFormat_NoTable, KVR_FatType_Fat16},
      {"FAT12 without a table", 4096, KVR_FatFormat_Fat | KVR_FatFormat_NoTable, KVR_FatType_Fat12},
      {"FAT16 in a partition", 32768, KVR_FatFormat_Fat, KVR_FatType_Fat16},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the image of the one before, whose boot sector or partition table
    // could otherwise be taken for the new one.
    unlink(image.c_str());
    FileSectorDevice disk(image, c.sectors);
    ASSERT_TRUE(disk.isOpen());
    FatTestVolume fat(disk);
    ASSERT_EQ(fat.format(c.options), KVR_FatResult_Ok);
    ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
    ASSERT_EQ(fat.volume.fsType, c.type);
    const uint32_t start = fat.volume.volumeStart;
    // With a partition table the volume starts at sector 63; without one it starts at sector 0.
    EXPECT_EQ(start, (c.options & KVR_FatFormat_NoTable) ? 0u : 63u);
    std::string out;
    EXPECT_EQ(fsck(start, &out), 0) << out;
    if (c.type == KVR_FatType_Fat32) {
      std::ifstream in(image, std::ios::binary);
      // On FAT32 the sector after the boot sector is FSInfo, with the free cluster count at byte
      // 488. For a volume at sector 63 that is byte 64 * 512 + 488 = 33256 of the image.
      in.seekg((start + 1) * 512 + 488);
      uint32_t free = 0;
      in.read(reinterpret_cast<char*>(&free), 4);
      // Entries 0 and 1 of the FAT stand for no cluster, and the empty root directory takes one.
      EXPECT_EQ(free, fat.volume.fatEntries - 2 - 1);
    }
    if (start) {
      ASSERT_EQ(capture(programPath("sfdisk") + " -d " + shellQuoted(image), &out), 0) << out;
      EXPECT_EQ(field(out, "start="), "63") << out;
      // The partition takes everything after its first sector: 131072 - 63 = 131009.
      EXPECT_EQ(field(out, "size="), std::to_string(c.sectors - 63)) << out;
      // Type c is FAT32 with LBA addressing, type 4 is FAT16 below 32 MiB.
      EXPECT_EQ(field(out, "type="), c.type == KVR_FatType_Fat32 ? "c" : "4") << out;
    }
  }
}

// Leaves a volume that has seen nested directories, long names, an overwrite and deletions, then
// lets fsck.fat judge its structure and mtools read back every file that should remain.
TEST_F(FatInterop, FilesWeWriteAreReadByMtoolsAndKeepFsckClean) {
  const FormatCase cases[] = {
      {"FAT32 in a partition", 131072, KVR_FatFormat_Fat32, KVR_FatType_Fat32},
      {"FAT16 without a table", 32768, KVR_FatFormat_Fat | KVR_FatFormat_NoTable, KVR_FatType_Fat16},
      {"FAT12 without a table", 4096, KVR_FatFormat_Fat | KVR_FatFormat_NoTable, KVR_FatType_Fat12},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(image.c_str());
    FileSectorDevice disk(image, c.sectors);
    FatTestVolume fat(disk);
    ASSERT_EQ(fat.format(c.options), KVR_FatResult_Ok);
    ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
    const uint32_t start = fat.volume.volumeStart;
    std::vector<std::pair<std::string, std::string>> files;
    // All seven names shorten to the same six letters, so their short names collide and need
    // numbered tails.
    for (int i = 1; i <= 7; ++i) files.push_back({"longfilename" + std::to_string(i) + ".txt", bytes(100 * i, i)});
    files.push_back({"Show1/conf.ini", "[show]\nversion=3\n"});
    files.push_back({"Show1/Scenes/a rather long scene name.bin", bytes(700000, 11)});
    files.push_back({"readme.txt", bytes(513, 12)});
    ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/Show1").c_str()), KVR_FatResult_Ok);
    ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/Show1/Scenes").c_str()), KVR_FatResult_Ok);
    ASSERT_EQ(KVR_Fat_Mkdir(fat.path("/Old").c_str()), KVR_FatResult_Ok);
    // This file and the next two are written first, so that the later overwrite and the deletions
    // have clusters to give back.
    ASSERT_EQ(fat.writeFile("/Old/x.bin", bytes(5000, 5)), KVR_FatResult_Ok);
    ASSERT_EQ(fat.writeFile("/gone.bin", bytes(9000, 6)), KVR_FatResult_Ok);
    // Written again below with only 513 bytes. The clusters of the longer version must be freed,
    // or fsck.fat finds a chain that does not fit the file size.
    ASSERT_EQ(fat.writeFile("/readme.txt", bytes(40000, 7)), KVR_FatResult_Ok);
    for (const auto& [name, data] : files) ASSERT_EQ(fat.writeFile("/" + name, data), KVR_FatResult_Ok) << name;
    ASSERT_EQ(KVR_Fat_Unlink(fat.path("/gone.bin").c_str()), KVR_FatResult_Ok);
    ASSERT_EQ(KVR_Fat_Unlink(fat.path("/Old/x.bin").c_str()), KVR_FatResult_Ok);
    // Unlink removes directories too; x.bin goes first so that this one is empty.
    ASSERT_EQ(KVR_Fat_Unlink(fat.path("/Old").c_str()), KVR_FatResult_Ok);

    std::string out;
    EXPECT_EQ(fsck(start, &out), 0) << out;
    ASSERT_EQ(mtools("mdir", start, "-a ::/", &out), 0) << out;
    // The numbered short names are checked for the first five files only; for the sixth and
    // seventh just the long name is.
    for (int i = 1; i <= 5; ++i) {
      EXPECT_NE(out.find("LONGFI~" + std::to_string(i) + " TXT"), std::string::npos) << out;
    }
    for (int i = 1; i <= 7; ++i) EXPECT_NE(out.find("longfilename" + std::to_string(i) + ".txt"), std::string::npos);
    EXPECT_EQ(out.find("gone"), std::string::npos) << out;
    EXPECT_EQ(out.find("Old"), std::string::npos) << out;
    ASSERT_EQ(mtools("mdir", start, "::/Show1/Scenes", &out), 0) << out;
    EXPECT_NE(out.find("a rather long scene name.bin"), std::string::npos) << out;
    for (const auto& [name, data] : files) {
      const std::string copy = dir.path() + "/copy";
      // mcopy asks before it overwrites a file, so the last copy has to go first.
      unlink(copy.c_str());
      ASSERT_EQ(mtools("mcopy", start, shellQuoted("::/" + name) + " " + shellQuoted(copy), &out), 0) << name << out;
      EXPECT_EQ(interop::readFile(copy), data) << name;
    }
  }
}

// A volume for mkfs.fat to make. Its size is in KiB, not sectors: 2048 here is as large as 4096
// sectors in FormatCase.
struct ForeignCase {
  const char* name;
  const char* mkfsArgs;
  uint32_t kib;
  uint8_t type;
};

// The reverse direction: mkfs.fat and mtools build and fill the volume, then the library mounts
// it, reads it, writes to it, and the tools check it again.
TEST_F(FatInterop, ImagesMadeByMkfsAndMtoolsAreReadAsTheyAre) {
  const ForeignCase cases[] = {
      {"FAT12, one FAT", "-F 12 -f 1", 2048, KVR_FatType_Fat12},
      {"FAT12, two FATs", "-F 12 -f 2", 2048, KVR_FatType_Fat12},
      {"FAT16, one FAT", "-F 16 -f 1", 32768, KVR_FatType_Fat16},
      {"FAT16, two FATs", "-F 16 -f 2", 32768, KVR_FatType_Fat16},
      {"FAT32, one FAT", "-F 32 -f 1", 65536, KVR_FatType_Fat32},
      {"FAT32, two FATs", "-F 32 -f 2", 65536, KVR_FatType_Fat32},
  };
  const std::vector<std::pair<std::string, std::string>> files = {
      {"plain.txt", "plain\n"},       {"Mixed Case Name.Data", bytes(3000, 1)},
      {"Größe.bin", bytes(70000, 2)}, {"sub/deeper/inner file.bin", bytes(12345, 3)},
      {"sub/empty.bin", ""},
  };
  for (const ForeignCase& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(image.c_str());
    std::string out;
    // With -C mkfs.fat creates the image file itself, which is why the old one was removed above.
    // It writes no partition table, so the tools work at sector 0 throughout this test.
    ASSERT_EQ(
        capture(programPath("mkfs.fat") + " -C " + c.mkfsArgs + " " + shellQuoted(image) + " " + std::to_string(c.kib),
                &out),
        0)
        << out;
    ASSERT_EQ(mtools("mmd", 0, "::/sub ::/sub/deeper", &out), 0) << out;
    for (const auto& [name, data] : files) {
      const std::string host = dir.path() + "/host";
      writeHostFile(host, data);
      ASSERT_EQ(mtools("mcopy", 0, shellQuoted(host) + " " + shellQuoted("::/" + name), &out), 0) << out;
    }
    writeHostFile(dir.path() + "/host", "x");
    // The first name exists in code page 437, the second has no characters there, so the two take
    // different paths when listed.
    for (const char* name : {"::/café.txt", "::/日本語.txt"}) {
      ASSERT_EQ(mtools("mcopy", 0, shellQuoted(dir.path() + "/host") + " " + name, &out), 0) << out;
    }

    FileSectorDevice disk(image);
    FatTestVolume fat(disk);
    ASSERT_EQ(fat.mount(), KVR_FatResult_Ok);
    EXPECT_EQ(fat.volume.fsType, c.type);
    for (const auto& [name, data] : files) {
      // The library takes names as code page 437 bytes while mtools was given UTF-8. The literal
      // is split because the "e" would otherwise be read as another digit of the hex escape.
      std::string cp437 = name;
      if (name == "Größe.bin")
        cp437 =
            "Gr\x94\xE1"
            "e.bin";  // ö and ß in code page 437
      std::string back;
      ASSERT_EQ(fat.readFile("/" + cp437, back), KVR_FatResult_Ok) << name;
      EXPECT_EQ(back, data) << name;
    }
    // mtools keeps "café.txt" as the short name CAFÉ.TXT with lower-case flags
    // and no long name: the flags lower the ASCII letters only. A long name
    // outside code page 437 lists as its short name.
    std::vector<std::string> names = fat.names("/");
    // 0x90 is the capital É in code page 437 and 0x82 the small é, so the listing must show the
    // capital beside lower-case ASCII letters.
    EXPECT_NE(std::find(names.begin(), names.end(), "caf\x90.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(),
                        "Gr\x94\xE1"
                        "e.bin"),
              names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "caf\x82.txt"), names.end());
    std::string back;
    EXPECT_EQ(fat.readFile("/caf\x90.txt", back), KVR_FatResult_Ok);
    std::vector<KVR_FatFileInfo> infos;
    ASSERT_EQ(fat.list("/", infos), KVR_FatResult_Ok);
    bool sawShortOnly = false;
    for (const auto& info : infos) {
      // The name is recognised by its shape, a leading underscore and an upper-case extension,
      // because its exact short form is up to mtools. Opening it by that listed name must reach
      // the one-byte file.
      if (std::string(info.name).find("TXT") != std::string::npos && std::string(info.name)[0] == '_') {
        sawShortOnly = true;
        EXPECT_EQ(fat.readFile(std::string("/") + info.name, back), KVR_FatResult_Ok);
        EXPECT_EQ(back, "x");
      }
    }
    EXPECT_TRUE(sawShortOnly);

    // Our writes into their image keep it clean, both FATs included.
    ASSERT_EQ(fat.writeFile("/sub/ours.bin", bytes(20000, 9)), KVR_FatResult_Ok);
    ASSERT_EQ(KVR_Fat_Unlink(fat.path("/plain.txt").c_str()), KVR_FatResult_Ok);
    EXPECT_EQ(fsck(0, &out), 0) << out;
    const std::string copy = dir.path() + "/copy";
    unlink(copy.c_str());
    ASSERT_EQ(mtools("mcopy", 0, "::/sub/ours.bin " + shellQuoted(copy), &out), 0) << out;
    // Built again from the same size and seed as the data written above.
    EXPECT_EQ(interop::readFile(copy), bytes(20000, 9));
  }
}

}  // namespace
