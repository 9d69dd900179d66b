#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kavrone/zel/net/KVR_ZelNetIoDiskInterface.h"
#include "unit/zel/net/ZelNetSsaFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Bytes = std::vector<uint8_t>;
using Fault = SimZelNetDevice::Fault;
using FaultKind = SimZelNetDevice::FaultKind;

class ZelNetIoDiskTest : public ZelNetSsaFixture {
 protected:
  ZelNetIoDiskTest() : m_image("/tmp/kvr-netdisk-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count)) {}
  ~ZelNetIoDiskTest() override { ::unlink(m_image.c_str()); }

  Rig diskRig(uint8_t host) {
    Rig rig = makeRig(host, SsaModel::Brane3ANet, 200, 4096);
    EXPECT_TRUE(rig.files->attachDisk(m_image, 2048));
    return rig;
  }

  static inline int s_count = 0;
  const std::string m_image;
};

TEST_F(ZelNetIoDiskTest, SectorsTravelOneARequestUnderOneStamp) {
  Rig rig = diskRig(100);
  KVR_ZelNetIoDiskInterface disk(rig.device);
  Bytes data(3 * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + i / 512);
  ASSERT_EQ(disk.writeSectors(data.data(), 100, 3), KVR_DiskResult_Ok) << KVR_Object::getLastError();
  const auto writes = received(*rig.sim, C::OpSectorWrite);
  ASSERT_EQ(writes.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].size(), 535u);
    EXPECT_EQ(C::readU32(writes[i].data() + 530), 100 + i);
    EXPECT_EQ(writes[i][534], 1);
    EXPECT_EQ(Bytes(writes[i].begin() + 18, writes[i].begin() + 530),
              Bytes(data.begin() + 512 * i, data.begin() + 512 * (i + 1)));
    EXPECT_EQ(C::readU64(writes[i].data() + 10), C::readU64(writes[0].data() + 10));
  }
  Bytes back(3 * 512, 0);
  ASSERT_EQ(disk.readSectors(back.data(), 100, 3), KVR_DiskResult_Ok);
  EXPECT_EQ(back, data);
  const auto reads = received(*rig.sim, C::OpSectorRead);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(C::readU32(reads[2].data() + 18), 102u);
  EXPECT_EQ(reads[2][22], 1);
  EXPECT_EQ(disk.readSectors(back.data(), 5, 0), KVR_DiskResult_Ok);
  EXPECT_EQ(received(*rig.sim, C::OpSectorRead).size(), 3u);
}

TEST_F(ZelNetIoDiskTest, ADeviceStatusIsTheResultAndTheErrorAbove122) {
  Rig rig = diskRig(101);
  KVR_ZelNetIoDiskInterface disk(rig.device);
  Bytes sector(512, 0);
  rig.files->readStatus = 5;
  EXPECT_EQ(disk.readSectors(sector.data(), 0, 1), 5);
  EXPECT_EQ(KVR_Object::getLastError(), 127);
  rig.files->writeStatus = 2;
  EXPECT_EQ(disk.writeSectors(sector.data(), 0, 2), 2);
  EXPECT_EQ(KVR_Object::getLastError(), 124);
  EXPECT_EQ(received(*rig.sim, C::OpSectorWrite).size(), 1u);

  rig.files->diskStatus = KVR_DiskStatus_WriteProtected;
  EXPECT_EQ(disk.status(), KVR_DiskStatus_WriteProtected);
  EXPECT_EQ(disk.initialize(), KVR_DiskStatus_WriteProtected);
  rig.sim->setFault(C::OpDiskStatus, Fault{FaultKind::StaleStamp, 1});
  EXPECT_EQ(disk.status(), KVR_DiskStatus_NotInitialised | KVR_DiskStatus_NoMedium);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  rig.sim->setFault(C::OpSectorRead, Fault{FaultKind::WrongOpcode, 1});
  rig.files->readStatus = 0;
  EXPECT_EQ(disk.readSectors(sector.data(), 0, 1), KVR_DiskResult_Error);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
}

TEST_F(ZelNetIoDiskTest, IoctlCarriesAValueOrZero) {
  Rig rig = diskRig(102);
  KVR_ZelNetIoDiskInterface disk(rig.device);
  EXPECT_EQ(disk.ioctl(KVR_DiskCommand_Sync, nullptr), KVR_DiskResult_Ok);
  EXPECT_EQ(rig.files->lastIoctlCommand.load(), KVR_DiskCommand_Sync);
  EXPECT_EQ(rig.files->lastIoctlValue.load(), 0u);
  uint32_t value = 77;
  EXPECT_EQ(disk.ioctl(KVR_DiskCommand_SectorCount, &value), KVR_DiskResult_Ok);
  EXPECT_EQ(rig.files->lastIoctlValue.load(), 77u);
  EXPECT_EQ(value, 2048u);
  const auto frames = received(*rig.sim, C::OpDiskIoctl);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].size(), 23u);
}

TEST_F(ZelNetIoDiskTest, AClosedDeviceGetsTheFailureValueAndNothingIsSent) {
  Rig rig = diskRig(103);
  KVR_ZelNetIoDiskInterface disk(rig.device);
  rig.device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  const size_t before = rig.sim->log().count(SimZelNetLog::Direction::ToDevice, C::OpDiskStatus);
  Bytes sector(512, 0);
  uint32_t value = 0;
  const KVR_DiskStatusFlags unreachable = KVR_DiskStatus_NotInitialised | KVR_DiskStatus_NoMedium;
  EXPECT_EQ(disk.status(), unreachable);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_EQ(disk.initialize(), unreachable);
  EXPECT_EQ(disk.ioctl(KVR_DiskCommand_SectorCount, &value), KVR_DiskResult_Error);
  EXPECT_EQ(disk.readSectors(sector.data(), 0, 1), KVR_DiskResult_Error);
  EXPECT_EQ(disk.writeSectors(sector.data(), 0, 1), KVR_DiskResult_Error);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_EQ(rig.sim->log().count(SimZelNetLog::Direction::ToDevice, C::OpDiskStatus), before);
  for (uint8_t opcode : {C::OpDiskInitialize, C::OpDiskIoctl, C::OpSectorRead, C::OpSectorWrite}) {
    EXPECT_EQ(received(*rig.sim, opcode).size(), 0u) << int(opcode);
  }
}

// A session the device dropped: status and initialize answer 3.
TEST_F(ZelNetIoDiskTest, StatusAndInitializeAnswer3WhenTheExchangeFails) {
  Rig rig = diskRig(104);
  KVR_ZelNetIoDiskInterface disk(rig.device);
  const KVR_DiskStatusFlags unreachable = KVR_DiskStatus_NotInitialised | KVR_DiskStatus_NoMedium;
  rig.sim->setFault(C::OpDiskInitialize, Fault{FaultKind::ClosedConnection, 1});
  EXPECT_EQ(disk.initialize(), unreachable);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  rig.sim->setFault(C::OpDiskStatus, Fault{FaultKind::ShortReply, 1, 0, 0, 4});
  EXPECT_EQ(disk.status(), unreachable);
}

}  // namespace
