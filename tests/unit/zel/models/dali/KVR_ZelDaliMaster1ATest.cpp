#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "kavrone/dmx/dali/KVR_DaliFixture.h"
#include "kavrone/dmx/dali/KVR_DaliGroup.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/models/dali/KVR_ZelDaliMaster1A.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimDaliMaster.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"
#include "unit/zel/usb/SimUsbFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A DALI master on a simulated device, built without a bus. The clock moves
// only by the code's own waits.
class ZelDaliMasterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(build(0)); }
  void TearDown() override {
    destroy();
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  void build(uint16_t release) {
    destroy();
    sim = SimDaliMaster::makeDevice(&master, release);
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = new KVR_ZelDaliMaster1A(pipe, nullptr);
    pipe->releaseReference();
  }
  void destroy() {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    delete model;
    model = nullptr;
    if (sim && sim->isPresent()) host.unplug(sim);
    host.waitIdle();
  }
  void openModel() {
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    ASSERT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
    sim->log().clear();
  }
  KVR_Mutex* deviceMutex() { return static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(model)); }
  std::vector<SimUsbLogEntry> bulks() {
    std::vector<SimUsbLogEntry> found;
    for (const SimUsbLogEntry& entry : sim->log().entries()) {
      if (entry.kind == SimUsbLogEntry::Bulk) found.push_back(entry);
    }
    return found;
  }

  WakeOnlyClock clock;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimDaliMaster> master;
  KVR_ZelDaliMaster1A* model = nullptr;
};

TEST_F(ZelDaliMasterTest, AnswersAsADaliMasterWithNothingElse) {
  EXPECT_EQ(model->getProductId(), 0x561u);
  EXPECT_EQ(model->getBootloaderProductId(), 0x560u);
  EXPECT_EQ(model->getDeviceTypeId(), 47);
  EXPECT_EQ(model->getSVG(), "");
  EXPECT_EQ(model->getSerialNumber(), 0u);
  EXPECT_EQ(model->getUniversesCount(), 0u);
  EXPECT_EQ(model->getTransactionTimeout(), 5000u);

  // The DALI facet is there before it may be used.
  KVR_Interface* dali = model->getInterface(KVR_InterfaceType_Dali);
  EXPECT_EQ(dali, static_cast<KVR_Interface*>(static_cast<KVR_DaliInterface*>(model)));
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_Dali));
  // The DALI layer's sequences hold the device mutex, as the transactions do.
  EXPECT_EQ(model->getSequenceMutex(), deviceMutex());

  ASSERT_NO_FATAL_FAILURE(openModel());
  EXPECT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_Dali));
  for (KVR_InterfaceType hidden :
       {KVR_InterfaceType_DmxIo, KVR_InterfaceType_FirmwareManagement, KVR_InterfaceType_ZelSettings}) {
    EXPECT_FALSE(model->isInterfaceSupported(hidden)) << hidden;
  }
  EXPECT_EQ(model->getSerialNumber(), 0u);
  for (KVR_FirmwareChannel channel : {0, 1, 2, 3}) {
    clearError();
    EXPECT_EQ(model->getFirmwareImage(channel), nullptr);
    EXPECT_EQ(model->getUserFirmwareChannelName(channel), "");
    EXPECT_EQ(model->getLibraryFirmareVersion(channel), 0u);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError);
  }
  EXPECT_FALSE(model->storeSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(model->restoreDefaultSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(model->getSettingsCount(), 0u);
  EXPECT_TRUE(bulks().empty());
}

// A firmware above release 0 dated after 2013-11-20 is asked about the
// library's back-end version.
TEST_F(ZelDaliMasterTest, HigherReleaseOpensOnlyWhenTheFirmwareTakesTheLibrary) {
  for (uint32_t answer : {1u, 0u}) {
    SCOPED_TRACE(answer);
    ASSERT_NO_FATAL_FAILURE(build(0x0102));
    sim->withFirmware([answer](SimFirmware& firmware) {
      firmware.firmwareDate = 1384942221;
      firmware.backEndAnswer = answer;
    });
    clearError();
    const bool opened = model->open(true);
    if (answer != 0) {
      EXPECT_TRUE(opened) << KVR_Object::getLastError();
      EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
    } else {
      EXPECT_FALSE(opened);
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_SoftwareTooOld);
      EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_NeedFirmwareDowngrade);
    }
  }
}

TEST_F(ZelDaliMasterTest, OneTransactionIsTwoBytesOutAndEightIn) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  uint8_t answer = 0x55;
  EXPECT_TRUE(model->sendFrame(0xFFA0, answer));
  const std::vector<SimUsbLogEntry> done = bulks();
  ASSERT_EQ(done.size(), 2u) << sim->log().dump();
  EXPECT_EQ(done[0].endpoint, 0x02);
  EXPECT_EQ(done[0].data, (Bytes{0xA0, 0xFF}));
  EXPECT_EQ(done[1].endpoint, 0x82);
  EXPECT_EQ(done[1].count, 8u);
  // No gear on the line: status 143, answer 0, still a success.
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(master->frames(), (std::vector<uint16_t>{0xFFA0}));
}

TEST_F(ZelDaliMasterTest, TheReplyStatusDecides) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  struct Case {
    Bytes reply;
    bool result;
    uint8_t answer;
    KVR_ErrorCode error;  // UsageError: the one set before, left as it was
  } const cases[] = {
      {{0x05, 0x00, 0x00, 0x00, 0x00, 0, 0, 0}, true, 5, KVR_Error_UsageError},
      {{0x00, 0x8F, 0x00, 0x00, 0x00, 0, 0, 0}, true, 0, KVR_Error_UsageError},
      {{0x37, 0x90, 0x00, 0x00, 0x00, 0, 0, 0}, false, 0x37, KVR_Error_DaliAnswerTooEarly},
      {{0x12, 0x91, 0x00, 0x00, 0x00, 0, 0, 0}, false, 0x12, KVR_Error_DaliBadAnswer},
      {{0x00, 0x8F, 0x01, 0x00, 0x00, 0, 0, 0}, false, 0, KVR_Error_UsageError},
      {{0x44, 0x00, 0x00, 0x00, 0x01, 0, 0, 0}, false, 0x44, KVR_Error_UsageError},
  };
  for (const Case& c : cases) {
    master->queueRawReply(c.reply);
    KVR_Object::setErrorD(KVR_Error_UsageError, "", false, __FILE__, __LINE__);
    uint8_t answer = 0xEE;
    EXPECT_EQ(model->sendFrame(0x03A0, answer), c.result) << int(c.reply[1]);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(KVR_Object::getLastError(), c.error) << int(c.reply[1]);
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  }
  // A reply too short for its status fails the transaction only.
  master->queueRawReply({0x05, 0x00, 0x00});
  uint8_t answer = 0xEE;
  EXPECT_FALSE(model->sendFrame(0x03A0, answer));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbError);
  EXPECT_EQ(answer, 0xEE);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
}

TEST_F(ZelDaliMasterTest, ClosedMasterSendsNothing) {
  clearError();
  uint8_t answer = 0;
  EXPECT_FALSE(model->sendFrame(0xFFA0, answer));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_FALSE(model->sendFixedPacket());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_FALSE(model->readReplyPacket());
  EXPECT_TRUE(bulks().empty());
}

TEST_F(ZelDaliMasterTest, RawPacketsOnlyMoveTheBytes) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  EXPECT_TRUE(model->sendFixedPacket());
  EXPECT_EQ(master->rawPackets(), (std::vector<Bytes>{{0x99, 0xFF, 0x00, 0x00}}));
  EXPECT_TRUE(master->frames().empty());
  EXPECT_TRUE(model->readReplyPacket());
  const std::vector<SimUsbLogEntry> done = bulks();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[1].endpoint, 0x82);
}

TEST_F(ZelDaliMasterTest, TransactionTimeoutTakesOneToSixtyThousandMilliseconds) {
  for (uint32_t refused : {0u, 60001u}) {
    EXPECT_FALSE(model->setTransactionTimeout(refused));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
    EXPECT_EQ(model->getTransactionTimeout(), 5000u);
  }
  for (uint32_t taken : {1u, 60000u, 50u}) {
    EXPECT_TRUE(model->setTransactionTimeout(taken));
    EXPECT_EQ(model->getTransactionTimeout(), taken);
  }
}

// A master that never answers holds the caller for the time-out only; the
// device then closes in error and a thread that waited for it fails.
TEST_F(ZelDaliMasterTest, HeldReplyRunsOutAndFreesTheWaitingThread) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  ASSERT_TRUE(model->setTransactionTimeout(50));
  std::atomic<pid_t> waiterId{0};
  std::atomic<bool> waiterResult{true};
  std::atomic<KVR_ErrorCode> waiterError{KVR_Error_NotSet};
  std::thread waiter;
  {
    KVR_MutexLocker locker(deviceMutex());
    waiter = std::thread([&] {
      waiterId = currentThreadId();
      uint8_t answer = 0;
      waiterResult = model->sendFrame(0x03A0, answer);
      waiterError = KVR_Object::getLastError();
    });
    ASSERT_TRUE(waitUntilBlocked(waiterId));
    SimDaliMaster::holdNextReply(*sim);
    const uint64_t before = clock.getElapsedMilliSeconds();
    uint8_t answer = 0;
    EXPECT_FALSE(model->sendFrame(0xFFA0, answer));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
    EXPECT_EQ(clock.getElapsedMilliSeconds() - before, 50u);
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Error);
  }
  waiter.join();
  EXPECT_FALSE(waiterResult.load());
  EXPECT_EQ(waiterError.load(), KVR_Error_DeviceNotOpened);
  EXPECT_EQ(master->frames().size(), 1u);
}

TEST_F(ZelDaliMasterTest, UnplugDuringTheReplyClosesDisconnected) {
  ASSERT_NO_FATAL_FAILURE(openModel());
  SimDaliMaster::unplugDuringNextReply(*sim);
  uint8_t answer = 0;
  EXPECT_FALSE(model->sendFrame(0xFFA0, answer));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
}

// The DALI layer over the USB transaction and the simulated line.
TEST_F(ZelDaliMasterTest, DaliLayerFindsAndDrivesTheGear) {
  master->addGear(0x123456);
  master->addGear(0x00ABCD);
  master->addGear(0xFEDCBA);
  ASSERT_NO_FATAL_FAILURE(openModel());
  KVR_DaliInterface* dali = static_cast<KVR_DaliInterface*>(model);
  ASSERT_TRUE(dali->discoverFixtures(true)) << KVR_Object::getLastError();
  ASSERT_EQ(dali->getFixturesCount(), 3u);
  for (const SimDaliLine::Gear& gear : master->gear()) EXPECT_NE(gear.shortAddress, SimDaliLine::NoAddress);

  // Short address 1 to level 77, then QUERY ACTUAL LEVEL (0x03A0).
  ASSERT_TRUE(dali->sendArcPower(0, 1, 77));
  uint8_t level = 0;
  ASSERT_TRUE(dali->sendCommand(0, 1, 160, level));
  EXPECT_EQ(level, 77);
  EXPECT_EQ(master->frames().back(), 0x03A0);

  // A configuration command (RESET, 32) goes twice.
  const size_t before = master->frames().size();
  uint8_t reply = 0;
  ASSERT_TRUE(dali->sendCommand(0, 1, 32, reply));
  const std::vector<uint16_t> frames = master->frames();
  ASSERT_EQ(frames.size(), before + 2);
  EXPECT_EQ(frames[before], 0x0320);
  EXPECT_EQ(frames[before + 1], 0x0320);
}

// Another thread's frames never come between DTR0 and the command that
// reads it.
TEST_F(ZelDaliMasterTest, Dtr0PairsNeverInterleave) {
  master->addGear(0x000100, 0);
  ASSERT_NO_FATAL_FAILURE(openModel());
  KVR_DaliFixture fixture(0, 0x000100, 0, 6, 8, true, model);
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) model->getGroup(1)->sendOff();
  });
  for (uint8_t level = 0; level < 50; ++level) ASSERT_TRUE(fixture.sendSetPowerOnLevel(level));
  stop = true;
  other.join();
  const std::vector<uint16_t> frames = master->frames();
  unsigned int pairs = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if ((frames[i] >> 8) != 0xA3) continue;
    ++pairs;
    ASSERT_LT(i + 2, frames.size());
    EXPECT_EQ(frames[i + 1], 0x012D);
    EXPECT_EQ(frames[i + 2], 0x012D);
  }
  EXPECT_EQ(pairs, 50u);
}

class ZelDaliMasterBusTest : public SimUsbBusFixture {};

// The bus builds the master for 0x561; its bootloader id has no class.
TEST_F(ZelDaliMasterBusTest, FactoryBuildsTheMasterOnlyFor0x561) {
  makeBus();
  for (uint16_t productId : {uint16_t{0x561}, uint16_t{0x560}}) {
    auto device = makeDevice(productId, 0, "00000000");
    host.plug(device);
    SimUsbTransfert* pipe = host.createTransfert(device->path());
    ASSERT_NE(pipe, nullptr);
    clearError();
    std::unique_ptr<KVR_Device> built(bus->factoryUsbDevice(pipe));
    pipe->releaseReference();
    if (productId == 0x561) {
      ASSERT_NE(built, nullptr);
      EXPECT_EQ(built->getDeviceTypeId(), 47);
      EXPECT_NE(dynamic_cast<KVR_ZelDaliMaster1A*>(built.get()), nullptr);
    } else {
      EXPECT_EQ(built, nullptr);
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
    }
    built.reset();
    host.unplug(device);
  }
}

}  // namespace
