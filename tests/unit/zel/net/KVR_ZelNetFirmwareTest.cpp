#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "unit/zel/net/ZelNetFlashFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using C = KVR_ZelNetConstant;

constexpr uint16_t OpRestart = 45;
constexpr uint16_t OpRestartForUpdate = 47;
constexpr uint16_t OpReadFlash = KVR_ZelNetCsaDevice::OpReadFlash;
constexpr uint16_t OpWriteFlash = KVR_ZelNetCsaDevice::OpWriteFlash;
// The firmware the simulator reports once it installed an image (decimal
// digits as its record carries them: 1.0.7).
constexpr uint16_t NewFirmware = 107;
const std::string Waiting = "Waiting for device restart in normal mode.\nTimeout: ";

// The firmware file of the registered test image: u32 128, the header
// block, u32 n, the image.
Bytes firmwareFile(uint32_t size) {
  Bytes file(4, 0);
  C::writeU32(file.data(), 128);
  const Bytes header = patternBytes(128, 91);
  file.insert(file.end(), header.begin(), header.end());
  file.resize(file.size() + 4);
  C::writeU32(file.data() + 132, size);
  const Bytes image = patternBytes(size, 3);
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

// The error the registry gives for the test image now (28 unknown, 33 no
// file).
KVR_ErrorCode registryError() {
  KVR_FirmwareImageRegistry::Image image;
  EXPECT_FALSE(
      KVR_FirmwareImageRegistry::getInstance().loadImage(TestNetImages::Holder, KVR_FirmwareChannel_Stable, image));
  return KVR_Object::getLastError();
}

size_t countWaiting(const FirmwareProgress& progress) {
  size_t count = 0;
  for (const auto& report : progress.reports) count += report.text.rfind(Waiting, 0) == 0;
  return count;
}

TEST(ZelNetFirmwareText, TheWaitingTextShowsMinutesAndSecondsWithoutPadding) {
  EXPECT_EQ(KVR_ZelNetFirmware::waitingText(125000).toString(), Waiting + "2:5");
  EXPECT_EQ(KVR_ZelNetFirmware::waitingText(125999).toString(), Waiting + "2:5");
  EXPECT_EQ(KVR_ZelNetFirmware::waitingText(600000).toString(), Waiting + "10:0");
  EXPECT_EQ(KVR_ZelNetFirmware::waitingText(0).toString(), Waiting + "0:0");
}

TEST(ZelNetFirmwareStaging, TheStagedImageWrapsTheFileWithMarkerLengthAndDigest) {
  const Bytes header = patternBytes(128, 91);
  const Bytes image = patternBytes(1000, 3);
  Bytes staged;
  ASSERT_TRUE(KVR_ZelNetFlashFirmware::buildStagedImage(header.data(), image.data(), 1000, staged));
  ASSERT_EQ(staged.size(), 1176u);
  EXPECT_EQ(Bytes(staged.begin(), staged.begin() + 4), Bytes(4, 0xFA));
  EXPECT_EQ(C::readU32(staged.data() + 4), 1176u);
  EXPECT_EQ(Bytes(staged.begin() + 8, staged.end() - 32), firmwareFile(1000));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ASSERT_EQ(EVP_Digest(staged.data(), staged.size() - 32, digest, &length, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(Bytes(staged.end() - 32, staged.end()), Bytes(digest, digest + length));
}

class ZelNetFirmwareTest : public ZelNetFlashFixture {
 protected:
  void TearDown() override {
    if (firmware) firmware->removeCallBackOnProgress(&progress);
  }
  void watch(KVR_FirmwareManagementInterface* facet) {
    firmware = facet;
    firmware->addCallBackOnProgress(&progress);
  }
  KVR_FirmwareManagementInterface* firmware = nullptr;
  FirmwareProgress progress;
};

// Firmware date.

TEST_F(ZelNetFirmwareTest, TheDateIsAskedWithOpcode46) {
  auto sim = makeSim(8192);
  SimZelNetFlash flash(*sim, 3, 8192);
  flash.firmwareDate = 0x0123456789ABCDEFULL;
  auto* device = makeDevice<TestFlashDevice>(*sim);
  EXPECT_EQ(device->getDeviceFirmwareDate(), 0x0123456789ABCDEFULL);
  const auto frames = received(*sim, KVR_ZelNetFirmware::OpFirmwareDate);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 42u);
  EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 8), Bytes(C::familyWord(3), C::familyWord(3) + 8));
  EXPECT_EQ(Bytes(frames[0].begin() + 10, frames[0].end()), Bytes(32, 0));
  // A reply of another opcode is no date.
  flash.dateOpcode = OpRestartForUpdate;
  EXPECT_EQ(device->getDeviceFirmwareDate(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  // Nor one of another family.
  flash.dateOpcode = KVR_ZelNetFirmware::OpFirmwareDate;
  sim->setFault(KVR_ZelNetFirmware::OpFirmwareDate, {SimZelNetDevice::FaultKind::WrongWord, 1});
  EXPECT_EQ(device->getDeviceFirmwareDate(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  // The base updates nothing.
  EXPECT_FALSE(device->KVR_ZelNetFirmware::updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST(ZelNetFirmwareParsing, ADateReplyNeedsItsFamilyOpcodeAndLength) {
  Bytes reply(18, 0);
  std::copy_n(C::familyWord(3), 8, reply.begin());
  C::writeU16(reply.data() + 8, 46);
  C::writeU64(reply.data() + 10, 77);
  uint64_t date = 0;
  EXPECT_TRUE(KVR_ZelNetFirmware::parseFirmwareDateReply(reply.data(), reply.size(), C::familyWord(3), date));
  EXPECT_EQ(date, 77u);
  EXPECT_FALSE(KVR_ZelNetFirmware::parseFirmwareDateReply(reply.data(), 17, C::familyWord(3), date));
  EXPECT_FALSE(KVR_ZelNetFirmware::parseFirmwareDateReply(reply.data(), reply.size(), C::familyWord(2), date));
}

// File-based update.

class ZelNetFileFirmwareTest : public ZelNetFirmwareTest {
 protected:
  // A device with storageKiB of storage and its file store.
  void rig(uint32_t storageKiB) {
    sim = makeSim(storageKiB);
    SimZelNetFiles::Model storage;
    files = std::make_unique<SimZelNetFiles>(*sim, storage);
    flash = std::make_unique<SimZelNetFlash>(*sim, 3, 0, files.get());
    flash->newFirmware = NewFirmware;
    device = makeDevice<TestFileDevice>(*sim);
    ASSERT_TRUE(device->remakeFileManager());
    watch(device);
  }
  // The device is closed before the simulated install goes, so that no
  // connection of it reaches the simulator meanwhile.
  void TearDown() override {
    ZelNetFirmwareTest::TearDown();
    if (device) device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    flash.reset();
  }
  std::unique_ptr<SimZelNetDevice> sim;
  std::unique_ptr<SimZelNetFiles> files;
  std::unique_ptr<SimZelNetFlash> flash;
  TestFileDevice* device = nullptr;
};

TEST_F(ZelNetFileFirmwareTest, TheFileIsWrittenTheDeviceRestartsAndTheFileIsErased) {
  // n + 100 bytes of storage exactly.
  registerImage(924);
  rig(1);
  ASSERT_TRUE(device->updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
  EXPECT_EQ(flash->installs.load(), 1);
  EXPECT_EQ(flash->installedFile(), firmwareFile(924));
  EXPECT_FALSE(files->hasFile("KVR_Test_Firmware.bin"));
  EXPECT_EQ(sim->restarts.load(), 1);
  EXPECT_TRUE(received(*sim, OpRestartForUpdate).empty());
  // Sending, the relayed writing reports (total + 1), the restart, the
  // update, one waiting round, done.
  const auto& reports = progress.reports;
  ASSERT_GE(reports.size(), 6u);
  EXPECT_EQ(reports.front().text, "Sending Firmware...");
  size_t at = 1;
  for (; at < reports.size() && reports[at].text != "Device restart"; ++at) {
    EXPECT_EQ(reports[at].text.rfind("Sending Firmware...", 0), 0u);
    EXPECT_GE(reports[at].total, 1);
    EXPECT_LT(reports[at].done, reports[at].total);
  }
  EXPECT_GT(at, 1u) << "the file manager's reports are relayed";
  ASSERT_EQ(reports.size(), at + 4);
  EXPECT_EQ(reports[at + 1].text, "Device is updating firmware");
  EXPECT_EQ(reports[at + 2].text.rfind(Waiting, 0), 0u);
  EXPECT_EQ(reports[at + 3].text, "Device is up to date");
  EXPECT_EQ(reports[at + 3].done, 100);
  EXPECT_EQ(reports[at + 3].total, 100);
}

TEST_F(ZelNetFileFirmwareTest, AStorageBelowTheImageAndItsMarginIsRefusedFirst) {
  // n + 99 bytes of storage.
  registerImage(925);
  rig(1);
  EXPECT_FALSE(device->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(files->writtenBlocks().empty());
  EXPECT_TRUE(progress.reports.empty());
  EXPECT_EQ(sim->restarts.load(), 0);
}

TEST_F(ZelNetFileFirmwareTest, WithoutImageBytesOrFileManagerNothingIsSent) {
  rig(64);
  const KVR_ErrorCode missing = registryError();
  EXPECT_FALSE(device->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(KVR_Object::getLastError(), missing);
  registerImage(924);
  device->noFileManager = true;
  EXPECT_FALSE(device->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(files->writtenBlocks().empty());
  EXPECT_EQ(sim->restarts.load(), 0);
  EXPECT_TRUE(progress.reports.empty());
}

TEST_F(ZelNetFileFirmwareTest, ADeviceThatStaysAwayFailsTheUpdateAfter600Seconds) {
  registerImage(924);
  rig(1);
  flash->awayMs = UINT64_MAX;
  const uint64_t start = clock.getElapsedMilliSeconds();
  EXPECT_FALSE(device->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_GE(clock.getElapsedMilliSeconds() - start, KVR_ZelNetFirmware::RestartTimeoutMs);
  EXPECT_EQ(flash->installs.load(), 1);
  EXPECT_GT(countWaiting(progress), 1u);
  EXPECT_NE(progress.reports.back().done, 100);
  // The file stays in the storage.
  EXPECT_TRUE(files->hasFile("KVR_Test_Firmware.bin"));
}

// Flash-staged update.

class ZelNetFlashFirmwareTest : public ZelNetFirmwareTest {
 protected:
  void rig(uint32_t memory, uint8_t host = 41) {
    flash.reset();
    sim = makeSim(memory, host);
    flash = std::make_unique<SimZelNetFlash>(*sim, 3, memory);
    flash->newFirmware = NewFirmware;
    device = makeDevice<TestFlashDevice>(*sim);
    ASSERT_TRUE(device->setDmxIoMode(KVR_ZelNetCsaDevice::HostDrivenMode));
    watch(device);
  }
  void TearDown() override {
    ZelNetFirmwareTest::TearDown();
    if (device) device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    flash.reset();
  }
  std::unique_ptr<SimZelNetDevice> sim;
  std::unique_ptr<SimZelNetFlash> flash;
  TestFlashDevice* device = nullptr;
};

// The memory before the update, and what it holds once the device is back.
TEST_F(ZelNetFlashFirmwareTest, TheShowIsBackedUpStagedAndRestored) {
  Bytes show = patternBytes(5120, 17);
  show[0] = 3;
  C::writeU32(show.data() + 4, 5120);
  struct Case {
    const char* what;
    Bytes before;
    Bytes after;
  };
  const Case cases[] = {
      {"erased", Bytes(8192, 0xFF), Bytes(1000, 0xFF)},
      {"staged", Bytes(4, 0xFA), Bytes(1000, 0xFF)},
      {"stored show", show, show},
  };
  registerImage(1000);
  uint8_t host = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig(8192, ++host);
    flash->setMemory(c.before);
    ASSERT_TRUE(device->updateFirmware(KVR_FirmwareChannel_Stable))
        << KVR_Object::getLastError() << " after " << (progress.reports.empty() ? "" : progress.reports.back().text)
        << " mode " << device->getDmxIoMode();
    EXPECT_EQ(flash->installs.load(), 1);
    EXPECT_EQ(flash->installedFile(), firmwareFile(1000));
    EXPECT_EQ(sim->restarts.load(), 1);
    EXPECT_EQ(received(*sim, OpRestartForUpdate).size(), 1u);
    const Bytes memory = flash->memory();
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + c.after.size()), c.after);
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.back().text, "Device is up to date");
    firmware->removeCallBackOnProgress(&progress);
    firmware = nullptr;
    progress.reports.clear();
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
}

// The host sees 1, 2, 2-30, 30-60, 65, 70, 75 per waiting round, 75-99 and
// 100, always of 100; the backup's 7 of 10 blocks is 2 + 28 x 7 / 10.
TEST_F(ZelNetFlashFirmwareTest, TheProgressRunsThroughItsRanges) {
  registerImage(1000);
  rig(8192);
  Bytes show = patternBytes(5120, 17);
  show[0] = 3;
  C::writeU32(show.data() + 4, 5120);
  flash->setMemory(show);
  ASSERT_TRUE(device->updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
  int last = 0;
  std::vector<std::string> fixed;
  bool sawSeven = false;
  for (const auto& report : progress.reports) {
    EXPECT_EQ(report.total, 100) << report.text;
    EXPECT_GE(report.done, last) << report.text;
    last = report.done;
    const auto within = [&](const char* prefix, int low, int high) {
      if (report.text.rfind(prefix, 0) != 0) return false;
      EXPECT_GE(report.done, low) << report.text;
      EXPECT_LE(report.done, high) << report.text;
      return true;
    };
    if (report.text == "Backup Show Flash Reading Flash" && report.done == 21) sawSeven = true;
    if (report.text.rfind(Waiting, 0) == 0) {
      EXPECT_EQ(report.done, 75);
    } else if (!within("Backup Show Flash ", 2, 30) && !within("Sending Firmware ", 30, 60) &&
               !within("Restoring Show ", 75, 99)) {
      fixed.push_back(std::to_string(report.done) + " " + report.text);
    }
  }
  EXPECT_TRUE(sawSeven);
  EXPECT_EQ(countWaiting(progress), 1u);
  EXPECT_EQ(fixed, (std::vector<std::string>{"1 Generating Data...", "2 Backup Show Flash", "65 Device restart",
                                             "70 Device is updating firmware", "100 Device is up to date"}));
}

TEST_F(ZelNetFlashFirmwareTest, AnUpdateThatCannotStartSendsNothing) {
  struct Case {
    const char* what;
    uint32_t memory;
    Bytes stored;
    bool registered;
    KVR_ErrorCode error;
  };
  const Case cases[] = {
      // The staged image is 176 bytes larger than the firmware.
      {"memory of n + 175", 1175, Bytes(4, 0xFF), true, KVR_Error_NotSupported},
      {"no image bytes", 8192, Bytes(4, 0xFF), false, KVR_Error_NoError},
      {"unknown stored version", 8192, Bytes{7, 0, 0, 0}, true, KVR_Error_UnknownError},
  };
  uint8_t host = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVR_FirmwareImageRegistry::getInstance().unregisterImageBytes(TestNetImages::Holder, KVR_FirmwareChannel_Stable);
    if (c.registered) registerImage(1000);
    const KVR_ErrorCode expected = c.registered ? c.error : registryError();
    if (device) device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    flash.reset();
    sim = makeSim(c.memory, ++host);
    flash = std::make_unique<SimZelNetFlash>(*sim, 3, c.memory);
    flash->setMemory(c.stored);
    device = makeDevice<TestFlashDevice>(*sim);
    ASSERT_TRUE(device->setDmxIoMode(KVR_ZelNetCsaDevice::HostDrivenMode));
    EXPECT_FALSE(device->updateFirmware(KVR_FirmwareChannel_Stable));
    EXPECT_EQ(KVR_Object::getLastError(), expected);
    EXPECT_TRUE(received(*sim, OpWriteFlash).empty());
    EXPECT_TRUE(received(*sim, OpRestartForUpdate).empty());
    // Only the unknown version was read, by its first byte.
    EXPECT_LE(received(*sim, OpReadFlash).size(), 1u);
  }
}

TEST_F(ZelNetFlashFirmwareTest, ADeviceThatDoesNotReturnGetsNoRestore) {
  registerImage(1000);
  rig(8192);
  flash->awayMs = UINT64_MAX;
  EXPECT_FALSE(device->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(flash->installs.load(), 1);
  // The staged image stays where the show was.
  const Bytes memory = flash->memory();
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 4), Bytes(4, 0xFA));
  for (const auto& report : progress.reports) {
    EXPECT_EQ(report.text.rfind("Restoring Show", 0), std::string::npos);
    EXPECT_NE(report.done, 100);
  }
  EXPECT_EQ(received(*sim, OpRestart).size(), 0u);
}

}  // namespace
