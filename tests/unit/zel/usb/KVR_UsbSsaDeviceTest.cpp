/*
 * Drives the stand-alone show functions of a USB device: erasing and formatting the show memory,
 * reading the outcome of a format, and entering and leaving stand-alone mode. The fixture puts a
 * simulated file store in the firmware before opening the device, and the tests compare the
 * requests logged with what the store counted. The last test adds a sector disk and builds its own
 * rig, because there the host also works on a FAT directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <list>
#include <string>

#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "sim/usb/capabilities/SimFileStore.h"
#include "sim/usb/capabilities/SimSectorDisk.h"
#include "sim/usb/models/SimFileStoreModel.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

class UsbSsaDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.build(false));
    rig.sim->withFirmware([&](SimFirmware& firmware) { store.install(firmware); });
    ASSERT_TRUE(rig.open()) << KVR_Object::getLastError();
  }
  void TearDown() override { EXPECT_TRUE(rig.destroy()); }
  KVR_UsbSsaDevice& ssa() { return rig.model->ssa; }

  ManualClock clock;
  SimFileStoreRig rig;
  SimFileStore store;
};

TEST_F(UsbSsaDeviceTest, ADeviceServedShowIsErasedByTheDeviceAlone) {
  store.putFile("Show1", {1});
  ASSERT_TRUE(ssa().eraseShow()) << KVR_Object::getLastError();
  const std::vector<SimUsbLogEntry> sent = rig.sim->log().controls();
  ASSERT_EQ(sent.size(), 1u) << rig.sim->log().dump();
  EXPECT_TRUE(simusb::out(0x05, 0, 0, {0}).matches(sent[0]));
  EXPECT_EQ(store.showErasures(), 1);
  // The store is counted after the erase request, so a file deleted by separate host requests
  // would show here.
  EXPECT_EQ(store.files().size(), 1u) << "nothing is erased on the host side";
}

TEST_F(UsbSsaDeviceTest, FormatsAndReadsTheFormatsOutcome) {
  ASSERT_TRUE(ssa().formatShowMemory()) << KVR_Object::getLastError();
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x17, 0, 0, {0})), 1u);
  EXPECT_EQ(store.formats(), 1);
  // A device code of 0 is success. 149 and 154 are recorded as specific errors, while 155 and 200
  // both end up as KVR_Error_UnknownError.
  struct Case {
    uint32_t deviceCode;
    KVR_ErrorCode recorded;
  } const cases[] = {
      {0, KVR_Error_NoError},        {149, KVR_Error_NoSpaceLeft},  {154, KVR_Error_InvalidNetworkAddress},
      {155, KVR_Error_UnknownError}, {200, KVR_Error_UnknownError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceCode);
    store.setFormatResult(c.deviceCode);
    clearError();
    EXPECT_EQ(ssa().getFormatResult(), c.deviceCode == 0);
    EXPECT_EQ(KVR_Object::getLastError(), c.recorded);
  }
  EXPECT_EQ(rig.sim->log().count(simusb::in(0x17, 0, 0, 4)), 5u);
}

TEST_F(UsbSsaDeviceTest, StandAloneModeKeepsTheUniversesModesAside) {
  EXPECT_FALSE(ssa().isInStandAloneMode());
  KVR_DmxUniverse* universe = rig.model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  // Gives the universe a mode other than NotSet, so that both the reset on entering and the
  // restoration on leaving can be seen.
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Input));
  rig.sim->log().clear();

  ASSERT_TRUE(ssa().enterStandAloneMode()) << KVR_Object::getLastError();
  EXPECT_TRUE(ssa().isInStandAloneMode());
  // Value 3 enters the mode and value 2, further down, leaves it.
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x06, 3, 0)), 1u) << rig.sim->log().dump();
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_NotSet);

  ASSERT_TRUE(ssa().leaveStandAloneMode()) << KVR_Object::getLastError();
  EXPECT_FALSE(ssa().isInStandAloneMode());
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x06, 2, 0)), 1u);
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Input);

  rig.model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  rig.sim->log().clear();
  // The four refused calls must fail on the host, without a request in the freshly cleared log.
  EXPECT_FALSE(ssa().enterStandAloneMode());
  EXPECT_FALSE(ssa().eraseShow());
  EXPECT_FALSE(ssa().formatShowMemory());
  EXPECT_FALSE(ssa().getFormatResult());
  EXPECT_EQ(rig.sim->log().controls().size(), 0u);
}

TEST(UsbSsaDeviceFatTest, AFatShowDirectoryIsErasedBeforeTheDevicesShow) {
  ManualClock clock;
  SimFileStoreRig rig;
  // The process id keeps test processes running at the same time from sharing one image.
  const std::string image = ::testing::TempDir() + "/usb-ssa-" + std::to_string(getpid()) + ".img";
  SimSectorDisk disk(image, 131072);
  SimFileStore store;
  ASSERT_TRUE(rig.build(true));
  rig.sim->withFirmware([&](SimFirmware& firmware) {
    store.install(firmware);
    disk.install(firmware);
  });
  ASSERT_TRUE(rig.open()) << KVR_Object::getLastError();
  auto* fat = dynamic_cast<KVR_ZelFatFsFileManagerInterface*>(rig.model->fileManagerInterface());
  ASSERT_NE(fat, nullptr);
  ASSERT_TRUE(fat->formatMemory()) << KVR_Object::getLastError();
  ASSERT_TRUE(fat->writeFile("Show1/scene.bin", std::vector<unsigned char>(100, 7))) << KVR_Object::getLastError();
  // Formatting and writing used the disk as well, so their requests are dropped before the erase
  // is examined.
  rig.sim->log().clear();

  ASSERT_TRUE(rig.model->ssa.eraseShow()) << KVR_Object::getLastError();
  const std::vector<SimUsbLogEntry> sent = rig.sim->log().controls();
  ASSERT_FALSE(sent.empty());
  // The directory is removed through sector writes first. The log's last entry must therefore be
  // the device's own erase.
  EXPECT_TRUE(simusb::out(0x05, 0, 0, {0}).matches(sent.back())) << "the device's erase comes last";
  EXPECT_GT(rig.sim->log().count(simusb::out(0x33, 1, 0)), 0u) << "the directory went on the host side";
  EXPECT_FALSE(fat->exists("Show1/scene.bin"));
  EXPECT_EQ(store.showErasures(), 1);
  EXPECT_TRUE(rig.destroy());
  // The image goes last, once the rig that used the disk has been destroyed.
  std::remove(image.c_str());
}

}  // namespace
