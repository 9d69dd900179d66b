#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "unit/zel/net/ZelNetSsaFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Bytes = std::vector<uint8_t>;
using Fault = SimZelNetDevice::Fault;
using FaultKind = SimZelNetDevice::FaultKind;

class ZelNetSsaDeviceTest : public ZelNetSsaFixture {};

TEST_F(ZelNetSsaDeviceTest, TheStorageSizeComesFromEveryRecordInKiB) {
  Rig rig = makeRig(80, SsaModel::Brane3ANet, 200, 16);
  EXPECT_EQ(rig.device->getMemorySize(), 16u * 1024);
  EXPECT_EQ(rig.device->getMaxShowSize(), 16u * 1024);
  C::Record record = rig.sim->record();
  C::writeU32(record.data() + C::RecordField::Storage, 4194304);
  rig.device->applyDeviceRecord(record);
  EXPECT_EQ(rig.device->getMemorySize(), 4294967296ull);
  EXPECT_EQ(rig.device->readShowMemorySize(), 4294967296ull);
  C::writeU32(record.data() + C::RecordField::Storage, 0);
  rig.device->applyDeviceRecord(record);
  EXPECT_EQ(rig.device->getMemorySize(), 0u);
  EXPECT_EQ(rig.device->readShowMemorySize(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceMemorySizeNull);
}

TEST_F(ZelNetSsaDeviceTest, AnEraseWithoutAcknowledgementsSendsAWholeFrameAndPauses) {
  Rig rig = makeRig(81, SsaModel::Kelto7BNet, 105, 4096);
  const auto replies = SimZelNetLog::tcpOpcodeIs(SimZelNetLog::Direction::FromDevice, C::OpEraseShow);
  const size_t repliesBefore = rig.sim->log().count(replies);
  ASSERT_TRUE(rig.device->eraseShow()) << KVR_Object::getLastError();
  ASSERT_TRUE(waitReceived(*rig.sim, C::OpEraseShow, 1));
  const auto frames = received(*rig.sim, C::OpEraseShow);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 1460u);
  EXPECT_EQ(C::readU16(frames[0].data() + 8), C::OpEraseShow);
  EXPECT_EQ(Bytes(frames[0].begin() + 10, frames[0].end()), Bytes(1450, 0));
  EXPECT_EQ(clock.sleepsOfThisThread().back(), 100u);
  EXPECT_EQ(rig.sim->log().count(replies), repliesBefore);
  EXPECT_TRUE(rig.device->isOpen());
}

// The Brane3ANet's erase by its firmware: the two-byte acknowledgement from
// 200, the one-byte one from 99, none below.
TEST_F(ZelNetSsaDeviceTest, TheBrane3AWaitsForTheAcknowledgementItsFirmwareSends) {
  struct Case {
    uint16_t firmware;
    size_t ackSize;
  };
  uint8_t host = 82;
  for (const Case& test : {Case{200, 10}, Case{150, 9}, Case{99, 9}, Case{98, 0}}) {
    Rig rig = makeRig(host++, SsaModel::Brane3ANet, test.firmware, 4096);
    ASSERT_TRUE(rig.device->eraseShow()) << test.firmware << " " << KVR_Object::getLastError();
    ASSERT_TRUE(waitReceived(*rig.sim, C::OpEraseShow, 1));
    const auto frames = received(*rig.sim, C::OpEraseShow);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), 600u);
    const auto acks = sent(*rig.sim, C::OpEraseShow);
    ASSERT_EQ(acks.size(), test.ackSize ? 1u : 0u) << test.firmware;
    if (test.ackSize) {
      EXPECT_EQ(acks[0].size(), test.ackSize);
    }
    // The session is still in step: a file exchange follows.
    rig.files->putFile("after", Bytes(5, 1));
    Bytes out;
    EXPECT_TRUE(rig.device->fileManagerInterface()->readFile("after", out, false)) << test.firmware;
  }
}

TEST_F(ZelNetSsaDeviceTest, AWrongAcknowledgementFailsTheErase) {
  Rig rig = makeRig(87, SsaModel::Brane3ANet, 200, 4096);
  rig.sim->setFault(C::OpEraseShow, Fault{FaultKind::WrongWord, 1});
  EXPECT_FALSE(rig.device->eraseShow());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
}

// The wait for an erase acknowledgement (hours at most) holds the device
// lock; a close asked meanwhile ends it at the next receive attempt.
TEST_F(ZelNetSsaDeviceTest, ACloseEndsTheWaitForAnEraseAcknowledgement) {
  Rig rig = makeRig(88, SsaModel::Brane3ANet, 200, 4096);
  rig.files->eraseAck = SimZelNetFiles::EraseAck::None;
  std::thread erase([&] { EXPECT_FALSE(rig.device->eraseShow()); });
  ASSERT_TRUE(waitReceived(*rig.sim, C::OpEraseShow, 1));
  rig.device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  erase.join();
  EXPECT_EQ(rig.device->getDeviceState(), KVR_DeviceState_Closed);
  EXPECT_FALSE(rig.device->isCloseRequested());
}

TEST_F(ZelNetSsaDeviceTest, StandAloneModeSavesAndRestoresTheUniversesModes) {
  Rig rig = makeRig(88, SsaModel::Brane3ANet, 200, 4096);
  KVR_DmxUniverse* universe = rig.device->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  universe->KVR_DmxUniverse::setIoMode(KVR_DmxUniverse::IoMode_Output);

  ASSERT_TRUE(rig.device->enterStandAloneMode()) << KVR_Object::getLastError();
  EXPECT_TRUE(rig.device->isInStandAloneMode());
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_NotSet);

  // A leave the device refuses keeps the universes unset.
  rig.sim->echoMode = 3;
  EXPECT_FALSE(rig.device->leaveStandAloneMode());
  EXPECT_TRUE(rig.device->isInStandAloneMode());
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_NotSet);

  rig.sim->echoMode = -1;
  ASSERT_TRUE(rig.device->leaveStandAloneMode()) << KVR_Object::getLastError();
  EXPECT_FALSE(rig.device->isInStandAloneMode());
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
  std::vector<uint16_t> modes;
  for (const Bytes& frame : received(*rig.sim, C::OpSetMode)) modes.push_back(C::readU16(frame.data() + 10));
  ASSERT_GE(modes.size(), 3u);
  EXPECT_EQ(std::vector<uint16_t>(modes.end() - 3, modes.end()), (std::vector<uint16_t>{3, 2, 2}));
}

TEST_F(ZelNetSsaDeviceTest, AFatFileManagerLosesTheShowDirectoryBeforeTheDeviceErases) {
  const std::string image = "/tmp/kvr-ssa-erase-" + std::to_string(::getpid()) + ".img";
  Rig rig = makeRig(90, SsaModel::Brane3ANet, 210, 65536);
  ASSERT_TRUE(rig.files->attachDisk(image, 131072));
  auto* fat = dynamic_cast<KVR_ZelFatFsFileManagerInterface*>(rig.device->fileManagerInterface());
  ASSERT_NE(fat, nullptr);
  // An unformatted card: the directory cannot go, the device erases still.
  EXPECT_TRUE(rig.device->eraseShow()) << KVR_Object::getLastError();
  EXPECT_TRUE(waitReceived(*rig.sim, C::OpEraseShow, 1));

  ASSERT_TRUE(fat->formatMemory()) << KVR_Object::getLastError();
  ASSERT_TRUE(fat->writeFile("Show1/Scene_1.sdv", std::vector<unsigned char>(700, 3)));
  EXPECT_TRUE(rig.device->eraseShow()) << KVR_Object::getLastError();
  EXPECT_FALSE(fat->exists("Show1/Scene_1.sdv"));
  EXPECT_TRUE(waitReceived(*rig.sim, C::OpEraseShow, 2));
  rig.device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  ::unlink(image.c_str());
}

TEST_F(ZelNetSsaDeviceTest, AClosedDeviceErasesNothing) {
  Rig rig = makeRig(89, SsaModel::Brane3ANet, 200, 4096);
  rig.device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(rig.device->eraseShow());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_EQ(received(*rig.sim, C::OpEraseShow).size(), 0u);
}

}  // namespace
