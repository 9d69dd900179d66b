#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/usb/models/SimBootloaderRig.h"
#include "support/TestErrors.h"

namespace {

using Step = SimBootloaderProgressLog::Step;

// The plain stub bootloader on a simulated device in its bootloader, opened;
// no bus.
class ZelUsbBootloaderDeviceTest : public ::testing::Test, protected SimBootloaderRig {
 protected:
  void SetUp() override {
    ASSERT_NE(build<SimPlainBootloaderModel>(simbootloaders::Plain, 0), nullptr) << KVR_Object::getLastError();
  }
  void TearDown() override {
    reset();
    EXPECT_EQ(host.livePipes(), 0);
  }
};

TEST_F(ZelUsbBootloaderDeviceTest, AnImageGoesOutInBlocksAtSplitAddressesWithAPaddedTail) {
  struct Case {
    uint32_t size;
    bool testWrite;
    uint32_t requests;
    uint32_t progressTotal;  // whole blocks, each reported before it goes out
  } const cases[] = {
      {70000, false, 274, 273},
      {512, false, 2, 2},
      {100, false, 1, 0},
      {300, true, 2, 1},
  };
  uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    withBoot([](SimBootloader& b) { b.flash.clear(); });
    sim->log().clear();
    const std::vector<uint8_t> image = simGeneratedBytes(c.size, seed++);
    SimBootloaderProgressLog seen;
    device->addCallBackOnProgress(&seen);
    if (c.testWrite) {
      ASSERT_TRUE(device->test_writeFirmwareFlashBuffer(image)) << KVR_Object::getLastError();
    } else {
      SimRegisteredImage registered(simbootloaders::Plain.holder, KVR_FirmwareChannel_Beta, image, {});
      ASSERT_TRUE(registered.ok());
      ASSERT_TRUE(device->updateFirmware(KVR_FirmwareChannel_Beta)) << KVR_Object::getLastError();
    }
    device->removeCallBackOnProgress(&seen);
    const std::vector<SimUsbLogEntry> blocks = sent(0x10);
    ASSERT_EQ(blocks.size(), c.requests);
    for (uint32_t k = 0; k < blocks.size(); ++k) {
      const uint32_t address = k * 256;
      ASSERT_EQ(blocks[k].wValue(), address & 0xFFFF) << k;
      ASSERT_EQ(blocks[k].wIndex(), address >> 16) << k;
      ASSERT_EQ(blocks[k].data.size(), 256u) << k;
    }
    std::vector<uint8_t> expected = image;
    expected.resize(c.requests * 256, 0);
    EXPECT_EQ(withBoot([&](SimBootloader& b) { return b.flashed(c.requests * 256); }), expected)
        << "the image, then zeros to the block's end";
    std::vector<Step> steps;
    const std::string title = c.testWrite ? "KVR_ZelUsbBootloaderDevice::test_writeFlashBuffer" : "Updating firmware";
    for (uint32_t k = 0; k < c.progressTotal; ++k) {
      steps.push_back({static_cast<int>(k), static_cast<int>(c.progressTotal), title});
    }
    EXPECT_EQ(seen.steps(), steps);
  }
  // The block at 65,536 of the 70,000-byte image went out with wValue 0 and
  // wIndex 1 (checked above for every block); its tail held 112 bytes.
}

TEST_F(ZelUsbBootloaderDeviceTest, OnlyAStalledBlockIsTriedAgainASecondApart) {
  struct Case {
    const char* what;
    SimFault fault;
    size_t attempts;
    uint64_t elapsedMs;  // of the clock: the pauses and the transfer's own time-out
    bool written;
    KVR_ErrorCode error;
    KVR_DeviceState state;
  } const cases[] = {
      {"stalled twice", SimFault::requestOut(0x10).stall(KVR_Error_OutOfBounds).times(2), 3, 2000, true,
       KVR_Error_NoError, KVR_DeviceState_Open},
      {"stalled three times: the device's reason", SimFault::requestOut(0x10).stall(KVR_Error_OutOfBounds).times(3), 3,
       3000, false, KVR_Error_OutOfBounds, KVR_DeviceState_Open},
      {"a reason the library does not know", SimFault::requestOut(0x10).stall(KVR_ErrorCode(200)).times(3), 3, 3000,
       false, KVR_Error_UnknownError, KVR_DeviceState_Open},
      {"taken short (18)", SimFault::requestOut(0x10).shortAnswer(10), 1, 0, false, KVR_Error_InternalUsbError,
       KVR_DeviceState_Open},
      {"timed out", SimFault::requestOut(0x10).timeout(), 1, 5000, false, KVR_Error_KvrTimeout, KVR_DeviceState_Open},
      {"gone", SimFault::requestOut(0x10).disconnect(), 1, 0, false, KVR_Error_DeviceDisconnected,
       KVR_DeviceState_ErrorDisconnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    withBoot([](SimBootloader& b) { b.lastError = KVR_Error_NoError; });
    sim->clearFaults();
    sim->addFault(c.fault);
    sim->log().clear();
    clearError();
    const uint64_t before = clock.getElapsedMilliSeconds();
    EXPECT_EQ(device->test_writeFirmwareFlashBuffer(simGeneratedBytes(256, 9)), c.written);
    EXPECT_EQ(sent(0x10).size(), c.attempts);
    EXPECT_EQ(clock.getElapsedMilliSeconds() - before, c.elapsedMs);
    if (!c.written) {
      EXPECT_EQ(KVR_Object::getLastError(), c.error);
    }
    EXPECT_EQ(device->getDeviceState(), c.state);
  }
}

TEST_F(ZelUsbBootloaderDeviceTest, DestroyingClosesTheDeviceOrOverwritesTheFirmware) {
  struct Case {
    const char* what;
    std::optional<SimFault> refusal;
    std::optional<uint32_t> flashEnd;
    bool result;
    size_t overwriteBlocks;  // accepted before the first refusal
    KVR_DeviceState state;
  } const cases[] = {
      {"accepted", std::nullopt, std::nullopt, true, 0, KVR_DeviceState_ErrorDisconnected},
      {"stalled: overwritten up to the flash's end", SimFault::requestOut(0x27).stall(), 1024, true, 4,
       KVR_DeviceState_Open},
      {"stalled and nothing overwritten", SimFault::requestOut(0x27).stall(), 0, false, 0, KVR_DeviceState_Open},
      {"the device erases past the time-out", SimFault::requestOut(0x27).timeout(), std::nullopt, true, 0,
       KVR_DeviceState_Open},
      {"the device left", SimFault::requestOut(0x27).disconnect(), std::nullopt, true, 0, KVR_DeviceState_Open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!sim->isPresent()) host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    if (!device->isCommunicationOpen()) {
      SimUsbTransfert* pipe = host.createTransfert(sim->path());
      device->setUsbTransfert(pipe);
      pipe->releaseReference();
      ASSERT_EQ(device->getDeviceState(), KVR_DeviceState_Closed) << "a new pipe ends the departed state";
      ASSERT_TRUE(device->open(true));
    }
    withBoot([&](SimBootloader& b) {
      b.blockLimit = c.flashEnd;
      b.lastError = KVR_Error_NoError;
    });
    sim->clearFaults();
    if (c.refusal) sim->addFault(*c.refusal);
    sim->log().clear();
    clearError();
    EXPECT_EQ(device->destroyfirmware(), c.result) << KVR_Object::getLastError();
    const std::vector<SimUsbLogEntry> destroy = sent(0x27);
    ASSERT_EQ(destroy.size(), 1u);
    EXPECT_EQ(destroy[0].wLength(), 1u);
    if (!c.refusal) {
      EXPECT_EQ(destroy[0].data, std::vector<uint8_t>{0x00});
    }
    const std::vector<SimUsbLogEntry> overwrite = sent(0x16);
    // The refused block took three attempts.
    EXPECT_EQ(overwrite.size(), c.flashEnd ? c.overwriteBlocks + 3 : 0u);
    for (size_t k = 0; k < overwrite.size(); ++k) {
      EXPECT_EQ(overwrite[k].wValue(), std::min(k, c.overwriteBlocks) * 256) << k;
    }
    if (c.overwriteBlocks > 1) {
      EXPECT_NE(overwrite[0].data, overwrite[1].data) << "fresh random bytes a block";
    }
    EXPECT_EQ(device->getDeviceState(), c.state);
    if (c.state == KVR_DeviceState_ErrorDisconnected) {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
    }
  }
}

TEST_F(ZelUsbBootloaderDeviceTest, LeavingTheBootloaderCountsTheDeviceGoingAsSuccess) {
  const std::string firstPath = sim->path();
  struct Case {
    const char* what;
    std::optional<SimFault> refusal;
    bool closeOnRemoval;
    bool result;
    KVR_DeviceState state;
  } const cases[] = {
      {"stalled (44)", SimFault::requestOut(0x01).stall(), false, true, KVR_DeviceState_Open},
      {"timed out: an error", SimFault::requestOut(0x01).timeout(), true, false, KVR_DeviceState_Open},
      // Last: the device restarts.
      {"accepted", std::nullopt, true, true, KVR_DeviceState_Open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim->clearFaults();
    if (c.refusal) sim->addFault(*c.refusal);
    sim->log().clear();
    clearError();
    KVR_UsbTransfert* pipe = device->getUsbTransfert();
    EXPECT_EQ(device->exitBootloaderMode(c.closeOnRemoval), c.result);
    EXPECT_EQ(pipe->isCloseDeviceOnRemoval(), c.closeOnRemoval);
    const std::vector<SimUsbLogEntry> exits = sent(0x01);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].wLength(), 1u);
    EXPECT_EQ(device->getDeviceState(), c.state);
  }
  ASSERT_TRUE(host.waitIdle());
  EXPECT_TRUE(sim->isPresent());
  EXPECT_NE(sim->path(), firstPath) << "the accepted request restarted the device";
}

// Refusals that mean the device is leaving (exit) or left or is erasing
// (destroy) count as success; others are failures.
TEST_F(ZelUsbBootloaderDeviceTest, ARefusedExitOrDestroyIsASuccessOnlyWhenTheDeviceGoes) {
  struct Case {
    uint8_t request;
    KVR_ErrorCode error;
    bool result;
  } const cases[] = {
      {0x01, KVR_Error_NoError, true},
      {0x01, KVR_Error_InternalUsbError, true},
      {0x01, KVR_Error_UsbTransferCanceled, true},
      {0x01, KVR_Error_GeneralFailure, false},
      {0x27, KVR_Error_DeviceDisconnected, true},
      {0x27, KVR_Error_KvrTimeout, true},
      {0x27, KVR_Error_InternalUsbError, true},
      {0x27, KVR_Error_UsbTransferCanceled, true},
      {0x27, KVR_Error_GeneralFailure, false},
      {0x27, KVR_Error_IoError, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.request) + " refused with " + std::to_string(c.error));
    ASSERT_NE(build<SimPlainBootloaderModel>(simbootloaders::Plain, 0, refusing(c.request, 0, c.error)), nullptr);
    clearError();
    EXPECT_EQ(c.request == 0x01 ? device->exitBootloaderMode(true) : device->destroyfirmware(), c.result);
    if (!c.result) {
      EXPECT_EQ(KVR_Object::getLastError(), c.error);
    }
    EXPECT_EQ(sent(0x16).size(), 0u) << "no overwrite";
    EXPECT_TRUE(device->isOpen());
  }
}

TEST_F(ZelUsbBootloaderDeviceTest, APlainBootloaderTellsNoIdentityAndNamesTheChannels) {
  clearError();
  EXPECT_EQ(device->getSerialNumber(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  unsigned int uid[4] = {};
  EXPECT_FALSE(device->getHardwareUID(uid));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(device->getStringifyHardwareUID(), "");
  clearError();
  EXPECT_EQ(device->getUID(), "ZEL:KELTO7A_BL:0");
  EXPECT_EQ(device->getPathUid(), "USB-BL-ZEL:KELTO7A_BL:0");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError) << "reading the UID records nothing";
  EXPECT_FALSE(device->writeFlashProductionBuffer(nullptr, {}));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);

  struct Name {
    KVR_FirmwareChannel channel;
    const char* name;
    KVR_ErrorCode error;
  } const names[] = {{0, "STABLE", KVR_Error_NoError},
                     {1, "BETA", KVR_Error_NoError},
                     {2, "TESTING", KVR_Error_NoError},
                     {3, "", KVR_Error_InvalidArgument},
                     {-1, "", KVR_Error_InvalidArgument}};
  for (const Name& n : names) {
    SCOPED_TRACE(n.channel);
    clearError();
    EXPECT_EQ(device->getUserFirmwareChannelName(n.channel), n.name);
    EXPECT_EQ(KVR_Object::getLastError(), n.error);
  }

  EXPECT_TRUE(device->isInterfaceSupported(KVR_InterfaceType_Usb));
  EXPECT_TRUE(device->isInterfaceSupported(KVR_InterfaceType_Bootloader));
  EXPECT_EQ(device->getInterface<KVR_InterfaceType_Bootloader>(), static_cast<KVR_BootloaderInterface*>(device.get()));
  auto* usb = device->getInterface<KVR_InterfaceType_Usb>();
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(usb->getPath(), sim->path());
  EXPECT_EQ(usb->getVendorId(), 0x6244u);
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(device->isInterfaceSupported(KVR_InterfaceType_Bootloader)) << "only while open";
}

TEST_F(ZelUsbBootloaderDeviceTest, AnUpdateOfAChannelThatDoesNotExistSendsNothing) {
  for (KVR_FirmwareChannel channel : {3, -1}) {
    SCOPED_TRACE(channel);
    clearError();
    EXPECT_FALSE(device->updateFirmware(channel));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  }
  // A channel without a registered image fails before anything is sent.
  clearError();
  EXPECT_FALSE(device->updateFirmware(KVR_FirmwareChannel_Testing));
  EXPECT_NE(KVR_Object::getLastError(), KVR_Error_NoError);
  EXPECT_TRUE(sim->log().controls().empty()) << sim->log().dump();
}

TEST(ZelUsbBootloaderWithoutPipeTest, EveryRequestFailsWithNoTransfer) {
  SimPlainBootloaderModel device(simbootloaders::Plain, nullptr, nullptr);
  clearError();
  EXPECT_FALSE(device.open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoUsbTransferMethod);
  clearError();
  EXPECT_FALSE(device.test_writeFirmwareFlashBuffer(std::vector<uint8_t>(10, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoUsbTransferMethod);
  clearError();
  EXPECT_EQ(device.getPath(), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoUsbTransferMethod);
  clearError();
  EXPECT_FALSE(device.exitBootloaderMode(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
}

TEST(ZelUsbBootloaderVersionsTest, TheHighestDrivenVersionIsKnownPerModel) {
  // Every model with a driven version: each model registration gives its own.
  struct Case {
    const char* model;
    uint32_t version;
  } const cases[] = {{"Kelto10A", 0x22}, {"Kelto7B", 0x124}, {"Brane3A", 0x210}, {"Pomel1A", 0x93},  {"Brane2B", 0x92},
                     {"Kelto7C", 0x100}, {"Kelto8A", 0x112}, {"Kelto8C", 0x108}, {"Kelto9A", 0x111}, {"Kelto9B", 0x122},
                     {"Kelto9C", 0x111}, {"Kelto9M", 0x10},  {"Kelto9S", 0x10},  {"Brane1B", 0x121}, {"Brane2A", 0x112},
                     {"Brane2C", 0x91},  {"Brane4A", 0x96},  {"Brane5A", 0x21}};
  for (const Case& c : cases) {
    EXPECT_EQ(KVR_ZelUsbBootloaderDevice::getMaxDrivenFirmwareVersion(c.model), c.version) << c.model;
  }
  clearError();
  EXPECT_EQ(KVR_ZelUsbBootloaderDevice::getMaxDrivenFirmwareVersion("Kelto7A"), 0u) << "a plain model has none";
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(KVR_ZelUsbBootloaderDevice::getBootloaderEntryMutex().getMode(), KVR_Mutex::Mode0);
  EXPECT_EQ(KVR_ZelUsbBootloaderDevice::getBootloaderSynchronizationMutex().getMode(), KVR_Mutex::Mode1);
}

}  // namespace
