#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/FirmwareProgressLog.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// A listed, open stub device on the bus whose firmware the tests update or
// destroy through its bootloader.
class ZelUsbDeviceFirmwareUpdateTest : public SimUsbBusFixture {
 protected:
  void TearDown() override {
    dropBus();
    SimUsbBusFixture::TearDown();
  }

  // Lets the model and its bus go, and the device with them.
  void dropBus() {
    if (model) {
      model->removeDeviceStateChangeListener(&states);
      model->removeCallBackOnProgress(&progress);
    }
    model = nullptr;
    bus.reset();
    if (sim && sim->isPresent()) host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
    // A bootloader device left behind would still hold its pipe.
    EXPECT_EQ(host.livePipes(), 0);
  }

  // The stub model's device with a bootloader personality under that
  // product id.
  static std::shared_ptr<SimUsbDevice> deviceWithBootloader(std::shared_ptr<SimBootloader> loader, uint16_t productId,
                                                            const SimReenumeration& plan = {}) {
    auto device = makeDevice(0x481);
    device->setBootloader(std::move(loader), productId);
    device->setReenumeration(plan);
    return device;
  }

  // The device arrives on a running bus, which lists its model.
  void listAndOpen(std::shared_ptr<SimUsbDevice> device, bool removalReported = true) {
    sim = std::move(device);
    makeBus(removalReported);
    reports.clear();
    host.plug(sim);
    ASSERT_TRUE(reports.waitForArrivals(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    model = dynamic_cast<SimUsbModel*>(bus->getDeviceByPath(sim->path()));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    model->addDeviceStateChangeListener(&states);
    model->addCallBackOnProgress(&progress);
    sim->log().clear();
  }

  std::vector<std::string> progressTexts() {
    std::vector<std::string> texts;
    for (const FirmwareProgressLog::Step& step : progress.steps()) {
      EXPECT_EQ(step.device, model) << "progress of the device itself";
      texts.push_back(step.text);
    }
    return texts;
  }

  std::shared_ptr<SimUsbDevice> sim;
  SimUsbModel* model = nullptr;
  SimDeviceStateLog states;
  FirmwareProgressLog progress;
  // Made after the stub models: the plain stub bootloader takes 0x480.
  SimBootloaderModelsRegistered bootloaders;
};

// The whole way: the switch (0x01), the bootloader built for the device
// that came back, opened, its serial checked (a plain one cannot tell it),
// the image written, the switch back (0x01 to the bootloader), and the same
// object open on the pipe of the device back in normal mode with its new
// release, its compatibility decided again. The host heard no state on the
// way, and the progress of its own device.
TEST_F(ZelUsbDeviceFirmwareUpdateTest, AnUpdateBringsTheSameObjectBackOpenOnTheNewFirmware) {
  SimRegisteredImage image(simbootloaders::Plain.holder, 0, simGeneratedBytes(600, 7), {});
  ASSERT_TRUE(image.ok());
  auto loader = std::make_shared<SimBootloader>();
  SimReenumeration plan;
  plan.deviceRelease = 0x300;
  ASSERT_NO_FATAL_FAILURE(listAndOpen(deviceWithBootloader(loader, 0x480, plan)));
  ASSERT_EQ(model->getFirmwareCompatibilityStatus(), KVR_ZelDevice::FirmwareInRange);
  const std::string oldPath = model->getPath();

  ASSERT_TRUE(model->updateFirmware(0)) << KVR_Object::getLastError() << "\n" << sim->log().dump();

  std::vector<uint8_t> switches;
  for (const SimUsbLogEntry& entry : sim->log().controls()) {
    if (entry.request() == 0x01 || entry.request() == 0x10) switches.push_back(entry.request());
  }
  EXPECT_EQ(switches, (std::vector<uint8_t>{0x01, 0x10, 0x10, 0x10, 0x01}));
  EXPECT_EQ(loader->flashed(600), image.image());
  EXPECT_FALSE(sim->isInBootloader());

  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_NE(model->getPath(), oldPath);
  EXPECT_EQ(model->getPath(), sim->path());
  EXPECT_TRUE(model->getUsbTransfert()->isCloseDeviceOnRemoval());
  EXPECT_EQ(model->getDeviceFirmwareVersion(), 0x300u);
  EXPECT_EQ(model->getFirmwareCompatibilityStatus(), KVR_ZelDevice::FirmwareIsLibraryVersion);
  EXPECT_TRUE(states.states().empty()) << "the host saw no state between";
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(bus->getDeviceCount(), 1u) << "no second device was built";
  EXPECT_EQ(bus->getDeviceByPath(sim->path()), model);

  const std::vector<FirmwareProgressLog::Step> expected = {
      {model, 0, 0, "Enter in Bootloader"},
      {model, 0, 0, "Waiting for device to be restarted in Bootloader mode."},
      {model, 0, 2, "Updating firmware"},
      {model, 1, 2, "Updating firmware"},
      {model, 0, 0, "Waiting for device to be restarted in normal mode."},
  };
  EXPECT_EQ(progress.steps(), expected);
}

// Where the platform tells no removals the waits search for the returning
// device themselves, ahead of its arrival job: that job must leave the
// device to them and build nothing.
TEST_F(ZelUsbDeviceFirmwareUpdateTest, WithoutRemovalReportsTheSearchedDevicesAreNotBuiltTwice) {
  SimRegisteredImage image(simbootloaders::Plain.holder, 0, simGeneratedBytes(300, 3), {});
  ASSERT_TRUE(image.ok());
  auto loader = std::make_shared<SimBootloader>();
  ASSERT_NO_FATAL_FAILURE(listAndOpen(deviceWithBootloader(loader, 0x480), false));
  ASSERT_TRUE(model->updateFirmware(0)) << KVR_Object::getLastError();
  EXPECT_EQ(loader->flashed(300), image.image());
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(bus->getDeviceCount(), 1u) << "no second device was built";
  EXPECT_EQ(bus->getDeviceByPath(sim->path()), model);
}

// A write the bootloader fails ends the update there with the
// bootloader's error: no switch back, the device stays in its bootloader.
TEST_F(ZelUsbDeviceFirmwareUpdateTest, AFailedWriteLeavesTheDeviceInItsBootloader) {
  SimRegisteredImage image(simbootloaders::Plain.holder, 0, simGeneratedBytes(600, 8), {});
  ASSERT_TRUE(image.ok());
  auto loader = std::make_shared<SimBootloader>();
  loader->blockLimit = 256;
  ASSERT_NO_FATAL_FAILURE(listAndOpen(deviceWithBootloader(loader, 0x480)));
  clearError();
  EXPECT_FALSE(model->updateFirmware(0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(sim->log().count(simusb::out(0x01, 0, 0)), 1u) << "only the switch into the bootloader";
  EXPECT_TRUE(sim->isInBootloader());
  const std::vector<std::string> texts = progressTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "Updating firmware");
  EXPECT_TRUE(states.states().empty());
}

// The bootloader that comes back must be the device's: of its serial, or
// one that cannot tell. Another serial gives 54 and the bootloader device
// is deleted.
TEST_F(ZelUsbDeviceFirmwareUpdateTest, OnlyTheDevicesOwnBootloaderIsTaken) {
  struct Case {
    uint32_t bootloaderSerial;
    bool taken;
  } const cases[] = {{0x12A, true}, {0x999, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bootloaderSerial);
    auto loader = std::make_shared<SimBootloader>(128);
    loader->serial = c.bootloaderSerial;
    ASSERT_NO_FATAL_FAILURE(listAndOpen(deviceWithBootloader(loader, simbootloaders::Cipher.productId)));
    model->bootloaderProductId = simbootloaders::Cipher.productId;
    clearError();
    std::unique_ptr<KVR_Device> bootloader(model->enterBootloaderModeAndGetDevice(false));
    EXPECT_EQ(bootloader != nullptr, c.taken);
    if (c.taken) {
      EXPECT_EQ(bootloader->getDeviceState(), KVR_DeviceState_Closed) << "opened and closed again";
      EXPECT_NE(dynamic_cast<KVR_ZelUsbBootloaderDevice*>(bootloader.get()), nullptr);
    } else {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
    }
    EXPECT_EQ(sim->log().count(simusb::in(0x24, 0, 0, 4)), 1u);
    bootloader.reset();
    ASSERT_NO_FATAL_FAILURE(dropBus());
  }
}

// Two devices of a model whose bootloader cannot tell its serial, updated
// at once by two threads: one after the other, so each image goes to its
// own device, though both bootloaders come back under one product id and
// any serial is awaited.
TEST_F(ZelUsbDeviceFirmwareUpdateTest, TwoUpdatesAtOnceWriteEachDeviceOnce) {
  SimRegisteredImage image(simbootloaders::Plain.holder, 0, simGeneratedBytes(600, 9), {});
  ASSERT_TRUE(image.ok());
  makeBus(true);
  std::shared_ptr<SimUsbDevice> devices[2];
  std::shared_ptr<SimBootloader> loaders[2];
  SimUsbModel* models[2] = {};
  for (int i = 0; i < 2; ++i) {
    devices[i] = makeDevice(0x481, 0x210, i == 0 ? "00012A" : "00012B");
    loaders[i] = std::make_shared<SimBootloader>();
    devices[i]->setBootloader(loaders[i], 0x480);
    host.plug(devices[i]);
  }
  ASSERT_TRUE(reports.waitForArrivals(2));
  ASSERT_NO_FATAL_FAILURE(settle());
  for (int i = 0; i < 2; ++i) {
    models[i] = dynamic_cast<SimUsbModel*>(bus->getDeviceByPath(devices[i]->path()));
    ASSERT_NE(models[i], nullptr);
    ASSERT_TRUE(models[i]->open(true));
  }
  bool updated[2] = {false, false};
  std::thread other([&] { updated[1] = models[1]->updateFirmware(0); });
  updated[0] = models[0]->updateFirmware(0);
  other.join();
  SimUsbMatch block;
  block.request = 0x10;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(updated[i]);
    EXPECT_EQ(devices[i]->log().count(block), 3u) << devices[i]->log().dump();
    EXPECT_EQ(loaders[i]->flashed(600), image.image());
    EXPECT_EQ(models[i]->getDeviceState(), KVR_DeviceState_Open);
  }
  bus.reset();
  for (auto& device : devices) host.unplug(device);
  ASSERT_TRUE(host.waitIdle());
  EXPECT_EQ(host.livePipes(), 0);
}

// A device of the same model already in its bootloader could be taken for
// this device's: nothing is switched, 57.
TEST_F(ZelUsbDeviceFirmwareUpdateTest, AnotherDeviceInItsBootloaderStopsTheSwitch) {
  auto waiting = std::make_shared<SimUsbDevice>(0x6244, 0x480, 0x100, "Sim Bootloader", "00012B",
                                                std::make_shared<SimBootloader>());
  host.plug(waiting);
  ASSERT_NO_FATAL_FAILURE(listAndOpen(deviceWithBootloader(std::make_shared<SimBootloader>(), 0x480)));
  clearError();
  EXPECT_FALSE(model->updateFirmware(0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationInProgress);
  EXPECT_EQ(sim->log().count(simusb::out(0x01, 0, 0)), 0u);
  EXPECT_EQ(waiting->log().controls().size(), 0u);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  host.unplug(waiting);
}

// The destruction leaves the device in its bootloader, its firmware erased.
TEST_F(ZelUsbDeviceFirmwareUpdateTest, DestroyingTheFirmwareLeavesTheDeviceInItsBootloader) {
  auto loader = std::make_shared<SimBootloader>();
  ASSERT_NO_FATAL_FAILURE(listAndOpen(deviceWithBootloader(loader, 0x480)));
  ASSERT_TRUE(model->destroyFirmware()) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::out(0x27, 0, 0, {0x00})), 1u) << sim->log().dump();
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_TRUE(sim->isInBootloader());
  EXPECT_TRUE(loader->destroyed);
  EXPECT_EQ(model->getUsbTransfert(), nullptr);
}

TEST_F(ZelUsbDeviceFirmwareUpdateTest, AChannelThatDoesNotExistGives28AndSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(makeDevice(0x481)));
  for (KVR_FirmwareChannel channel : {3, -1}) {
    SCOPED_TRACE(channel);
    clearError();
    EXPECT_FALSE(model->updateFirmware(channel));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  }
  EXPECT_EQ(sim->log().controls().size(), 0u) << sim->log().dump();
  EXPECT_TRUE(progress.steps().empty());
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
}

// The device switches (0x01) but no bootloader comes back within 15 s: 17.
// The update tells the host no state on its way; the destruction does.
TEST_F(ZelUsbDeviceFirmwareUpdateTest, NoBootloaderWithin15SecondsGives17) {
  struct Case {
    const char* name;
    bool (*run)(SimUsbModel&);
    std::vector<std::string> texts;
    std::vector<KVR_DeviceState> states;
  } const cases[] = {
      {"update",
       [](SimUsbModel& m) { return m.updateFirmware(0); },
       {"Enter in Bootloader", "Waiting for device to be restarted in Bootloader mode."},
       {}},
      {"destroy",
       [](SimUsbModel& m) { return m.destroyFirmware(); },
       {"Waiting for device to be restarted in Bootloader mode."},
       {KVR_DeviceState_Restarting}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimReenumeration never;
    never.never = true;
    ASSERT_NO_FATAL_FAILURE(listAndOpen(deviceWithBootloader(std::make_shared<SimBootloader>(), 0x480, never)));
    progress.clear();
    const size_t statesBefore = states.states().size();
    clearError();
    EXPECT_FALSE(c.run(*model));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
    EXPECT_EQ(sim->log().count(simusb::out(0x01, 0, 0, {0x00})), 1u) << sim->log().dump();
    EXPECT_EQ(progressTexts(), c.texts);
    const std::vector<KVR_DeviceState> seen = states.states();
    EXPECT_EQ(std::vector<KVR_DeviceState>(seen.begin() + statesBefore, seen.end()), c.states);
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Restarting);
    ASSERT_NO_FATAL_FAILURE(dropBus());
  }
}

}  // namespace
