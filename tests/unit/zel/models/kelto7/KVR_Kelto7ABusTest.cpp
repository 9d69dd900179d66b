#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7A.h"
#include "sim/models/kelto7/SimKelto7A.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/HostDoubles.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

constexpr uint32_t Serial = 100123;

// A Kelto7A with its bootloader personality, listed and opened by a bus,
// under the host program the model is granted to.
class Kelto7ABusTest : public SimUsbBusFixture {
 protected:
  void SetUp() override {
    SimUsbBusFixture::SetUp();
    KVR_Kavrone::getInstance().setSoftware(1, "Host", new HostProfile({}, true));
    rig = std::make_unique<SimKelto7ARig>(0x120, Serial);
    loader = std::make_shared<SimBootloader>();
    rig->sim->setBootloader(loader, KVR_Kelto7A_BL::ProductId);
  }
  void TearDown() override {
    model = nullptr;
    bus.reset();
    if (rig->sim->isPresent()) host.unplug(rig->sim);
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
    rig.reset();
    SimUsbBusFixture::TearDown();
    KVR_Kavrone::destroyInstance();
  }
  void listAndOpen() {
    makeBus();
    host.plug(rig->sim);
    ASSERT_TRUE(reports.waitForArrivals(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    model = dynamic_cast<KVR_Kelto7A*>(bus->getDeviceByPath(rig->sim->path()));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    rig->sim->log().clear();
  }

  std::unique_ptr<SimKelto7ARig> rig;
  std::shared_ptr<SimBootloader> loader;
  KVR_Kelto7A* model = nullptr;
};

TEST_F(Kelto7ABusTest, AnUpdateWritesTheImageIn256ByteBlocksAndBringsTheSameObjectBackOpen) {
  SimRegisteredImage image(KVR_Kelto7A::FirmwareHolder, KVR_FirmwareChannel_Stable, simGeneratedBytes(79116, 3), {},
                           0x120);
  ASSERT_TRUE(image.ok());
  ASSERT_NO_FATAL_FAILURE(listAndOpen());
  ASSERT_TRUE(model->updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
  size_t blocks = 0;
  for (const SimUsbLogEntry& entry : rig->sim->log().controls()) {
    if (entry.request() == 0x10) {
      ++blocks;
      EXPECT_EQ(entry.data.size(), 256u);
    }
  }
  EXPECT_EQ(blocks, (79116u + 255) / 256);
  EXPECT_EQ(loader->flashed(79116), image.image());
  EXPECT_FALSE(rig->sim->isInBootloader());
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(bus->getDeviceByPath(rig->sim->path()), model);
  EXPECT_EQ(bus->getDeviceCount(), 1u);
}

// The restart of a store or a restore goes through the bootloader and back
// to the same object.
TEST_F(Kelto7ABusTest, AStoreThatChangedSomethingAndARestoreRestartTheDevice) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen());
  model->setSettingValue(SUID_TimeZone, KVR_Variant(30));
  ASSERT_TRUE(model->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(rig->sim->log().count(simusb::out(0x01, 0, 0)), 2u) << "into the bootloader and out";
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(rig->deviceBlock()[48], 30);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(bus->getDeviceByPath(rig->sim->path()), model);

  rig->sim->log().clear();
  ASSERT_TRUE(model->restoreDefaultSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(rig->sim->log().count(simusb::out(0x01, 0, 0)), 2u) << "the restore restarts too";
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(model->getName().toUtf8String(), "Kelto_7B");
  ASSERT_NO_FATAL_FAILURE(settle());
}

}  // namespace
