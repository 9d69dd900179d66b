#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9C.h"
#include "sim/models/kelto9/SimKelto9.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t SimSerial = 750100;
const SimKelto9Spec Kelto9C{KVR_Kelto9C::ProductId, KVR_Kelto9C::BootloaderProductId, 1024, KVR_Kelto9C::KeyHolder,
                            SimSerial};
constexpr uint8_t RequestSettings = 0x02;
constexpr uint8_t RequestRestart = 0x32;

// A simulated Kelto9C of the given firmware version, the model on a pipe to
// it (not opened).
class Kelto9CTest : public ::testing::Test {
 protected:
  void TearDown() override { unplug(); }

  void plug(uint16_t version, uint64_t date = 0) {
    unplug();
    device = std::make_unique<SimKelto9Device>(Kelto9C, version, date);
    host.plug(device->sim);
    ASSERT_TRUE(host.waitIdle());
    ASSERT_NO_FATAL_FAILURE(attach());
  }
  // A new model on a new pipe to the device.
  void attach() {
    SimUsbTransfert* pipe = host.createTransfert(device->sim->path());
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<KVR_Kelto9C>(pipe, nullptr);
    pipe->releaseReference();
  }
  void unplug() {
    model.reset();
    if (device) {
      host.unplug(device->sim);
      EXPECT_TRUE(host.waitIdle());
      EXPECT_EQ(host.livePipes(), 0);
    }
    device.reset();
  }
  Bytes stored() {
    return device->sim->withFirmware([](SimFirmware& firmware) {
      return Bytes(firmware.settingsBlock.begin(), firmware.settingsBlock.begin() + 96);
    });
  }
  size_t count(const SimUsbMatch& match) { return device->sim->log().count(match); }

  ManualClock clock;
  SimUsbHost host;
  std::unique_ptr<SimKelto9Device> device;
  std::unique_ptr<KVR_Kelto9C> model;
};

// 0x91 to 0x111 open (0x111 is the library's own), 0x90 is too old and
// 0x112 too recent.
TEST_F(Kelto9CTest, FirmwareFrom0x91To0x111IsTaken) {
  struct Case {
    uint16_t version;
    int32_t status;
  } const cases[] = {{0x90, KVR_ZelDevice::FirmwareOlder},
                     {0x91, KVR_ZelDevice::FirmwareInRange},
                     {0x110, KVR_ZelDevice::FirmwareInRange},
                     {0x111, KVR_ZelDevice::FirmwareIsLibraryVersion},
                     {0x112, KVR_ZelDevice::FirmwareNewerRefused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ASSERT_NO_FATAL_FAILURE(plug(c.version));
    const bool taken =
        c.status == KVR_ZelDevice::FirmwareInRange || c.status == KVR_ZelDevice::FirmwareIsLibraryVersion;
    EXPECT_EQ(model->open(true), taken) << KVR_Object::getLastError();
    EXPECT_EQ(model->getFirmwareCompatibilityStatus(), c.status);
    EXPECT_EQ(model->isOpen(), taken);
  }
}

// Open: one agreement, frames enciphered on the line, RDM allowed on the
// one universe, no setting items.
TEST_F(Kelto9CTest, OneEncipheredUniverseWithRdmAndNoItems) {
  ASSERT_NO_FATAL_FAILURE(plug(0x111));
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  EXPECT_EQ(device->peer.agreements(), 1);
  EXPECT_EQ(count(simusb::in(RequestSettings, 0, 0, 64)) + count(simusb::in(RequestSettings, 1, 0, 32)), 2u)
      << "the whole 96 bytes";
  EXPECT_EQ(model->getSettingsBlockCopy()[0], uint8_t(SimSerial));

  KVR_DmxUniverse* universe = model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  EXPECT_TRUE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm));
  clearError();
  EXPECT_EQ(model->pCreateDmxUniverse(1), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);

  device->peer.setState(4);
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
  KVR_DmxSecuredBuffer frame(512);
  for (unsigned int i = 0; i < 512; ++i) frame.setValue(i, uint8_t(i + 5));
  ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
  Bytes sent(512);
  for (unsigned int i = 0; i < 512; ++i) sent[i] = uint8_t(i + 5);
  ASSERT_EQ(device->dmx->frames(0).size(), 1u);
  EXPECT_NE(device->dmx->frames(0)[0], sent);
  EXPECT_EQ(device->deciphered()[0], sent);

  model->ensureSettingItems();
  EXPECT_EQ(model->getSettingsCount(), 0u);
  model->setName("Stage");
  EXPECT_EQ(model->getName().toString(), "Stage");
}

// The defaults: "DEFAULT", no password, start scene 65535 at 88, with the
// device's serial, read back; the store writes the copy whole. Neither
// restarts the device.
TEST_F(Kelto9CTest, RestoreAndStoreWriteTheWholeBlockWithoutARestart) {
  ASSERT_NO_FATAL_FAILURE(plug(0x100));
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(model->restoreDefaultSettings(false)) << KVR_Object::getLastError();
  Bytes block = stored();
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), simLittleEndian(SimSerial, 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 12)), "DEFAULT");
  EXPECT_EQ(Bytes(block.begin() + 22, block.begin() + 32), Bytes(10, 0)) << "no password";
  EXPECT_EQ(Bytes(block.begin() + 88, block.begin() + 92), (Bytes{0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(model->getSettingsBlockCopy()[88], 0xFF) << "read back";

  const unsigned short timings[4] = {200, 30, 4, 5};
  ASSERT_TRUE(model->setUniverseTimings(2, timings));
  ASSERT_TRUE(model->storeSettings(false)) << KVR_Object::getLastError();
  block = stored();
  EXPECT_EQ(Bytes(block.begin() + 52, block.begin() + 60), (Bytes{200, 0, 30, 0, 4, 0, 5, 0}));
  EXPECT_EQ(count(simusb::out(RequestRestart, 0, 0)), 0u);

  clearError();
  EXPECT_FALSE(model->importSettingsBlock(Bytes(95)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("The block is shorter than 96 bytes"), std::string::npos)
      << KVR_Object::getLastErrorDescription();
  EXPECT_EQ(model->getSettingsBlockCopy()[52], 200) << "the copy unchanged";
}

// Deleted, still open, while its universe's event-input reads complete one
// after another (the device answers each at once): the model closes and
// leaves the pipe before any of its own parts go, so no completion reaches
// it half destroyed.
TEST_F(Kelto9CTest, DeletedWhileReadsCompleteClosesFirst) {
  ASSERT_NO_FATAL_FAILURE(plug(0x111, KVR_Kelto9::EventInputFirmwareDate));
  const SimUsbMatch read = simusb::completion(KVR_Kelto9::KVR_Kelto9DmxUniverse::InEndpoint, KVR_Error_NoError, 0);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    if (!model) {
      ASSERT_NO_FATAL_FAILURE(attach());
    }
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    ASSERT_TRUE(model->getDmxUniverse(0)->setIoMode(KVR_DmxUniverse::IoMode_EventInput)) << KVR_Object::getLastError();
    // The reads are running when the model goes.
    while (count(read) < 3) std::this_thread::yield();
    model.reset();
    ASSERT_TRUE(host.waitIdle());
    ASSERT_EQ(host.livePipes(), 0) << "the pipe went with the model";
    device->sim->log().clear();
  }
}

TEST_F(Kelto9CTest, FirmwareImagesAndBootloader) {
  KVR_Kelto9C model(nullptr, nullptr);
  KVR_Kelto9C_BL bootloader(nullptr, nullptr);
  EXPECT_EQ(model.getFirmwareImageSize(KVR_FirmwareChannel_Testing), 10064u);
  EXPECT_EQ(model.getLibraryFirmareDate(KVR_FirmwareChannel_Beta), 1326277497u);
  EXPECT_EQ(bootloader.getProductId(), 0x450u);
  EXPECT_EQ(bootloader.getDeviceTypeId(), 26u);
  EXPECT_EQ(bootloader.getBootloaderModelNumber(), 1);
  EXPECT_EQ(bootloader.getFirmwareImageSize(KVR_FirmwareChannel_Beta), 10064u);
  EXPECT_EQ(bootloader.getLibraryFirmareVersion(KVR_FirmwareChannel_Testing), 0x111u);
  clearError();
  EXPECT_EQ(model.getFirmwareImageSize(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
}

}  // namespace
