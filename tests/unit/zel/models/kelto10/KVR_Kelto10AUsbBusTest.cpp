#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10AUsb.h"
#include "runtime/KVR_Clock.h"
#include "sim/models/kelto10/SimKelto10A.h"
#include "support/TestErrors.h"
#include "unit/zel/common/ModelOnBus.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t Serial = 179001;

// A Kelto10A that arrived on a running bus, which built and listed its
// model; the module answers its probe. The clock runs fifty times faster
// than real time, so the bus's and the module's waits keep their counts.
class Kelto10AUsbBusTest : public ::testing::Test {
 protected:
  void SetUp() override { KVR_Clock::setScalePerMille(20); }
  void TearDown() override {
    onBus.bus.reset();
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
    rig.reset();
    KVR_Clock::setScalePerMille(1000);
  }

  void start(uint16_t firmware) {
    rig = std::make_unique<SimKelto10ARig>(firmware, Serial);
    rig->module->script().on("AT\r\n", "\r\nOK\r\n");
    model = onBus.listAndOpen<KVR_Kelto10AUsb>(rig->host, rig->sim);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->isAtStarted());
    rig->sim->log().clear();
  }
  void settle() {
    ASSERT_TRUE(rig->host.waitIdle());
    ASSERT_TRUE(onBus.context.pool.waitForAllJobsDone(20000));
    ASSERT_TRUE(rig->host.waitIdle());
  }
  // Universe 0 in RDM, whose replies never come (the read stays armed).
  KVR_DmxUniverse* rdmUniverse() {
    rig->sim->addFault(SimFault::endpoint(0x81).hold().always());
    KVR_DmxUniverse* universe = model->getDmxUniverse(0);
    if (universe && !universe->setIoMode(KVR_DmxUniverse::IoMode_Rdm)) return nullptr;
    return universe;
  }
  long firstIndex(const SimUsbMatch& match) { return simFirstIndex(rig->sim->log(), match); }

  SimModelBus onBus;
  std::unique_ptr<SimKelto10ARig> rig;
  KVR_Kelto10AUsb* model = nullptr;
};

// The model switches to its bootloader (0x610), which the bus builds as
// KVR_Kelto10A_BL: it takes the 33-byte key block, then the 107,576-byte
// image; the same model object comes back open.
TEST_F(Kelto10AUsbBusTest, AnUpdateGoesThroughTheBootloaderWithTheKeyBlockThenTheImage) {
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  auto loader = std::make_shared<SimBootloader>(33);
  loader->serial = Serial;
  rig->sim->setBootloader(loader, KVR_Kelto10A_BL::ProductId);
  const Bytes image = simGeneratedBytes(107576, 3);
  const Bytes block = simGeneratedBytes(33, 5);
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.registerImageBytes(KVR_Kelto10AUsb::FirmwareHolder, KVR_FirmwareChannel_Stable, image, block))
      << KVR_Object::getLastError();

  EXPECT_TRUE(model->updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError() << "\n"
                                                                 << rig->sim->log().dump();
  registry.unregisterImageBytes(KVR_Kelto10AUsb::FirmwareHolder, KVR_FirmwareChannel_Stable);

  // Back in the application: the bootloader personality is idle now.
  EXPECT_FALSE(rig->sim->isInBootloader());
  ASSERT_EQ(loader->keyBlocks.size(), 1u);
  EXPECT_EQ(loader->keyBlocks[0], block);
  EXPECT_EQ(loader->flashed(static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(model->getPath(), rig->sim->path());
  EXPECT_GE(firstIndex(simusb::out(0x48, 0, 2)), 0) << "the module was stopped on the way";
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(onBus.bus->getDeviceCount(), 1u) << "the bootloader object is gone";
}

// Closing stops the module (the bridge goes off) and tells the device
// universe 0 is back in output.
TEST_F(Kelto10AUsbBusTest, ClosingStopsTheModuleAndPutsRdmBackToOutput) {
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  KVR_DmxUniverse* universe = rdmUniverse();
  ASSERT_NE(universe, nullptr) << KVR_Object::getLastError();
  ASSERT_EQ(rig->ioMode(0), KVR_DmxUniverse::IoMode_Rdm);
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(model->isAtStarted());
  EXPECT_GE(firstIndex(simusb::out(0x48, 0, 2)), 0);
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
  EXPECT_EQ(rig->ioMode(0), KVR_DmxUniverse::IoMode_Output);
}

// The bus reports the device gone (state 10): the module is stopped and the
// universe leaves RDM, with no device left to tell.
TEST_F(Kelto10AUsbBusTest, AnUnplugStopsTheModuleAndLeavesRdm) {
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  KVR_DmxUniverse* universe = rdmUniverse();
  ASSERT_NE(universe, nullptr) << KVR_Object::getLastError();
  // Kept listed in state 10: the host does not take the removal.
  onBus.reports.accept = false;
  rig->host.unplug(rig->sim);
  ASSERT_TRUE(onBus.reports.waitForDepartures(1));
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
  EXPECT_FALSE(model->isAtStarted());
  EXPECT_NE(universe->getIoMode(), KVR_DmxUniverse::IoMode_Rdm);
}

// On a bus that reports the removal, a restart never passes through the
// Restarting state: the module still stops and the universe leaves RDM
// before the restart request; the open that ends it starts the module again.
TEST_F(Kelto10AUsbBusTest, ARestartStopsTheModuleAndLeavesRdmFirst) {
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  KVR_DmxUniverse* universe = rdmUniverse();
  ASSERT_NE(universe, nullptr) << KVR_Object::getLastError();
  rig->sim->log().clear();
  ASSERT_TRUE(model->restart(false, true)) << KVR_Object::getLastError();
  const long bridgeOff = firstIndex(simusb::out(0x48, 0, 2));
  const long output = firstIndex(simusb::out(0x30, 0, KVR_DmxUniverse::IoMode_Output));
  const long restart = firstIndex(simusb::out(0x32, 0, 0));
  ASSERT_GE(bridgeOff, 0);
  ASSERT_GE(output, 0);
  EXPECT_LT(bridgeOff, restart);
  EXPECT_LT(output, restart);
  EXPECT_GT(firstIndex(simusb::in(0x49, 0, 0, 4)), restart) << "the module starts again";
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
  EXPECT_TRUE(model->isAtStarted());
}

// Below firmware 0x10 the module restarts only with the whole device.
TEST_F(Kelto10AUsbBusTest, BelowFirmware0x10ReInitWifiRestartsTheDevice) {
  ASSERT_NO_FATAL_FAILURE(start(0x0F));
  EXPECT_TRUE(model->reInitWifi()) << KVR_Object::getLastError();
  EXPECT_GE(firstIndex(simusb::out(0x32, 0, 0)), 0);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
}

}  // namespace
