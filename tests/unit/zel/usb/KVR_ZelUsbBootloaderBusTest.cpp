#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// The bus with the stub models and the stub bootloaders: 0x480 builds the
// plain bootloader of the stub model 0x481.
class ZelUsbBootloaderBusTest : public SimUsbBusFixture {
 protected:
  // A device that enumerates in its bootloader (0x480), listed and opened.
  KVR_ZelUsbBootloaderDevice* plugBootloader() {
    sim =
        std::make_shared<SimUsbDevice>(0x6244, 0x0480, 0x0100, "Sim Bootloader", "", std::make_shared<SimBootloader>());
    const size_t before = reports.arrivalReports().size();
    host.plug(sim);
    EXPECT_TRUE(reports.waitForArrivals(before + 1));
    settle();
    auto* boot = dynamic_cast<KVR_ZelUsbBootloaderDevice*>(bus->getDeviceByPath(sim->path()));
    EXPECT_NE(boot, nullptr);
    if (boot) {
      EXPECT_TRUE(boot->open(true)) << KVR_Object::getLastError();
    }
    sim->log().clear();
    return boot;
  }
  size_t exitRequests() { return sim->log().count(simusb::out(0x01, 0, 0)); }

  SimBootloaderModelsRegistered bootloaders;
  std::shared_ptr<SimUsbDevice> sim;
};

TEST_F(ZelUsbBootloaderBusTest, TheApplicationDeviceTakesThePipeOfItsReturnFromTheBootloader) {
  makeBus();
  sim = makeDevice(0x481);
  sim->setBootloader(std::make_shared<SimBootloader>(), 0x480);
  host.plug(sim);
  ASSERT_TRUE(reports.waitForArrivals(1));
  settle();
  auto* app = dynamic_cast<SimUsbModel*>(bus->getDeviceByPath(sim->path()));
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(app->open(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(app->enterBootloaderMode(false));
  settle();
  ASSERT_TRUE(sim->isInBootloader());
  auto* boot = dynamic_cast<KVR_ZelUsbBootloaderDevice*>(bus->getDeviceByPath(sim->path()));
  ASSERT_NE(boot, nullptr) << "the bus built the bootloader device";
  ASSERT_TRUE(boot->open(true));

  SimReenumeration back;
  back.deviceRelease = 0x230;
  sim->setReenumeration(back);
  sim->log().clear();
  ASSERT_TRUE(boot->exitBootloaderModeAndSynchronizeDevice(true, app)) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::out(0x01, 0, 0, {0x00})), 1u);
  EXPECT_FALSE(sim->isInBootloader());
  EXPECT_TRUE(app->isOpen());
  ASSERT_NE(app->getUsbTransfert(), nullptr);
  EXPECT_EQ(app->getUsbTransfert()->getDeviceRelease(), 0x230u) << "the pipe of the device that came back";
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 1u) << "the bootloader device left the bus";
  EXPECT_EQ(bus->getDeviceByPath(sim->path()), app);
}

TEST_F(ZelUsbBootloaderBusTest, OnlyAUsbApplicationDeviceCanBeSynchronised) {
  makeBus();
  KVR_ZelUsbBootloaderDevice* boot = plugBootloader();
  ASSERT_NE(boot, nullptr);
  for (KVR_Device* other : {static_cast<KVR_Device*>(boot), static_cast<KVR_Device*>(nullptr)}) {
    clearError();
    EXPECT_FALSE(boot->exitBootloaderModeAndSynchronizeDevice(true, other));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  }
  EXPECT_EQ(exitRequests(), 0u) << "refused before anything is sent";
  EXPECT_TRUE(boot->isOpen());
}

TEST_F(ZelUsbBootloaderBusTest, LeavingAndBuildingGivesTheCallerTheDeviceThatCameBack) {
  struct Case {
    const char* what;
    bool comesBack;
  } const cases[] = {{"back as the application", true}, {"never back", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeBus();
    KVR_ZelUsbBootloaderDevice* boot = plugBootloader();
    ASSERT_NE(boot, nullptr);
    SimReenumeration back;
    back.productId = 0x481;
    back.never = !c.comesBack;
    sim->setReenumeration(back);
    KVR_Device* built = nullptr;
    clearError();
    EXPECT_EQ(boot->exitBootloaderModeAndGetDevice(true, built, 0x481), c.comesBack);
    EXPECT_EQ(exitRequests(), 1u);
    if (c.comesBack) {
      auto* app = dynamic_cast<SimUsbModel*>(built);
      ASSERT_NE(app, nullptr);
      EXPECT_EQ(app->getUsbTransfert()->getProductId(), 0x481u);
      delete app;
    } else {
      EXPECT_EQ(built, nullptr);
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
    }
    settle();
    bus.reset();
    if (sim->isPresent()) host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
  }
}

TEST_F(ZelUsbBootloaderBusTest, ABootloaderThatLeftTakesThePipeOfItsReturnWithTheBusFree) {
  makeBus();
  KVR_ZelUsbBootloaderDevice* boot = plugBootloader();
  ASSERT_NE(boot, nullptr);
  // The device stays listed when it leaves, and its return builds nothing.
  reports.accept = false;
  host.unplug(sim);
  ASSERT_TRUE(reports.waitForDepartures(1));
  settle();
  EXPECT_EQ(boot->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
  EXPECT_EQ(boot->getUsbTransfert(), nullptr);
  host.plug(sim);
  ASSERT_TRUE(reports.waitForArrivals(2));
  settle();

  BusFreeCount count(*bus);
  BusFreeStateCheck check(count);
  boot->addDeviceStateChangeListener(&check);
  ASSERT_TRUE(bus->reattachUsbTransfert(boot, nullptr)) << KVR_Object::getLastError();
  EXPECT_EQ(boot->getDeviceState(), KVR_DeviceState_Closed);
  EXPECT_EQ(check.calls.load(), 1);
  EXPECT_EQ(count.held.load(), 0) << "the state listeners ran with the bus free";
  EXPECT_EQ(boot->getPath(), sim->path());
  EXPECT_TRUE(boot->open(true));
  boot->removeDeviceStateChangeListener(&check);
  reports.accept = true;
}

}  // namespace
