#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/usb/capabilities/SimFileStore.h"
#include "sim/usb/models/SimFileStoreModel.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

std::vector<unsigned char> pattern(size_t size) {
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + i / 256);
  return bytes;
}

std::vector<uint8_t> nameField(const std::string& name, size_t size = 32) {
  std::vector<uint8_t> field(size, 0);
  std::copy(name.begin(), name.end(), field.begin());
  return field;
}

class ZelUsbVrFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(build(true)); }
  void TearDown() override { EXPECT_TRUE(rig.destroy()); }
  void build(bool eraseSupported) {
    if (rig.model) {
      ASSERT_TRUE(rig.destroy());
    }
    ASSERT_TRUE(rig.build(false, eraseSupported));
    rig.sim->withFirmware([&](SimFirmware& firmware) { store.install(firmware); });
    ASSERT_TRUE(rig.open()) << KVR_Object::getLastError();
  }
  KVR_FileManagerInterface& files() {
    return *dynamic_cast<KVR_FileManagerInterface*>(rig.model->getInterface(KVR_InterfaceType_FileManager));
  }
  size_t sent() { return rig.sim->log().controls().size(); }

  ManualClock clock;
  SimFileStoreRig rig;
  SimFileStore store;
};

TEST_F(ZelUsbVrFileManagerTest, TheCloseCarriesTheCcittFalseCrc) {
  const std::string check = "123456789";
  EXPECT_EQ(KVR_ZelUsbVrFileManagerInterface::crc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0x29B1);
  EXPECT_EQ(SimFileStore::crc16(std::vector<uint8_t>(check.begin(), check.end())), 0x29B1);
  EXPECT_EQ(files().type(), KVR_FileManagerInterface::Type_UsbVendorRequests);
  EXPECT_FALSE(files().isBasedOnFatFs());

  const std::vector<unsigned char> content = pattern(1200);
  ASSERT_TRUE(files().writeFile("show.bin", content)) << KVR_Object::getLastError();
  const std::vector<SimUsbLogEntry> frames = rig.sim->log().controls();
  ASSERT_EQ(frames.size(), 5u) << rig.sim->log().dump();
  EXPECT_TRUE(simusb::out(0x03, 0, 0, nameField("show.bin")).matches(frames[0]));
  const uint16_t sizes[] = {512, 512, 176};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(simusb::out(0x03, 1, 0).matches(frames[1 + i]));
    EXPECT_EQ(frames[1 + i].wLength(), sizes[i]);
  }
  EXPECT_TRUE(simusb::out(0x03, 0xFFFF, SimFileStore::crc16(content), nameField("show.bin")).matches(frames[4]));
  EXPECT_EQ(store.files().at("show.bin"), content) << "the store checked the CRC";

  rig.sim->log().clear();
  std::istringstream empty;
  ASSERT_TRUE(files().writeFile("empty", empty, 0)) << KVR_Object::getLastError();
  EXPECT_EQ(sent(), 2u);
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x03, 0xFFFF, 0xFFFF)), 1u);
  EXPECT_TRUE(store.files().at("empty").empty());
}

TEST_F(ZelUsbVrFileManagerTest, NamesMustLeaveRoomForTheFinalZero) {
  const std::string longest(31, 'n');
  ASSERT_TRUE(files().writeFile(longest, pattern(10))) << KVR_Object::getLastError();
  std::vector<unsigned char> back;
  ASSERT_TRUE(files().readFile(longest, back, false)) << KVR_Object::getLastError();
  EXPECT_EQ(back, pattern(10));

  rig.sim->log().clear();
  const std::string tooLong(32, 'n');
  clearError();
  EXPECT_FALSE(files().writeFile(tooLong, pattern(10)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  clearError();
  EXPECT_FALSE(files().readFile(tooLong, back, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  clearError();
  EXPECT_FALSE(files().eraseFile(std::string(64, 'n')));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(sent(), 0u);

  const std::string longestErase(63, 'e');
  store.putFile(longestErase, {1});
  ASSERT_TRUE(files().eraseFile(longestErase)) << KVR_Object::getLastError();
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x18, 0, 0, nameField(longestErase, 64))), 1u);
  EXPECT_EQ(store.files().count(longestErase), 0u);
}

TEST_F(ZelUsbVrFileManagerTest, AStalledOpenIsTriedThreeTimes100MsApart) {
  rig.sim->addFault(SimFault::requestOut(0x03).stall().times(2));
  const uint64_t before = clock.getElapsedMilliSeconds();
  ASSERT_TRUE(files().writeFile("a", pattern(3))) << KVR_Object::getLastError();
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x03, 0, 0)), 3u);
  EXPECT_EQ(clock.getElapsedMilliSeconds() - before, 200u);
  EXPECT_EQ(store.files().at("a"), pattern(3));

  // The third stall ends the write with the device's own error.
  rig.sim->log().clear();
  rig.sim->addFault(SimFault::requestOut(0x03).stall(KVR_Error_NoSpaceLeft).times(3));
  clearError();
  EXPECT_FALSE(files().writeFile("b", pattern(3)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoSpaceLeft);
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x03, 1, 0)), 0u);
  EXPECT_EQ(store.files().count("b"), 0u);
}

TEST_F(ZelUsbVrFileManagerTest, AFailedWriteNeverReadsAsNoError) {
  // A data frame the device refuses without naming an error of its own: the
  // transfer's error stays, no close frame, the device stays open.
  rig.sim->withFirmware([](SimFirmware& firmware) {
    firmware.onRequest(0x03, false, [&firmware](const SimControl& control) {
      if (control.wValue == 0) return SimAnswer::ack();
      firmware.lastError = KVR_Error_NoError;
      return SimAnswer::stall();
    });
  });
  clearError();
  EXPECT_FALSE(files().writeFile("c", pattern(600)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbPipeError);
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x03, 1, 0)), 1u);
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x03, 0xFFFF, 0)), 0u);
  EXPECT_TRUE(rig.model->isCommunicationOpen());

  // An open that times out is not tried again, and the time-out closes the
  // device.
  rig.sim->log().clear();
  rig.sim->addFault(SimFault::requestOut(0x03).timeout());
  clearError();
  EXPECT_FALSE(files().writeFile("d", pattern(10)));
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x03, 0, 0)), 1u);
  EXPECT_FALSE(rig.model->isCommunicationOpen());
}

TEST_F(ZelUsbVrFileManagerTest, ReadsFramesUntilAShortOrStalledOne) {
  struct Case {
    size_t size;
    std::vector<uint16_t> frames;  // bytes answered; 0 for the stalled end
  } const cases[] = {{100, {64, 36}}, {128, {64, 64, 0}}, {0, {0}}, {63, {63}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    store.putFile("f", pattern(c.size));
    rig.sim->log().clear();
    std::vector<unsigned char> back(7, 0xEE);
    ASSERT_TRUE(files().readFile("f", back, true)) << KVR_Object::getLastError();
    EXPECT_EQ(back, pattern(c.size));
    const std::vector<SimUsbLogEntry> frames = rig.sim->log().controls();
    ASSERT_EQ(frames.size(), 1 + c.frames.size()) << rig.sim->log().dump();
    EXPECT_TRUE(simusb::out(0x04, 0, 0, nameField("f")).matches(frames[0]));
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_TRUE(simusb::in(0x04, 1, 0, 64).matches(frames[1 + i]));
      EXPECT_EQ(frames[1 + i].data.size(), c.frames[i]);
    }
    ASSERT_TRUE(rig.model->isCommunicationOpen());
  }
}

TEST_F(ZelUsbVrFileManagerTest, ReadFailures) {
  std::vector<unsigned char> back;
  clearError();
  EXPECT_FALSE(files().readFile("missing", back, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FileNotFound);

  // A device that keeps sending full frames is not followed past its storage.
  rig.model->memorySize = 1000;
  rig.sim->withFirmware([](SimFirmware& firmware) {
    firmware.onRequest(0x04, false, [](const SimControl&) { return SimAnswer::ack(); });
    firmware.onRequest(0x04, true, [](const SimControl&) { return SimAnswer::bytes(std::vector<uint8_t>(64, 1)); });
  });
  rig.sim->log().clear();
  clearError();
  EXPECT_FALSE(files().readFile("endless", back, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfMemory);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(rig.sim->log().count(simusb::in(0x04, 1, 0, 64)), 16u) << "1,024 bytes are more than 1,000";

  rig.model->memorySize = 0;
  rig.sim->log().clear();
  clearError();
  EXPECT_EQ(files().getMemorySize(), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceMemorySizeNull);
  for (bool write : {true, false}) {
    clearError();
    EXPECT_FALSE(write ? files().writeFile("x", pattern(1)) : files().readFile("x", back, false));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceMemorySizeNull);
  }
  EXPECT_EQ(sent(), 0u);
}

TEST_F(ZelUsbVrFileManagerTest, EraseFormatAndFreeSpace) {
  ASSERT_NO_FATAL_FAILURE(build(false));
  clearError();
  EXPECT_FALSE(files().eraseFile("a"));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(sent(), 0u);

  store.putFile("a", {1, 2});
  ASSERT_TRUE(files().formatMemory()) << KVR_Object::getLastError();
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x17, 0, 0, {0})), 1u);
  EXPECT_TRUE(store.files().empty());

  bool ok = true;
  clearError();
  EXPECT_EQ(files().getFreeBytesCount(&ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(files().isGetFreeBytesCountSupported());
}

}  // namespace
