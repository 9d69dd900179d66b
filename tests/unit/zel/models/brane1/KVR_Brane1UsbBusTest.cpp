#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/TestErrors.h"
#include "unit/zel/models/brane1/Brane1UsbRig.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

KVR_Device* brane1AFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new KVR_Brane1AUsb(transfer, bus);
}

// The Brane1 models listed by a running bus and opened. The fixture's stub
// models take 0x401 for the bus tests; a factory of the test's own,
// registered after them, gives it back to the Brane1A.
class Brane1UsbBusTest : public SimUsbBusFixture {
 protected:
  Brane1UsbBusTest() { KVR_ZelUsbBus::registerUsbModel(KVR_Brane1AUsb::ProductId, &brane1AFactory); }
  ~Brane1UsbBusTest() override { KVR_ZelUsbBus::unregisterUsbModel(KVR_Brane1AUsb::ProductId, &brane1AFactory); }
  void TearDown() override {
    bus.reset();
    if (sim.device && sim.device->isPresent()) host.unplug(sim.device);
    ASSERT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0) << "a bootloader device left behind would hold its pipe";
    SimUsbBusFixture::TearDown();
  }

  template <class Model>
  Model* listAndOpen(SimBrane1Device made) {
    sim = std::move(made);
    makeBus();
    reports.clear();
    host.plug(sim.device);
    EXPECT_TRUE(reports.waitForArrivals(1));
    settle();
    auto* model = dynamic_cast<Model*>(bus->getDeviceByPath(sim.device->path()));
    if (model && !model->open(true)) {
      ADD_FAILURE() << KVR_Object::getLastError();
      return nullptr;
    }
    sim.device->log().clear();
    return model;
  }

  // The update through the bootloader brings the same object back open on
  // the device in normal mode.
  template <class Model>
  void expectUpdate(Model* model, const Bytes& image, const Bytes& block) {
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError() << "\n"
                                                                   << sim.device->log().dump();
    EXPECT_EQ(sim.bootloader->flashed(static_cast<uint32_t>(image.size())), image);
    if (!block.empty()) {
      ASSERT_EQ(sim.bootloader->keyBlocks.size(), 1u);
      EXPECT_EQ(sim.bootloader->keyBlocks[0], block);
    }
    EXPECT_FALSE(sim.device->isInBootloader());
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(bus->getDeviceCount(), 1u) << "no second device was built";
    EXPECT_EQ(bus->getDeviceByPath(sim.device->path()), model);
  }

  SimBrane1KeysRegistered keysA{KVR_Brane1AUsb::KeyHolder};
  SimBrane1KeysRegistered keysB{KVR_Brane1BUsb::KeyHolder};
  SimBrane1Device sim;
};

// The plain bootloader takes the image in 256-byte blocks.
TEST_F(Brane1UsbBusTest, TheBrane1AIsUpdatedThroughItsPlainBootloader) {
  const Bytes image = simGeneratedBytes(99352, 3);
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.registerImageBytes(KVR_Brane1AUsb::FirmwareHolder, KVR_FirmwareChannel_Stable, image, {}));
  auto* model = listAndOpen<KVR_Brane1AUsb>(simBrane1ADevice());
  ASSERT_NO_FATAL_FAILURE(expectUpdate(model, image, {}));
  for (const SimUsbLogEntry& entry : simRequestsOf(sim.device->log(), 0x10)) {
    EXPECT_EQ(entry.data.size(), 256u);
  }
  registry.unregisterImageBytes(KVR_Brane1AUsb::FirmwareHolder, KVR_FirmwareChannel_Stable);
}

// The cipher bootloader takes the key block, then the image.
TEST_F(Brane1UsbBusTest, TheBrane1BIsUpdatedThroughItsCipherBootloader) {
  const Bytes image = simGeneratedBytes(78332, 9);
  const Bytes block = simGeneratedBytes(128, 77);
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.registerImageBytes(KVR_Brane1BUsb::FirmwareHolder, KVR_FirmwareChannel_Stable, image, block));
  auto* model = listAndOpen<KVR_Brane1BUsb>(simBrane1BDevice());
  ASSERT_NO_FATAL_FAILURE(expectUpdate(model, image, block));
  registry.unregisterImageBytes(KVR_Brane1BUsb::FirmwareHolder, KVR_FirmwareChannel_Stable);
}

// A store that wrote something restarts the device through its bootloader
// and comes back on the same object.
TEST_F(Brane1UsbBusTest, AStoreThatWroteRestartsTheBrane1A) {
  auto* model = listAndOpen<KVR_Brane1AUsb>(simBrane1ADevice());
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->storeSettings(false)) << KVR_Object::getLastError() << "\n" << sim.device->log().dump();
  EXPECT_EQ(simRequestsOf(sim.device->log(), 0x01).size(), 2u) << "into the bootloader and out again";
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(bus->getDeviceByPath(sim.device->path()), model);
}

}  // namespace
