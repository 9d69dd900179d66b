#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/zel/models/brane3/KVR_Brane3A_BL.h"
#include "sim/usb/SimUsbBus.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/TestErrors.h"

namespace {

// The bus factory builds the bootloader for 0x480; it answers the model's
// three images, and channel 3 with 28 in every accessor.
TEST(Brane3ABootloaderTest, BuiltFor0x480WithTheModelsImages) {
  SimUsbHost host;
  SimUsbBus bus(host);
  auto sim = std::make_shared<SimUsbDevice>(0x6244, 0x480, 0x100, "Sim BL", "000000BEEF");
  host.plug(sim);
  ASSERT_TRUE(host.waitIdle());
  SimUsbTransfert* pipe = host.createTransfert(sim->path());
  ASSERT_NE(pipe, nullptr);
  std::unique_ptr<KVR_Device> built(bus.factoryUsbDevice(pipe));
  pipe->releaseReference();
  auto* loader = dynamic_cast<KVR_Brane3A_BL*>(built.get());
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->getDeviceTypeId(), 42);
  EXPECT_EQ(std::string(loader->getClassName()), "KVR_Brane3A_BL");
  EXPECT_EQ(loader->getProductId(), 0x480u);
  EXPECT_EQ(loader->getBootloaderModelNumber(), 7);
  EXPECT_EQ(loader->getCipherAlgo(), 0u);
  struct Channel {
    unsigned int version;
    unsigned long long date;
    uint32_t size;
    const char* name;
  } const channels[] = {{0x210, 1532429847, 462372, "STABLE"},
                        {0x221, 1567411991, 465488, "BETA"},
                        {0x223, 1576580684, 465536, "TESTING"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto channel = static_cast<KVR_FirmwareChannel>(i);
    EXPECT_EQ(loader->getLibraryFirmareVersion(channel), channels[i].version);
    EXPECT_EQ(loader->getLibraryFirmareDate(channel), channels[i].date);
    EXPECT_EQ(loader->getFirmwareImageSize(channel), channels[i].size);
    EXPECT_EQ(loader->getUserFirmwareChannelName(channel), channels[i].name);
  }
  const auto bad = static_cast<KVR_FirmwareChannel>(3);
  clearError();
  EXPECT_EQ(loader->getLibraryFirmareVersion(bad), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  clearError();
  EXPECT_EQ(loader->getLibraryFirmareDate(bad), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  clearError();
  EXPECT_EQ(loader->getFirmwareImage(bad), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  clearError();
  EXPECT_EQ(loader->getFirmwareHeader(bad), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  clearError();
  EXPECT_EQ(loader->getFirmwareImageSize(bad), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  built.reset();
  host.unplug(sim);
  EXPECT_TRUE(host.waitIdle());
}

// An update sends the channel's 128-byte block first, then the image.
TEST(Brane3ABootloaderTest, FlashesThe128ByteBlockThenTheImage) {
  const std::vector<uint8_t> image = simGeneratedBytes(462372, 9);
  const std::vector<uint8_t> block = simGeneratedBytes(128, 4);
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.registerImageBytes(KVR_Brane3A_BL::FirmwareHolder, KVR_FirmwareChannel_Stable, image, block))
      << KVR_Object::getLastError();
  SimUsbHost host;
  auto loader = std::make_shared<SimBootloader>(128);
  auto sim = std::make_shared<SimUsbDevice>(0x6244, KVR_Brane3A_BL::ProductId, 0x100, "Bootloader", "", loader);
  host.plug(sim);
  ASSERT_TRUE(host.waitIdle());
  SimUsbTransfert* pipe = host.createTransfert(sim->path());
  ASSERT_NE(pipe, nullptr);
  {
    KVR_Brane3A_BL bootloader(pipe, nullptr);
    pipe->releaseReference();
    ASSERT_TRUE(bootloader.open(true)) << KVR_Object::getLastError();
    EXPECT_TRUE(bootloader.updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
    bootloader.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
  registry.unregisterImageBytes(KVR_Brane3A_BL::FirmwareHolder, KVR_FirmwareChannel_Stable);
  host.unplug(sim);
  EXPECT_TRUE(host.waitIdle());
  ASSERT_EQ(loader->keyBlocks.size(), 1u);
  EXPECT_EQ(loader->keyBlocks[0], block);
  EXPECT_EQ(loader->flashed(uint32_t(image.size())), image);
}

}  // namespace
