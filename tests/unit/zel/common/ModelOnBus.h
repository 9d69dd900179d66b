#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/KVR_BusFactory.h"
#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "sim/usb/SimUsbBus.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

// What the tests of the ECC-keyed models do alike: a model listed by a
// running bus, the order of the traffic, and a bootloader's flash.

// The position of the first log entry that matches, or -1.
inline long simFirstIndex(SimUsbLog& log, const SimUsbMatch& match) {
  std::vector<SimUsbLogEntry> entries = log.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (match.matches(entries[i])) return static_cast<long>(i);
  }
  return -1;
}

// A bus over host, with its pool, that lists the device when it is plugged.
struct SimModelBus {
  // Plugs the device in and gives the Model the bus built for it, opened
  // in full; null (with a test failure) when a step failed.
  template <class Model>
  Model* listAndOpen(SimUsbHost& host, const std::shared_ptr<SimUsbDevice>& device) {
    bus = std::make_unique<SimUsbBus>(host);
    KVR_BusFactory::attachContext(*bus, context);
    bus->addCallBackHotPlug(&reports);
    host.plug(device);
    EXPECT_TRUE(reports.waitForArrivals(1));
    EXPECT_TRUE(host.waitIdle());
    EXPECT_TRUE(context.pool.waitForAllJobsDone(20000));
    auto* model = dynamic_cast<Model*>(bus->getDeviceByPath(device->path()));
    EXPECT_NE(model, nullptr);
    if (model && !model->open(true)) {
      ADD_FAILURE() << KVR_Object::getLastError();
      return nullptr;
    }
    return model;
  }

  SimUsbBusContext context;
  SimUsbBusReports reports;
  std::unique_ptr<SimUsbBus> bus;
};

// Boot, on a device in its bootloader with a 33-byte key block, flashes a
// generated image of imageSize bytes of holder's STABLE channel: the key
// block first, then the image.
template <class Boot>
void simExpectKeyBlockThenImage(uint16_t productId, const char* holder, uint32_t imageSize) {
  const std::vector<uint8_t> image = simGeneratedBytes(imageSize, 9);
  const std::vector<uint8_t> block = simGeneratedBytes(33, 4);
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.registerImageBytes(holder, KVR_FirmwareChannel_Stable, image, block))
      << KVR_Object::getLastError();
  SimUsbHost host;
  auto loader = std::make_shared<SimBootloader>(33);
  auto sim = std::make_shared<SimUsbDevice>(0x6244, productId, 0x100, "Bootloader", "", loader);
  host.plug(sim);
  ASSERT_TRUE(host.waitIdle());
  SimUsbTransfert* pipe = host.createTransfert(sim->path());
  ASSERT_NE(pipe, nullptr);
  {
    Boot bootloader(pipe, nullptr);
    pipe->releaseReference();
    ASSERT_TRUE(bootloader.open(true)) << KVR_Object::getLastError();
    EXPECT_TRUE(bootloader.updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
    bootloader.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
  registry.unregisterImageBytes(holder, KVR_FirmwareChannel_Stable);
  host.unplug(sim);
  EXPECT_TRUE(host.waitIdle());
  EXPECT_EQ(host.livePipes(), 0);
  ASSERT_EQ(loader->keyBlocks.size(), 1u);
  EXPECT_EQ(loader->keyBlocks[0], block);
  EXPECT_EQ(loader->flashed(imageSize), image);
}

// The bus factory builds a Class of that type for a device of that product id.
template <class Class>
void simExpectBuiltByProductId(uint16_t productId, KVR_DeviceTypeId typeId) {
  SCOPED_TRACE(productId);
  SimUsbHost host;
  SimUsbBus bus(host);
  auto sim = std::make_shared<SimUsbDevice>(0x6244, productId, 0x10, "Sim Interface", "000BC5EC");
  host.plug(sim);
  ASSERT_TRUE(host.waitIdle());
  SimUsbTransfert* pipe = host.createTransfert(sim->path());
  ASSERT_NE(pipe, nullptr);
  std::unique_ptr<KVR_Device> device(bus.factoryUsbDevice(pipe));
  pipe->releaseReference();
  ASSERT_NE(device, nullptr);
  EXPECT_NE(dynamic_cast<Class*>(device.get()), nullptr);
  EXPECT_EQ(device->getDeviceTypeId(), typeId);
  device.reset();
  host.unplug(sim);
  EXPECT_TRUE(host.waitIdle());
}
