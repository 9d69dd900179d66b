#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/usb/models/SimBootloaderRig.h"
#include "support/LogCapture.h"
#include "support/TestErrors.h"

namespace {

using Step = SimBootloaderProgressLog::Step;

// A stub cipher bootloader on a simulated device in its bootloader, opened;
// no bus.
class ZelUsbCipherBootloaderTest : public ::testing::Test, protected SimBootloaderRig {
 protected:
  void TearDown() override {
    reset();
    EXPECT_EQ(host.livePipes(), 0);
  }
};

enum class Write { Update, Production, Test };

// Runs the write on a device of that kind: the stable image registered for
// the update and the test write, the key block handed in for production.
template <class Model>
bool writeWith(Model* model, Write write, const SimRegisteredImage& registered) {
  switch (write) {
    case Write::Update:
      return model->updateFirmware(KVR_FirmwareChannel_Stable);
    case Write::Production:
      return model->writeFlashProductionBuffer(registered.block().data(), registered.image());
    case Write::Test:
      return model->test_writeFirmwareFlashBuffer(registered.image());
  }
  return false;
}

TEST_F(ZelUsbCipherBootloaderTest, TheKeyBlockGoesOutBeforeTheBlocksOfTheOperationsRequest) {
  struct Case {
    const char* what;
    int kind;  // 0 cipher, 1 asynchronous 0, 2 asynchronous 1
    Write write;
    uint32_t size;
    uint8_t request;
  } const cases[] = {
      {"update, 420 blocks", 0, Write::Update, 420 * 256, 0x10},
      {"production", 0, Write::Production, 1000, 0x16},
      {"asynchronous 0, one padded block", 1, Write::Update, 100, 0x10},
      {"asynchronous 1, test write", 2, Write::Test, 600, 0x10},
  };
  uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SimBootloaderSpec& spec = c.kind == 0   ? simbootloaders::Cipher
                                    : c.kind == 1 ? simbootloaders::Async0
                                                  : simbootloaders::Async1;
    const uint32_t keyLength = c.kind == 2 ? 33 : 128;
    SimRegisteredImage registered(spec.holder, KVR_FirmwareChannel_Stable, simGeneratedBytes(c.size, seed),
                                  simGeneratedBytes(keyLength, static_cast<uint8_t>(seed + 100)));
    ++seed;
    ASSERT_TRUE(registered.ok());
    bool written = false;
    if (c.kind == 0) {
      written = writeWith(build<SimCipherModel>(spec, keyLength), c.write, registered);
    } else if (c.kind == 1) {
      SimAsync0Model* model = build<SimAsync0Model>(spec, keyLength);
      withBoot([](SimBootloader& b) { b.idleState = 1; });  // ready
      written = writeWith(model, c.write, registered);
    } else {
      written = writeWith(build<SimAsync1Model>(spec, keyLength), c.write, registered);
    }
    ASSERT_TRUE(written) << KVR_Object::getLastError();
    const std::vector<SimUsbLogEntry> controls = sim->log().controls();
    ASSERT_FALSE(controls.empty());
    EXPECT_EQ(controls[0].request(), 0x22);
    EXPECT_EQ(controls[0].data, registered.block());
    const uint32_t blocks = (c.size + 255) / 256;
    EXPECT_EQ(sent(c.request).size(), blocks);
    EXPECT_EQ(sent(c.request == 0x10 ? 0x16 : 0x10).size(), 0u);
    std::vector<uint8_t> expected = registered.image();
    expected.resize(blocks * 256, 0);
    EXPECT_EQ(withBoot([&](SimBootloader& b) { return b.flashed(blocks * 256); }), expected);
    EXPECT_EQ(progress.steps("Initialize Communication"), (std::vector<Step>{{0, 0, "Initialize Communication"}}));
    if (c.size == 420 * 256) {
      std::vector<Step> steps;
      for (int s = 0; s <= 138; ++s) steps.push_back({s, 139, "Updating firmware"});
      EXPECT_EQ(progress.steps("Updating firmware"), steps) << "one report every third block";
    }
    if (c.size < 256) {
      EXPECT_EQ(progress.steps().size(), 1u) << "no block progress";
    }
  }
}

TEST_F(ZelUsbCipherBootloaderTest, AKeyBlockRefusedThreeTimesSendsNoBlock) {
  build<SimCipherModel>(simbootloaders::Cipher, 128);
  SimRegisteredImage registered(simbootloaders::Cipher.holder, KVR_FirmwareChannel_Stable, simGeneratedBytes(600, 3),
                                simGeneratedBytes(128, 4));
  ASSERT_TRUE(registered.ok());
  sim->addFault(SimFault::requestOut(0x22).stall(KVR_Error_OutOfBounds).always());
  LogCapture logs;
  clearError();
  EXPECT_FALSE(device->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds) << "the device's reason, read by the error handling";
  EXPECT_EQ(sent(0x22).size(), 3u);
  EXPECT_EQ(sent(0x10).size(), 0u);
  std::vector<std::string> refusals;
  for (const std::string& line : LogCapture::lines(logs.errors)) {
    if (line.find("writeCrypedFlashBuffer] Send C2 failed") != std::string::npos) {
      refusals.push_back(line.substr(line.find("try again :")));
    }
  }
  EXPECT_EQ(refusals, (std::vector<std::string>{"try again :3", "try again :2", "try again :1"}));
  EXPECT_EQ(progress.steps("Initialize Communication").size(), 3u);
}

TEST_F(ZelUsbCipherBootloaderTest, ARefusedBlockRecordsTheDevicesOwnReason) {
  constexpr uint32_t Size = 600;  // two blocks and a tail at 512
  struct Case {
    const char* what;
    uint32_t address;
    KVR_ErrorCode transferError;
    KVR_ErrorCode recorded;
  } const cases[] = {
      {"a block stalled", 256, KVR_Error_InternalUsbPipeError, KVR_Error_OutOfBounds},
      {"a block failing", 256, KVR_Error_GeneralFailure, KVR_Error_OutOfBounds},
      {"the tail stalled", 512, KVR_Error_InternalUsbPipeError, KVR_Error_OutOfBounds},
      {"the tail failing: its own error", 512, KVR_Error_GeneralFailure, KVR_Error_GeneralFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build<SimCipherModel>(simbootloaders::Cipher, 128, refusing(0x10, c.address, c.transferError));
    withBoot([](SimBootloader& b) { b.lastError = KVR_Error_OutOfBounds; });
    SimRegisteredImage registered(simbootloaders::Cipher.holder, KVR_FirmwareChannel_Stable, simGeneratedBytes(Size, 5),
                                  simGeneratedBytes(128, 6));
    ASSERT_TRUE(registered.ok());
    sim->log().clear();
    clearError();
    EXPECT_FALSE(device->updateFirmware(KVR_FirmwareChannel_Stable));
    EXPECT_EQ(KVR_Object::getLastError(), c.recorded);
    EXPECT_EQ(sent(0x22).size(), 3u) << "three attempts of the whole sequence";
    EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Open);
  }
}

TEST_F(ZelUsbCipherBootloaderTest, TheCipherOverwriteSendsARandomKeyBlockThenZeros) {
  struct Case {
    const char* what;
    uint32_t stableImage;  // 0: none registered
    uint32_t requests;
  } const cases[] = {
      {"no image: 8192 bytes", 0, 32},
      {"image and margin: 14,096 bytes", 10000, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<SimRegisteredImage> registered;
    if (c.stableImage) {
      registered.emplace(simbootloaders::Cipher.holder, KVR_FirmwareChannel_Stable, simGeneratedBytes(c.stableImage, 7),
                         simGeneratedBytes(128, 8));
    } else {
      KVR_FirmwareImageRegistry::getInstance().unregisterImageBytes(simbootloaders::Cipher.holder,
                                                                    KVR_FirmwareChannel_Stable);
    }
    build<SimCipherModel>(simbootloaders::Cipher, 128);
    sim->addFault(SimFault::requestOut(0x27).stall());
    clearError();
    EXPECT_TRUE(device->destroyfirmware()) << KVR_Object::getLastError();
    const std::vector<SimUsbLogEntry> keys = sent(0x22);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].data.size(), 128u);
    EXPECT_NE(keys[0].data, std::vector<uint8_t>(128, 0));
    const std::vector<SimUsbLogEntry> blocks = sent(0x16);
    EXPECT_EQ(blocks.size(), c.requests);
    for (const SimUsbLogEntry& block : blocks) ASSERT_EQ(block.data, std::vector<uint8_t>(256, 0));
    EXPECT_TRUE(progress.steps().empty()) << "the overwrite reports no progress";
  }
  // Every block refused: three attempts, then the failure.
  withBoot([](SimBootloader& b) { b.blockLimit = 0; });
  sim->addFault(SimFault::requestOut(0x27).stall());
  sim->log().clear();
  clearError();
  EXPECT_FALSE(device->destroyfirmware());
  EXPECT_EQ(sent(0x22).size(), 3u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
}

TEST_F(ZelUsbCipherBootloaderTest, TheAsynchronousCipher0WaitsForTheReadyState) {
  struct Case {
    const char* what;
    std::vector<std::optional<uint8_t>> script;
    bool stall;
    bool ready;
    KVR_ErrorCode error;
    uint64_t elapsedMs;
  } const cases[] = {
      {"no byte: ready after ten seconds more", {std::nullopt}, false, true, KVR_Error_NoError, 10100},
      {"ready at the third poll", {0, 2, 1}, false, true, KVR_Error_NoError, 600},
      {"a failed read", {}, true, false, KVR_Error_InternalUsbPipeError, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimAsync0Model* model = build<SimAsync0Model>(simbootloaders::Async0, 128);
    withBoot([&](SimBootloader& b) { b.busyScript.assign(c.script.begin(), c.script.end()); });
    if (c.stall) sim->addFault(SimFault::requestIn(0x26).stall());
    clearError();
    const uint64_t before = clock.getElapsedMilliSeconds();
    EXPECT_EQ(model->isUsbStackReady(60000), c.ready);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_EQ(clock.getElapsedMilliSeconds() - before, c.elapsedMs);
  }
  // A device that never gets ready: the call's time-out ends the poll.
  SimAsync0Model* model = build<SimAsync0Model>(simbootloaders::Async0, 128);
  clearError();
  EXPECT_FALSE(model->isUsbStackReady(1000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  // After a block: a pause, no request.
  sim->log().clear();
  const uint64_t before = clock.getElapsedMilliSeconds();
  EXPECT_TRUE(model->waitWhileBusy(1000));
  EXPECT_EQ(clock.getElapsedMilliSeconds() - before, 100u);
  EXPECT_TRUE(sim->log().controls().empty());
}

TEST_F(ZelUsbCipherBootloaderTest, TheAsynchronousCipher1PollsUntilIdle) {
  struct Case {
    const char* what;
    std::vector<std::optional<uint8_t>> script;
    uint8_t idle;
    bool stall;
    bool idleSeen;
    KVR_ErrorCode error;
    size_t reads;
  } const cases[] = {
      {"idle at the third poll", {1, 1, 0}, 0, false, true, KVR_Error_NoError, 3},
      {"no byte is no state", {std::nullopt, 0}, 0, false, true, KVR_Error_NoError, 2},
      {"a failed read", {}, 0, true, false, KVR_Error_InternalUsbPipeError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimAsync1Model* model = build<SimAsync1Model>(simbootloaders::Async1, 33);
    withBoot([&](SimBootloader& b) {
      b.busyScript.assign(c.script.begin(), c.script.end());
      b.idleState = c.idle;
    });
    if (c.stall) sim->addFault(SimFault::requestIn(0x26).stall());
    clearError();
    EXPECT_EQ(model->waitWhileBusy(1000), c.idleSeen);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_EQ(sent(0x26).size(), c.reads);
  }
  // Busy for ever: the call's time-out ends the poll, 1 ms apart.
  SimAsync1Model* model = build<SimAsync1Model>(simbootloaders::Async1, 33);
  withBoot([](SimBootloader& b) { b.idleState = 1; });
  clearError();
  EXPECT_FALSE(model->isUsbStackReady(50));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(sent(0x26).size(), 51u) << "one poll a millisecond until the time-out";
}

TEST_F(ZelUsbCipherBootloaderTest, TheSerialNumberIsAskedUntilItIsKnown) {
  build<SimCipherModel>(simbootloaders::Cipher, 128);
  withBoot([](SimBootloader& b) { b.serial = 4660; });
  sim->addFault(SimFault::requestIn(0x24).disconnect());
  // The UID's read (under the bus's list lock) neither handles the error nor
  // records it.
  clearError();
  EXPECT_EQ(device->getUID(), "ZEL:KELTO7B_BL:0");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError);
  EXPECT_TRUE(device->isOpen());
  ASSERT_NE(build<SimCipherModel>(simbootloaders::Cipher, 128), nullptr);
  withBoot([](SimBootloader& b) { b.serial = 4660; });
  sim->addFault(SimFault::requestIn(0x24).timeout());
  clearError();
  EXPECT_EQ(device->getSerialNumber(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(device->getSerialNumber(), 4660u);
  EXPECT_EQ(device->getUID(), "ZEL:KELTO7B_BL:4660");
  EXPECT_EQ(device->getSerialNumber(), 4660u);
  EXPECT_EQ(sent(0x24).size(), 2u) << "asked again after the failure, then never";
}

TEST_F(ZelUsbCipherBootloaderTest, TheHardwareUidIsFourLittleEndianWords) {
  build<SimCipherModel>(simbootloaders::Cipher, 128);
  withBoot([](SimBootloader& b) {
    for (int i = 0; i < 16; ++i) b.hardwareUid[i] = static_cast<uint8_t>(i);
  });
  EXPECT_EQ(device->getStringifyHardwareUID(), "03020100-07060504-0B0A0908-0F0E0D0C");
  sim->addFault(SimFault::requestIn(0x23).disconnect());
  unsigned int uid[4] = {};
  clearError();
  EXPECT_FALSE(device->getHardwareUID(uid));
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_ErrorDisconnected) << "the error handling closed it";
}

TEST_F(ZelUsbCipherBootloaderTest, LeavingSendsNoDataAndABadChannelNothing) {
  build<SimCipherModel>(simbootloaders::Cipher, 128);
  clearError();
  EXPECT_FALSE(device->updateFirmware(3));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_TRUE(sim->log().controls().empty());
  EXPECT_TRUE(device->exitBootloaderMode(true));
  const std::vector<SimUsbLogEntry> exits = sent(0x01);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_TRUE(exits[0].data.empty());
  EXPECT_EQ(exits[0].wLength(), 0u);
}

}  // namespace
