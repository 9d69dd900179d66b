#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "kavrone/zel/usb/KVR_ZelUsbIoDiskInterface.h"
#include "sim/usb/capabilities/SimSectorDisk.h"
#include "sim/usb/models/SimFileStoreModel.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

// Large enough for the FAT32 volume the file manager formats.
constexpr uint32_t DiskSectors = 131072;

std::string imagePath() {
  return ::testing::TempDir() + "/usb-sectors-" + std::to_string(getpid()) + ".img";
}

std::vector<uint8_t> pattern(uint32_t sectors, uint8_t seed) {
  std::vector<uint8_t> bytes(size_t(sectors) * 512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + i / 512);
  return bytes;
}

class ZelUsbIoDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.build(false));
    rig.sim->withFirmware([&](SimFirmware& firmware) { disk.install(firmware); });
    ASSERT_TRUE(rig.open()) << KVR_Object::getLastError();
    sectors = std::make_unique<KVR_ZelUsbIoDiskInterface>(rig.model);
  }
  void TearDown() override {
    sectors.reset();
    EXPECT_TRUE(rig.destroy());
    std::remove(disk.imagePath().c_str());
  }
  std::vector<SimUsbLogEntry> traffic() {
    std::vector<SimUsbLogEntry> out;
    for (const SimUsbLogEntry& entry : rig.sim->log().entries()) {
      if (entry.kind == SimUsbLogEntry::Control || entry.kind == SimUsbLogEntry::Bulk) out.push_back(entry);
    }
    return out;
  }

  ManualClock clock;
  SimFileStoreRig rig;
  SimSectorDisk disk{imagePath(), DiskSectors};
  std::unique_ptr<KVR_ZelUsbIoDiskInterface> sectors;
};

TEST_F(ZelUsbIoDiskTest, ReadsOneSectorPerHeaderAndBulkRead) {
  const std::vector<uint8_t> data = pattern(4, 3);
  ASSERT_EQ(sectors->writeSectors(data.data(), 100, 4), KVR_DiskResult_Ok);
  rig.sim->log().clear();
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(sectors->readSectors(back.data(), 100, 4), KVR_DiskResult_Ok);
  EXPECT_EQ(back, data);
  const std::vector<SimUsbLogEntry> sent = traffic();
  ASSERT_EQ(sent.size(), 8u) << rig.sim->log().dump();
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_TRUE(simusb::out(0x34, 0, 0, {uint8_t(100 + k), 0, 0, 0, 1, 0, 0, 0}).matches(sent[2 * k]));
    EXPECT_EQ(sent[2 * k + 1].kind, SimUsbLogEntry::Bulk);
    EXPECT_EQ(sent[2 * k + 1].endpoint, 0x8B);
    EXPECT_EQ(sent[2 * k + 1].count, 512u);
  }
}

TEST_F(ZelUsbIoDiskTest, WritesInPiecesOfAtMost127Sectors) {
  struct Case {
    uint32_t count;
    std::vector<uint32_t> pieces;
  } const cases[] = {{4, {4}}, {127, {127}}, {200, {127, 73}}, {255, {127, 127, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    rig.sim->log().clear();
    const std::vector<uint8_t> data = pattern(c.count, uint8_t(c.count));
    ASSERT_EQ(sectors->writeSectors(data.data(), 10, c.count), KVR_DiskResult_Ok);
    const std::vector<SimUsbLogEntry> sent = rig.sim->log().controls();
    ASSERT_EQ(sent.size(), 2 * c.pieces.size()) << rig.sim->log().dump();
    uint32_t first = 10;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      std::vector<uint8_t> header = simLittleEndian(first, 4);
      std::vector<uint8_t> count = simLittleEndian(c.pieces[i], 4);
      header.insert(header.end(), count.begin(), count.end());
      EXPECT_TRUE(simusb::out(0x33, 0, 0, header).matches(sent[2 * i]));
      EXPECT_TRUE(simusb::out(0x33, 1, 0).matches(sent[2 * i + 1]));
      EXPECT_EQ(sent[2 * i + 1].wLength(), c.pieces[i] * 512);
      first += c.pieces[i];
    }
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(sectors->readSectors(back.data(), 10, c.count), KVR_DiskResult_Ok);
    EXPECT_EQ(back, data);
  }
}

TEST_F(ZelUsbIoDiskTest, AFailedSectorStopsTheReadWithTheDevicesError) {
  struct Case {
    KVR_ErrorCode deviceError;
    KVR_DiskResult result;
  } const cases[] = {
      {KVR_Error_FatDiskError, 1},
      {KVR_Error_FatNotReady, 3},
      {KVR_Error_FatInvalidParameter, 19},
      {KVR_Error_NoSdCard, KVR_DiskResult_NotReady},
      {KVR_Error_CommandNotRecognized, KVR_DiskResult_Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceError);
    rig.sim->log().clear();
    disk.failReadOf(8, c.deviceError);
    std::vector<uint8_t> buffer(4 * 512);
    EXPECT_EQ(sectors->readSectors(buffer.data(), 7, 4), c.result);
    EXPECT_EQ(rig.sim->log().count(simusb::out(0x34, 0, 0)), 2u) << "nothing after the failing second sector";
    EXPECT_EQ(rig.sim->log().count(simusb::bulk(0x8B)), 2u);
    // Asked once by the USB error handler, once for the result.
    EXPECT_EQ(rig.sim->log().count(simusb::in(0x09, 0, 0, 4)), 2u);
    ASSERT_TRUE(rig.model->isCommunicationOpen());
  }
}

TEST_F(ZelUsbIoDiskTest, StatusAndControlQueries) {
  EXPECT_EQ(sectors->initialize(), 0);
  disk.setStatus(KVR_DiskStatus_WriteProtected);
  EXPECT_EQ(sectors->status(), KVR_DiskStatus_WriteProtected);
  uint32_t value = 0;
  EXPECT_EQ(sectors->ioctl(KVR_DiskCommand_SectorCount, &value), KVR_DiskResult_Ok);
  EXPECT_EQ(value, DiskSectors);
  EXPECT_EQ(sectors->ioctl(KVR_DiskCommand_EraseBlockSize, &value), KVR_DiskResult_Ok);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(sectors->ioctl(KVR_DiskCommand_Sync, nullptr), KVR_DiskResult_Ok);
  EXPECT_EQ(rig.sim->log().count(simusb::in(0x35, 1, 0, 4)), 1u);
  EXPECT_EQ(sectors->getSectorSize(), 512u);

  disk.setNoCard(true);
  EXPECT_EQ(sectors->ioctl(KVR_DiskCommand_SectorCount, &value), KVR_DiskResult_NotReady);

  rig.model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  rig.sim->log().clear();
  uint8_t buffer[512] = {};
  EXPECT_EQ(sectors->status(), KVR_DiskStatus_NotInitialised | KVR_DiskStatus_NoMedium);
  EXPECT_EQ(sectors->initialize(), KVR_DiskStatus_NotInitialised | KVR_DiskStatus_NoMedium);
  EXPECT_EQ(sectors->ioctl(KVR_DiskCommand_Sync, nullptr), KVR_DiskResult_Error);
  EXPECT_EQ(sectors->readSectors(buffer, 0, 1), KVR_DiskResult_Error);
  EXPECT_EQ(sectors->writeSectors(buffer, 0, 1), KVR_DiskResult_Error);
  EXPECT_EQ(rig.sim->log().entries().size(), 0u);
}

TEST_F(ZelUsbIoDiskTest, TheFatFileManagerKeepsFilesOnTheDevicesSectors) {
  KVR_ZelFatFsFileManagerInterface files(static_cast<KVR_ZelUsbDevice*>(rig.model));
  EXPECT_EQ(files.type(), KVR_FileManagerInterface::Type_FatFs);
  ASSERT_TRUE(files.formatMemory()) << KVR_Object::getLastError();
  const std::vector<unsigned char> content = pattern(3, 9);
  ASSERT_TRUE(files.writeFile("Show1/data.bin", content)) << KVR_Object::getLastError();
  std::vector<unsigned char> back;
  ASSERT_TRUE(files.readFile("Show1/data.bin", back, false)) << KVR_Object::getLastError();
  EXPECT_EQ(back, content);
  EXPECT_GT(disk.sectorsWritten(), 6u);
}

}  // namespace
