#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_BootloaderInterface.h"
#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "support/FirmwareFakes.h"

namespace {

using Uid = std::array<unsigned int, 4>;

// A cipher bootloader as a model class builds it: its image comes from the
// registry, then goes to the device block by block.
class Bootloader : public KVR_BootloaderInterface {
 public:
  static constexpr const char* Holder = "KVR_TestBoot_Firmware";

  bool updateFirmware(KVR_FirmwareChannel channel) override {
    KVR_FirmwareImageRegistry::Image image;
    if (!KVR_FirmwareImageRegistry::getInstance().loadImage(Holder, channel, image)) return false;
    sent.push_back(image.block);
    for (size_t offset = 0; offset < image.image.size(); offset += 256) {
      size_t end = std::min(image.image.size(), offset + 256);
      sent.emplace_back(image.image.begin() + static_cast<long>(offset), image.image.begin() + static_cast<long>(end));
      emitProgress(nullptr, static_cast<int>(end), static_cast<int>(image.image.size()),
                   KVR_WString("Updating firmware"));
    }
    return true;
  }
  bool destroyfirmware() override { return false; }
  bool exitBootloaderMode(bool) override { return false; }
  bool exitBootloaderModeAndSynchronizeDevice(bool, KVR_Device*) override { return false; }
  bool exitBootloaderModeAndGetDevice(bool, KVR_Device*&, unsigned short) override { return false; }
  unsigned int getSerialNumber() override { return 350001; }
  bool getHardwareUID(unsigned int uid[4]) override {
    if (!uidReadable) {
      KVR_Object::setErrorD(12, "", true, __FILE__, __LINE__);
      return false;
    }
    for (int i = 0; i < 4; ++i) uid[i] = this->uid[i];
    return true;
  }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) override {
    return KVR_FirmwareChannelName(channel);
  }
  int getBootloaderModelNumber() override { return 3; }
  bool writeFlashProductionBuffer(const uint8_t*, std::vector<uint8_t>) override { return false; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0x22; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 1576681228; }

  bool uidReadable = true;
  Uid uid{0x12, 0xABCD, 0, 0xFFFFFFFF};
  std::vector<std::vector<uint8_t>> sent;
};

class ProgressCounter : public KVR_BootloaderInterface::CallBackOnProgress {
 public:
  void onFirmwareUpdatingProgress(KVR_Device*, int done, int total, const KVR_WString&) override {
    last = {done, total};
    ++calls;
  }
  int calls = 0;
  std::pair<int, int> last{0, 0};
};

TEST(KVR_BootloaderInterfaceTest, HardwareUidText) {
  Uid uid{0x12, 0xABCD, 0, 0xFFFFFFFF};
  const std::string text = KVR_BootloaderInterface::stringifyHWUID(uid.data());
  EXPECT_EQ(text, "00000012-0000ABCD-00000000-FFFFFFFF");

  struct Case {
    std::string text;
    bool ok;
    Uid expected;
  };
  const Uid untouched{7, 7, 7, 7};
  const Case cases[] = {
      {text, true, uid},
      {"00000012-0000abcd-00000000-ffffffff", true, uid},
      {"1-2-3-4", true, {1, 2, 3, 4}},
      {"1-2-3-4 and more", true, {1, 2, 3, 4}},
      {"0123", false, {0x123, 7, 7, 7}},
      {"1 -2-3-4", false, {1, 7, 7, 7}},
      {"1-2-x-4", false, {1, 2, 7, 7}},
      {"", false, untouched},
      {"zz", false, untouched},
  };
  for (const Case& c : cases) {
    Uid read = untouched;
    EXPECT_EQ(KVR_BootloaderInterface::unStringifyHWUID(c.text, read.data()), c.ok) << c.text;
    EXPECT_EQ(read, c.expected) << c.text;
  }
}

TEST(KVR_BootloaderInterfaceTest, InterfaceAndDefaults) {
  Bootloader bootloader;
  EXPECT_EQ(bootloader.getInterfaceType(), 11);
  EXPECT_EQ(bootloader.getInterfaceName(), "Firmware Updater");
  EXPECT_EQ(bootloader.getStringifyHardwareUID(), "00000012-0000ABCD-00000000-FFFFFFFF");
  bootloader.uidReadable = false;
  EXPECT_EQ(bootloader.getStringifyHardwareUID(), "");
  EXPECT_EQ(KVR_Object::getLastError(), 12);

  EXPECT_FALSE(bootloader.test_writeFirmwareFlashBuffer({1, 2, 3}));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  EXPECT_EQ(bootloader.getLibraryFirmareVersion(0), 0x22u);
  EXPECT_EQ(bootloader.getLibraryFirmareDate(0), 1576681228u);
}

// A resource folder for the test, given back on every exit path.
struct ResourceFolder {
  ResourceFolder() : path(std::filesystem::temp_directory_path() / ("kvr_bootloader_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path / "firmware" / Bootloader::Holder);
    KVR_FirmwareImageRegistry::setResourcesPath(path.string());
  }
  ~ResourceFolder() {
    KVR_FirmwareImageRegistry::setResourcesPath("");
    std::filesystem::remove_all(path);
  }
  std::filesystem::path path;
};

TEST(KVR_BootloaderInterfaceTest, UpdateWithoutItsImageSendsNothing) {
  ResourceFolder folder;
  KVR_FirmwareImageRegistry::ImageInfo info{0x22, 1576681228, 600, 33};
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.addImageInfo(Bootloader::Holder, 0, info));

  Bootloader bootloader;
  ProgressCounter progress;
  bootloader.addCallBackOnProgress(&progress);
  EXPECT_FALSE(bootloader.updateFirmware(0));
  EXPECT_EQ(KVR_Object::getLastError(), 33);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find(registry.getImageFilePath(Bootloader::Holder, 0)),
            std::string::npos);
  EXPECT_TRUE(bootloader.sent.empty());
  EXPECT_EQ(progress.calls, 0);

  std::vector<uint8_t> image = patternBytes(info.imageSize, 1);
  writeImageFile(registry.getImageFilePath(Bootloader::Holder, 0), imageFileHeader("KVFW", info.version, 33, info.date),
                 image, patternBytes(33, 9));
  ASSERT_TRUE(bootloader.updateFirmware(0));
  ASSERT_EQ(bootloader.sent.size(), 4u);
  EXPECT_EQ(bootloader.sent[0], patternBytes(33, 9));
  EXPECT_EQ(progress.calls, 3);
  EXPECT_EQ(progress.last, std::make_pair(600, 600));
}

}  // namespace
