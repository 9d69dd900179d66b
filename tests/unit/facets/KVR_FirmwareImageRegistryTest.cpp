#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "support/FirmwareFakes.h"

namespace {

const char* const Holder = "KVR_TestModel_Firmware";

// A resource folder of its own for each test, with the registry pointed at it.
class KVR_FirmwareImageRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("kvr_firmware_" + std::to_string(getpid()) + "_" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder / "firmware" / Holder);
    KVR_FirmwareImageRegistry::setResourcesPath(folder.string());
    info = {0x122, 1576681228, 300, 33};
    ASSERT_TRUE(registry.addImageInfo(Holder, 0, info));
    image = patternBytes(info.imageSize, 3);
    block = patternBytes(info.blockSize, 200);
  }
  void TearDown() override {
    KVR_FirmwareImageRegistry::setResourcesPath("");
    std::filesystem::remove_all(folder);
  }

  std::string stablePath() const { return (folder / "firmware" / Holder / "STABLE.bin").string(); }
  std::vector<uint8_t> goodHeader() const { return imageFileHeader("KVFW", info.version, 33, info.date); }

  static bool lastErrorNames(const std::string& text) {
    return KVR_Object::getLastErrorDescription().find(text) != std::string::npos;
  }

  std::filesystem::path folder;
  KVR_FirmwareImageRegistry registry;
  KVR_FirmwareImageRegistry::ImageInfo info;
  std::vector<uint8_t> image, block;
};

TEST_F(KVR_FirmwareImageRegistryTest, AnswersMetadataWithoutAnyFile) {
  KVR_FirmwareImageRegistry::ImageInfo read;
  ASSERT_TRUE(registry.getImageInfo(Holder, 0, read));
  EXPECT_EQ(read, info);
  EXPECT_FALSE(registry.getImageInfo(Holder, 1, read));
  EXPECT_EQ(KVR_Object::getLastError(), 28);

  // Names that would leave the firmware folder, and channels outside 0 to 2.
  for (const char* bad : {"", "../etc", "a/b", "a b", "x\\y"}) {
    EXPECT_FALSE(registry.addImageInfo(bad, 0, info)) << bad;
    EXPECT_EQ(KVR_Object::getLastError(), 28);
  }
  EXPECT_FALSE(registry.addImageInfo(Holder, 3, info));
  EXPECT_FALSE(registry.addImageInfo(Holder, -1, info));
  EXPECT_EQ(registry.getImageFilePath(Holder, 2), (folder / "firmware" / Holder / "TESTING.bin").string());
}

TEST_F(KVR_FirmwareImageRegistryTest, LoadsAMatchingFile) {
  writeImageFile(stablePath(), goodHeader(), image, block);
  KVR_FirmwareImageRegistry::Image loaded;
  ASSERT_TRUE(registry.loadImage(Holder, 0, loaded));
  EXPECT_EQ(loaded.image, image);
  EXPECT_EQ(loaded.block, block);
}

TEST_F(KVR_FirmwareImageRegistryTest, MissingFileIsRefusedNamingIt) {
  KVR_FirmwareImageRegistry::Image loaded;
  EXPECT_FALSE(registry.loadImage(Holder, 0, loaded));
  EXPECT_EQ(KVR_Object::getLastError(), 33);
  EXPECT_TRUE(lastErrorNames(stablePath())) << KVR_Object::getLastErrorDescription();
  EXPECT_TRUE(loaded.image.empty());

  EXPECT_FALSE(registry.loadImage("KVR_Unknown_Firmware", 0, loaded));
  EXPECT_EQ(KVR_Object::getLastError(), 28);
}

TEST_F(KVR_FirmwareImageRegistryTest, FileNotMatchingItsMetadataIsRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> header;
    size_t imageSize;
  };
  const Case cases[] = {
      {"magic", imageFileHeader("KVFX", info.version, 33, info.date), info.imageSize},
      {"version", imageFileHeader("KVFW", 0x121, 33, info.date), info.imageSize},
      {"block length", imageFileHeader("KVFW", info.version, 128, info.date), info.imageSize},
      {"date", imageFileHeader("KVFW", info.version, 33, info.date + 1), info.imageSize},
      {"short", goodHeader(), info.imageSize - 1},
      {"long", goodHeader(), info.imageSize + 1},
  };
  for (const Case& c : cases) {
    writeImageFile(stablePath(), c.header, patternBytes(c.imageSize, 3), block);
    KVR_FirmwareImageRegistry::Image loaded;
    EXPECT_FALSE(registry.loadImage(Holder, 0, loaded)) << c.what;
    EXPECT_EQ(KVR_Object::getLastError(), 28) << c.what;
    EXPECT_TRUE(lastErrorNames(stablePath())) << c.what;
    EXPECT_TRUE(loaded.image.empty()) << c.what;
  }
}

TEST_F(KVR_FirmwareImageRegistryTest, HostRegisteredBytesStandInForTheFile) {
  EXPECT_FALSE(registry.registerImageBytes(Holder, 0, patternBytes(299, 3), block));
  EXPECT_EQ(KVR_Object::getLastError(), 28);
  EXPECT_FALSE(registry.registerImageBytes(Holder, 0, image, patternBytes(128, 0)));
  EXPECT_FALSE(registry.registerImageBytes(Holder, 1, image, block));

  ASSERT_TRUE(registry.registerImageBytes(Holder, 0, image, block));
  KVR_FirmwareImageRegistry::Image loaded;
  ASSERT_TRUE(registry.loadImage(Holder, 0, loaded));
  EXPECT_EQ(loaded.image, image);
  EXPECT_EQ(loaded.block, block);

  // New metadata of another size drops bytes that no longer fit.
  KVR_FirmwareImageRegistry::ImageInfo larger = info;
  larger.imageSize = 400;
  ASSERT_TRUE(registry.addImageInfo(Holder, 0, larger));
  EXPECT_FALSE(registry.loadImage(Holder, 0, loaded));
  EXPECT_EQ(KVR_Object::getLastError(), 33);

  ASSERT_TRUE(registry.addImageInfo(Holder, 0, info));
  ASSERT_TRUE(registry.registerImageBytes(Holder, 0, image, block));
  registry.unregisterImageBytes(Holder, 0);
  EXPECT_FALSE(registry.loadImage(Holder, 0, loaded));
  EXPECT_EQ(KVR_Object::getLastError(), 33);
}

}  // namespace
