/*
 * Drives the driver's module firmware update against a simulated ESP8266 ROM loader and checks the
 * frames sent, the flash content left behind and the state of the module afterwards. The images
 * come from files, so an ImageFolder has to exist before updateModuleFirmware runs and has to
 * outlive that call. FlashRig joins the simulated module, a progress recorder and a driver that
 * reports to it. The expected frames are built here by request and slip, so the driver's encoder
 * is never compared with itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/facets/KVR_FirmwareManagementInterface.h"
#include "unit/wifi/WifiRig.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The device's firmware facet as far as the update reports to it.
class ProgressFacet : public KVR_FirmwareManagementInterface,
                      public KVR_FirmwareManagementInterface::CallBackOnProgress {
 public:
  // The object is its own listener, so the destructor has to take it off the list again before the
  // object is gone.
  ProgressFacet() { addCallBackOnProgress(this); }
  ~ProgressFacet() override { removeCallBackOnProgress(this); }
  void onFirmwareUpdatingProgress(KVR_Device*, int done, int total, const KVR_WString& text) override {
    // The lock covers the appends only. The tests read reports without it, and do so after
    // updateModuleFirmware has returned.
    std::lock_guard<std::mutex> lock(m_mutex);
    reports.push_back({done, total, text.toUtf8String()});
  }
  // This and the following overrides give fixed answers; the tests look at nothing but the
  // recorded progress.
  unsigned int getDeviceFirmwareVersion() override { return 0; }
  unsigned long long getDeviceFirmwareDate() override { return 0; }
  bool updateFirmware(KVR_FirmwareChannel) override { return false; }
  bool isDeviceFirmwareCompatible(bool&) override { return false; }
  bool enterBootloaderMode(bool) override { return false; }
  KVR_Device* enterBootloaderModeAndGetDevice(bool) override { return nullptr; }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return ""; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel) const override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }

  struct Report {
    int done, total;
    std::string text;
  };
  std::vector<Report> reports;

 private:
  std::mutex m_mutex;
};

// A resource folder holding the three module images, set for one test.
class ImageFolder {
 public:
  ImageFolder(const Bytes& boot, const Bytes& user1, const Bytes& init) {
    // The object's address in the name keeps two folders alive in the same process apart.
    m_dir = std::filesystem::temp_directory_path() /
            ("kavrone-wifi-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(m_dir / "firmware");
    write("Esp82xx-boot.bin", boot);
    write("Esp82xx-user1.bin", user1);
    write("esp_init_data_default.bin", init);
    // The path is set through a static call and not per driver, so a second ImageFolder alive at
    // the same time would replace the path of the first.
    KVR_FirmwareImageRegistry::setResourcesPath(m_dir.string());
  }
  ~ImageFolder() {
    KVR_FirmwareImageRegistry::setResourcesPath("");
    // The overload with an error code does not throw, so a failed removal cannot end the test
    // program from inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

 private:
  void write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(m_dir / "firmware" / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path m_dir;
};

Bytes pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  // The sum is cut to 8 bits. As 7 is odd, 256 consecutive bytes run through all 256 values, so a
  // later block of a long image holds 0xC0 and 0xDB as well, not just the two places set below.
  // The size must be at least 1, or the writes below fall outside the vector.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  out[size / 2] = 0xC0;  // bytes the SLIP framing must escape
  out[size / 3] = 0xDB;
  return out;
}

// An encoder of our own, to check the driver's frames on the wire.
Bytes slip(const Bytes& frame) {
  // 0xC0 marks both ends of a frame, so inside it must be replaced, and so must the escape byte
  // 0xDB itself. The frame 01 C0 DB becomes C0 01 DB DC DB DD C0.
  Bytes out = {0xC0};
  for (uint8_t b : frame) {
    if (b == 0xC0) {
      out.insert(out.end(), {0xDB, 0xDC});
    } else if (b == 0xDB) {
      out.insert(out.end(), {0xDB, 0xDD});
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0xC0);
  return out;
}

// Builds an unframed request: a zero byte, the command, the data length in 16 bits and the
// checksum in 32 bits, both low byte first, then the data. 1040 data bytes give the length bytes
// 0x10 0x04. The header takes 8 bytes, which is why the tests read the first data word at offset
// 8.
Bytes request(uint8_t command, const Bytes& data, uint32_t checksum) {
  Bytes out = {0x00, command, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(checksum >> (8 * i)));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The tests call this driver and not the one inside rig, because this one is given the progress
// facet. It is declared last and so destroyed first, while the facet and the module it points to
// still exist.
struct FlashRig {
  FlashRig() : rig(1000) {}
  WifiRig rig;
  ProgressFacet progress;
  FakeEsp82xx driver{&rig.device, &rig.module, &progress};
};

TEST(WifiEsp82xxFlash, WritesTheThreeImagesThroughTheRomLoader) {
  // 1500 bytes need two blocks of 1024 while the other images fit in one each, which makes the 1 +
  // 2 + 1 = 4 data requests counted below.
  const Bytes boot = pattern(100, 1), user1 = pattern(1500, 2), init = pattern(128, 3);
  ImageFolder folder(boot, user1, init);
  FlashRig f;
  ASSERT_TRUE(f.driver.updateModuleFirmware());
  EXPECT_FALSE(f.rig.module.inFlashMode());
  EXPECT_TRUE(f.rig.module.isAtStarted());

  SimEsp8266RomLoader& loader = f.rig.module.loader();
  std::vector<SimEsp8266RomLoader::Frame> syncs = loader.requestsOf(0x08);
  ASSERT_EQ(syncs.size(), 1u);
  Bytes syncData = {0x07, 0x07, 0x12, 0x20};
  // Four leading bytes and 32 times 0x55 make the 36 bytes of a sync request. It is compared with
  // the first flush, so nothing may go out in SLIP framing before it.
  syncData.resize(36, 0x55);
  EXPECT_EQ(f.rig.module.slipFlushes().front(), slip(request(0x08, syncData, 0)));

  std::vector<SimEsp8266RomLoader::Frame> begins = loader.requestsOf(0x02);
  ASSERT_EQ(begins.size(), 3u);
  // The four data words are the size to erase, the number of blocks, the block size and the flash
  // offset. For 1500 bytes that is one sector of 4096 bytes and two blocks of 1024.
  EXPECT_EQ(SimEsp8266RomLoader::u32(begins[1], 8), 4096u);
  EXPECT_EQ(SimEsp8266RomLoader::u32(begins[1], 12), 2u);
  EXPECT_EQ(SimEsp8266RomLoader::u32(begins[1], 16), 1024u);
  EXPECT_EQ(SimEsp8266RomLoader::u32(begins[1], 20), 0x1000u);

  // The image at 0x1000 in two blocks; the second holds 476 image bytes and
  // 548 bytes 0xFF, with 0xEF exclusive-or all 1024 bytes as checksum.
  std::vector<SimEsp8266RomLoader::Frame> blocks = loader.requestsOf(0x03);
  ASSERT_EQ(blocks.size(), 4u);
  Bytes second(user1.begin() + 1024, user1.end());
  ASSERT_EQ(second.size(), 476u);
  second.resize(1024, 0xFF);
  uint8_t checksum = 0xEF;
  for (uint8_t b : second) checksum ^= b;
  // Block length 1024, sequence 1, two zero words, then the block.
  Bytes data(16 + 1024, 0);
  // 1024 is 0x0400, low byte first, so only the second byte of the length word is set.
  data[1] = 0x04;
  data[4] = 1;
  std::copy(second.begin(), second.end(), data.begin() + 16);
  // Index 2 is the second block of the middle image: index 0 is the boot image and index 1 the
  // first 1024 bytes of user1.
  EXPECT_EQ(blocks[2], request(0x03, data, checksum));
  bool wireSeen = false;
  for (const Bytes& flush : f.rig.module.slipFlushes())
    wireSeen = wireSeen || flush == slip(request(0x03, data, checksum));
  EXPECT_TRUE(wireSeen);

  // The flash holds exactly the images.
  Bytes flash = loader.flash();
  Bytes expected(SimEsp8266RomLoader::FlashSize, 0xFF);
  std::copy(boot.begin(), boot.end(), expected.begin());
  std::copy(user1.begin(), user1.end(), expected.begin() + 0x1000);
  std::copy(init.begin(), init.end(), expected.begin() + 0xFC000);
  // Comparing to a bool first keeps a failure from printing the whole flash content.
  EXPECT_TRUE(flash == expected);
  ASSERT_EQ(loader.requestsOf(0x04).size(), 1u);
  EXPECT_EQ(SimEsp8266RomLoader::u32(loader.requestsOf(0x04)[0], 8), 0u);

  ASSERT_FALSE(f.progress.reports.empty());
  EXPECT_EQ(f.progress.reports.back().text, "ESP82xx firmware update done");
  EXPECT_EQ(f.progress.reports.back().done, 100);
}

TEST(WifiEsp82xxFlash, EraseSizeFollowsTheRomLoadersRule) {
  EXPECT_EQ(KVR_WifiEsp82xx::pEspEraseSize(1500, 0x1000), 4096u);
  // 40960 bytes are 10 sectors, and 0xFC000 is sector 252, 4 sectors before the end of its group
  // of 16. The expected size leaves those 4 out: 10 - 4 = 6. The 4 sectors of the next line are
  // fewer than twice 4 and are halved to 2.
  EXPECT_EQ(KVR_WifiEsp82xx::pEspEraseSize(40960, 0xFC000), 6u * 4096);
  EXPECT_EQ(KVR_WifiEsp82xx::pEspEraseSize(16384, 0xFC000), 2u * 4096);
}

TEST(WifiEsp82xxFlash, FailuresStillBringTheModuleBack) {
  // The syncs field is the number of sync requests expected: 20 when the answer keeps carrying the
  // wrong value, 0 when flash mode is never reached, 1 when the failure comes after a good sync.
  struct Case {
    const char* name;
    size_t bootSize;
    uint32_t syncValue;
    bool refuseFlashMode;
    bool failStatus;
    size_t syncs;
  } cases[] = {
      {"wrong sync value", 100, 0x12345678, false, false, 20},
      {"no flash mode", 100, 0x20120707, true, false, 0},
      {"image larger than its region", 0x1001, 0x20120707, false, false, 1},
      {"status byte reports failure", 100, 0x20120707, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0x1001 bytes is one more than fits between the start of the flash and the user1 image at
    // 0x1000.
    ImageFolder folder(pattern(c.bootSize, 1), pattern(200, 2), pattern(128, 3));
    FlashRig f;
    f.rig.module.loader().setSyncValue(c.syncValue);
    f.rig.module.loader().failDataStatus(c.failStatus);
    f.rig.module.refuseFlashMode(c.refuseFlashMode);
    EXPECT_FALSE(f.driver.updateModuleFirmware());
    EXPECT_EQ(f.rig.module.loader().requestsOf(0x08).size(), c.syncs);
    // A request 0x04 is tolerated only in the case with the failing status byte; the other cases
    // must stop without it.
    EXPECT_TRUE(f.rig.module.loader().requestsOf(0x04).empty() || c.failStatus);
    EXPECT_FALSE(f.rig.module.inFlashMode());
    EXPECT_TRUE(f.rig.module.isAtStarted());
    ASSERT_FALSE(f.progress.reports.empty());
    // The last text is the same as after a success, so only the return value tells the two apart.
    EXPECT_EQ(f.progress.reports.back().text, "ESP82xx firmware update done");
    if (std::string(c.name) == "image larger than its region") {
      EXPECT_EQ(f.rig.error(), 28);
      // Without a 0x02 request nothing has been erased, so the size has to be checked before the
      // first image is begun.
      EXPECT_TRUE(f.rig.module.loader().requestsOf(0x02).empty());
    }
  }
}

}  // namespace
