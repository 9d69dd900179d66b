#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "sim/usb/models/SimTesminModels.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// A listed, open test model of the first generation on the bus, with the
// plain stub bootloader behind it.
class ZelTesminNxpRestartTest : public SimUsbBusFixture {
 protected:
  void TearDown() override {
    model = nullptr;
    bus.reset();
    if (sim && sim->isPresent()) host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
    SimUsbBusFixture::TearDown();
  }

  void listAndOpen() {
    sim = makeDevice(SimTesminModel::ProductId);
    sim->setBootloader(std::make_shared<SimBootloader>(), SimTesminModel::BootloaderProductId);
    makeBus();
    reports.clear();
    host.plug(sim);
    ASSERT_TRUE(reports.waitForArrivals(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    model = dynamic_cast<SimTesminModel*>(bus->getDeviceByPath(sim->path()));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
  }

  std::shared_ptr<SimUsbDevice> sim;
  SimTesminModel* model = nullptr;
  SimTesminModelsRegistered tesmin;
  SimBootloaderModelsRegistered bootloaders;
};

// Into the bootloader (0x01 to the device) and out again (0x01 to the
// bootloader), and the same object open on the pipe of the device back.
TEST_F(ZelTesminNxpRestartTest, RestartPassesThroughTheBootloaderAndBringsTheSameObjectBack) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen());
  const std::string oldPath = model->getPath();
  ASSERT_TRUE(model->canRestart());
  ASSERT_TRUE(model->restart(false, true)) << KVR_Object::getLastError() << "\n" << sim->log().dump();
  std::vector<uint8_t> switches;
  for (const SimUsbLogEntry& entry : sim->log().controls()) {
    if (entry.request() == 0x01 || entry.request() == 0x32) switches.push_back(entry.request());
  }
  EXPECT_EQ(switches, (std::vector<uint8_t>{0x01, 0x01}));
  EXPECT_FALSE(sim->isInBootloader());
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_NE(model->getPath(), oldPath);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(bus->getDeviceCount(), 1u) << "no second device was built";
  EXPECT_EQ(bus->getDeviceByPath(sim->path()), model);
}

}  // namespace
