/*
 * Checks the pictures a KVR_Brane3A writes into its storage: name pictures drawn for the scenes
 * and zones of a show, and language pictures copied from a resource file built with the test's
 * key. DeviceFilesWriter passes each write to a MemoryBrane3A, whose storage keeps the files, logs
 * the operations and refuses names on request. The fixture swaps the resource key and the resource
 * folder, both shared by the whole process, and puts them back afterwards, so these tests must not
 * run at the same time in one process. The last test needs no fixture and covers the map from key
 * names to indices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/shows/KVR_Scene.h"
#include "kavrone/zel/resources/KVR_Ressources.h"
#include "support/TestErrors.h"
#include "support/families/Brane3AVariants.h"
#include "support/shows/RecordingWriter.h"
#include "support/shows/SampledTestShow.h"
#include "unit/zel/resources/ResourceTestFiles.h"
#include "zel/resources/KVR_ResourceKey.h"

using namespace ResourceTestFiles;

namespace {

using B3 = KVR_Brane3A;

// Writes through the device's file manager, so the files land in the
// device's storage; the progress reports stay with the writer.
class DeviceFilesWriter : public RecordingWriter {
 public:
  // Keeps a reference, so the device must outlive the writer.
  explicit DeviceFilesWriter(MemoryBrane3A& device) : m_device(device) {}
  using KVR_Writer::writeFile;
  // The using-declaration above keeps inherited overloads of writeFile visible, which this
  // override would hide. The size is noted before the write, so a refused file has an entry too,
  // and the storage's refusal is passed back to the caller.
  bool writeFile(const std::string& name, std::istream* stream, uint64_t size) override {
    sizes[name] = size;
    return m_device.files()->writeFile(name, *stream, size);
  }

 private:
  MemoryBrane3A& m_device;
};

// A fixed pattern, so the generator and the reader agree on the key: bytes 0, 1 and 2 are 0x5C,
// 0x5F and 0x5A.
std::vector<uint8_t> testKey() {
  std::vector<uint8_t> key(KVR_ResourceKey::Size);
  for (unsigned int i = 0; i < key.size(); ++i) key[i] = uint8_t(0x5C ^ (3 * i));
  return key;
}

// The key as the generator takes it.
std::string testKeyHex() {
  std::string hex;
  // Two digits and the terminator snprintf adds; 0x5C becomes "5c".
  char digits[3];
  for (uint8_t b : testKey()) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  return hex;
}

// Reads four bytes with the lowest first: 6A 00 00 00 gives 106. There is no range check, so the
// caller makes sure that at + 3 lies inside the file.
uint32_t le32(const std::vector<uint8_t>& file, size_t at) {
  return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24;
}

// A device whose resource folder is a scratch folder of the test, with the
// default font in it unless the test takes it away.
class KVR_Brane3ADisplayTest : public ::testing::Test {
 protected:
  // Both old values are read before SetUp changes anything. GoogleTest calls TearDown after a
  // skipped SetUp as well, and it then restores the same values.
  KVR_Brane3ADisplayTest() : m_builtKey(KVR_ResourceKey::get()), m_previousFolder(resources().getResourcesPath()) {}
  void SetUp() override {
    // The checks come before any shared state changes, and copy_file below throws if the font is
    // not there.
    SKIP_WITHOUT(missingTools());
    SKIP_WITHOUT(missingFile(DejaVuSans));
    KVR_ResourceKey::replaceForTests(testKey());
    resources().setResourcesPath(m_scratch.folder());
    std::filesystem::copy_file(DejaVuSans, m_scratch.file("font.ttc"));
  }
  void TearDown() override {
    resources().setResourcesPath(m_previousFolder);
    KVR_ResourceKey::replaceForTests(m_builtKey);
  }
  static KVR_Ressources& resources() { return *KVR_Ressources::getInstance(); }

  // "images.xrc" holding, for each name, "Brane3_Languages/<name>" with the
  // bytes pictureBytes(name).
  void makeImages(const std::vector<std::string>& names) {
    // After the fixed arguments come pairs: the name inside the resource, then the path of the
    // file holding its bytes.
    std::vector<std::string> arguments = {"resource", m_scratch.file("images.xrc"), testKeyHex(), "1", "0"};
    for (const std::string& name : names) {
      const std::string path = m_scratch.file("item-" + name);
      writeFile(path, pictureBytes(name));
      arguments.push_back("Brane3_Languages/" + name);
      arguments.push_back(path);
    }
    generate(arguments);
  }
  // The bytes contain the name, so a picture stored under another picture's name is noticed.
  // Beyond "BM" they are no real bitmap: the device has to copy them unread.
  static std::vector<uint8_t> pictureBytes(const std::string& name) {
    std::string text = "BM picture of " + name;
    return std::vector<uint8_t>(text.begin(), text.end());
  }
  static std::vector<std::string> allLanguageNames() {
    return std::vector<std::string>(std::begin(B3::LanguagePictureNames), std::end(B3::LanguagePictureNames));
  }

  // Columns holding ink in each band of rows of a picture as PIL reads it.
  std::vector<unsigned int> inkWidths(const std::vector<uint8_t>& file, unsigned int bands) {
    const std::string path = m_scratch.file("picture.bmp");
    writeFile(path, file);
    // The generator answers with the width and the height, then one token per pixel, row by row.
    std::istringstream pixels(generate({"pixels", path}));
    unsigned int width = 0, height = 0;
    pixels >> width >> height;
    std::vector<std::vector<bool>> ink(bands, std::vector<bool>(width, false));
    for (unsigned int y = 0; y < height; ++y) {
      for (unsigned int x = 0; x < width; ++x) {
        std::string rgba;
        pixels >> rgba;
        // Ink is a pixel whose first colour byte is below 128. The row picks the band: with 60
        // rows and 3 bands, row 19 falls in band 0, row 20 in band 1 and row 59 in band 2. A
        // column counts once per band, however many of its pixels are dark.
        if (rgba.size() == 8 && std::stoul(rgba.substr(0, 2), nullptr, 16) < 128) ink[y * bands / height][x] = true;
      }
    }
    std::vector<unsigned int> widths;
    for (const auto& band : ink) widths.push_back(unsigned(std::count(band.begin(), band.end(), true)));
    return widths;
  }

  ScratchFolder m_scratch;
  std::vector<uint8_t> m_builtKey;
  std::string m_previousFolder;
};

// A show of three scenes added out of order, with names of different widths,
// and two zones.
struct NamedShow : SampledTestShow {
  // In number order the scenes 3, 5 and 9 have seven, three and one letters. In the order of
  // adding, the widths would run one, seven, three and the test would fail.
  NamedShow() {
    addScene(9)->setName(KVR_WString("W"));
    addScene(3)->setName(KVR_WString("WWWWWWW"));
    addScene(5)->setName(KVR_WString("WWW"));
    zone.setName(KVR_WString("Front"));
    second.setName(KVR_WString("Back"));
    show.addZone(&second);
  }
  // The show is a member of the base class, so it already exists when this initializer takes its
  // address.
  KVR_SsaZone second{&show, false};
};

}  // namespace

TEST_F(KVR_Brane3ADisplayTest, NamePicturesHoldOneBandPerNameInSceneNumberOrder) {
  MemoryBrane3A device(0x102);
  NamedShow named;
  DeviceFilesWriter writer(device);
  // A start other than 0 shows that the call adds to the caller's counter: 5 plus one step for
  // each of two pictures is 7.
  uint32_t progress = 5;
  EXPECT_EQ(device.getExtraShowFilesProgress(&named.show), 2u);
  ASSERT_TRUE(device.writeExtraShowFiles(&named.show, writer, progress, 40));

  EXPECT_EQ(progress, 7u);
  const std::vector<RecordingWriter::Report> expected = {{5, 40, "Writing Scene Name"}, {6, 40, "Writing Scene Name"}};
  EXPECT_EQ(writer.reports, expected);
  // The picture is handed over with size 0 although the stored file is longer than 30 bytes, so a
  // writer can't rely on this argument for the length.
  EXPECT_EQ(writer.sizes["SceneName_105x20.bmp"], 0u);
  ASSERT_EQ(device.storage.files.size(), 2u);

  struct Expected {
    const char* name;
    uint32_t height;
  };
  for (const Expected& picture : {Expected{"SceneName_105x20.bmp", 60}, Expected{"ZoneName_105x20.bmp", 40}}) {
    SCOPED_TRACE(picture.name);
    const std::vector<uint8_t>& file = device.storage.files[picture.name];
    ASSERT_GT(file.size(), 30u);
    // In a BMP header the width is at byte 18, the height at 22 and the bits per pixel at 28; the
    // size check above covers these reads. The width is 106 although the file name says 105, and
    // each name adds 20 rows: 60 for three scenes, 40 for two zones.
    EXPECT_EQ(le32(file, 18), 106u);
    EXPECT_EQ(le32(file, 22), picture.height);
    EXPECT_EQ(file[28] | file[29] << 8, 16);
  }

  // Seven, three and one letters: the bands follow ascending scene numbers.
  const std::vector<unsigned int> scenes = inkWidths(device.storage.files["SceneName_105x20.bmp"], 3);
  // Widths are compared with each other and not with fixed numbers, so the test doesn't depend on
  // the font's exact metrics.
  ASSERT_EQ(scenes.size(), 3u);
  EXPECT_GT(scenes[0], scenes[1]);
  EXPECT_GT(scenes[1], scenes[2]);
  EXPECT_GT(scenes[2], 0u);
  const std::vector<unsigned int> zones = inkWidths(device.storage.files["ZoneName_105x20.bmp"], 2);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_GT(zones[0], zones[1]);
  EXPECT_GT(zones[1], 0u);
}

TEST_F(KVR_Brane3ADisplayTest, NamePicturesStopAtAMissingFontOrARefusedFile) {
  MemoryBrane3A device(0x102);
  NamedShow named;
  DeviceFilesWriter writer(device);
  uint32_t progress = 0;

  // The refusal hits the first picture, and the zone picture must then not be tried: the log holds
  // the one refused write.
  device.storage.failing["SceneName_105x20.bmp"] = 34;
  EXPECT_FALSE(device.writeExtraShowFiles(&named.show, writer, progress, 10));
  EXPECT_TRUE(device.storage.files.empty());
  EXPECT_EQ(device.storage.operations, std::vector<std::string>{"write SceneName_105x20.bmp"});

  // Without the font in the resource folder the default is "font.ttc" in
  // the current directory.
  if (std::filesystem::exists("font.ttc")) GTEST_SKIP() << "font.ttc in the current directory";
  std::filesystem::remove(m_scratch.file("font.ttc"));
  // Traces of the first half are cleared, so the empty lists below speak for the missing font
  // alone.
  device.storage.failing.clear();
  device.storage.operations.clear();
  writer.reports.clear();
  progress = 3;
  EXPECT_FALSE(device.writeExtraShowFiles(&named.show, writer, progress, 10));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_MissingFont);
  // The font is needed before the first report: a failure there leaves the counter at 3 and the
  // storage untouched.
  EXPECT_EQ(progress, 3u);
  EXPECT_TRUE(writer.reports.empty());
  EXPECT_TRUE(device.storage.operations.empty());
}

TEST_F(KVR_Brane3ADisplayTest, LanguagePicturesFromFirmware0x102SkipWhatTheResourceLacks) {
  std::vector<std::string> present = allLanguageNames();
  present.pop_back();  // "SceneLockArea.bmp"
  makeImages(present);

  MemoryBrane3A older(0x101);
  DeviceFilesWriter olderWriter(older);
  // One counter serves both devices: the older one leaves it at 4, the newer one adds 13 pictures
  // and ends at 17.
  uint32_t progress = 4;
  EXPECT_EQ(older.getExtraRootFilesProgress(), 1u);
  EXPECT_TRUE(older.writeExtraRootFiles(olderWriter, progress, 30));
  EXPECT_EQ(progress, 4u);
  EXPECT_TRUE(older.storage.operations.empty());

  MemoryBrane3A device(0x102);
  DeviceFilesWriter writer(device);
  // Clears earlier errors, so the check after the write shows that skipping a picture leaves no
  // error behind.
  clearError();
  // The forecast counts all 14 names; the one missing from the resource is never reported, so the
  // real progress is 13.
  EXPECT_EQ(device.getExtraRootFilesProgress(), 14u);
  ASSERT_TRUE(device.writeExtraRootFiles(writer, progress, 30));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError);
  EXPECT_EQ(progress, 17u);

  std::vector<std::string> written;
  for (const std::string& name : present) {
    written.push_back("write Language\\" + name);
    EXPECT_EQ(device.storage.files["Language\\" + name], pictureBytes(name)) << name;
  }
  EXPECT_EQ(device.storage.operations, written);
  ASSERT_EQ(writer.reports.size(), 13u);
  for (unsigned int i = 0; i < 13; ++i) {
    // A report carries the counter as it stood before its picture: 4 for the first, 16 for the
    // last. Index i fits both lists because the name taken out was the last one.
    const RecordingWriter::Report expected{4 + i, 30,
                                           std::string("Writing International File: ") + B3::LanguagePictureNames[i]};
    EXPECT_EQ(writer.reports[i], expected);
  }
}

TEST_F(KVR_Brane3ADisplayTest, ARefusedLanguagePictureEndsTheWrite) {
  makeImages(allLanguageNames());
  MemoryBrane3A device(0x200);
  DeviceFilesWriter writer(device);
  device.storage.failing["Language\\DimmerJapanese.bmp"] = 34;
  uint32_t progress = 0;
  EXPECT_FALSE(device.writeExtraRootFiles(writer, progress, 14));
  EXPECT_EQ(device.storage.operations,
            (std::vector<std::string>{"write Language\\ColorChinese.bmp", "write Language\\ColorRussian.bmp",
                                      "write Language\\DimmerJapanese.bmp"}));
  // The refused third picture is counted as well, since the counter moves on before the result of
  // the write ends the loop.
  EXPECT_EQ(progress, 3u);
}

TEST(KVR_Brane3AKeyMap, MapsEachKeyNameExactlyAndIsBuiltOnce) {
  MemoryBrane3A device(0x200);
  const std::map<std::string, int>* fromOther = nullptr;
  // Two threads may ask for the map at the same moment and must get the same pointer. The other
  // thread's result is read after join, which makes its write visible here.
  std::thread other([&] { fromOther = device.getStateKeyIndexMap(); });
  const std::map<std::string, int>* map = device.getStateKeyIndexMap();
  other.join();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(fromOther, map);
  EXPECT_EQ(device.getStateKeyIndexMap(), map);

  EXPECT_EQ(map->size(), 11u);
  EXPECT_EQ(map->at("Set"), 0);
  EXPECT_EQ(map->at("Dimmer"), 8);
  EXPECT_EQ(map->at("Slider"), 10);
  EXPECT_EQ(map->count("slider"), 0u);
}
