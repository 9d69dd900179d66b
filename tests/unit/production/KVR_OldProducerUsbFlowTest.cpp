#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/production/KVR_ModelProducers.h"
#include "kavrone/zel/models/brane1/KVR_Brane1AUsb.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7A.h"
#include "sim/models/brane1/SimBrane1A.h"
#include "sim/models/kelto7/SimKelto7A.h"
#include "sim/production/ProductionRecorders.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/HostDoubles.h"
#include "support/LogCapture.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

using production_sim::RecordingProductionListener;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t RequestBootloader = 0x01;
constexpr uint8_t RequestSettingsBlock = 0x02;

KVR_Device* brane1AFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new KVR_Brane1AUsb(transfer, bus);
}

Bytes slice(const Bytes& bytes, size_t at, size_t length) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
}

Bytes textField(const char* text, size_t length) {
  Bytes field(length, 0);
  std::memcpy(field.data(), text, std::strlen(text));
  return field;
}

Bytes littleEndian(int32_t value) {
  Bytes bytes(4);
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  return bytes;
}

Bytes doubleBytes(double value) {
  Bytes bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// An old-generation device in normal mode on a running bus, with its plain
// bootloader personality, listed and opened under the host program the
// Kelto7A grants a full open to; the carried image of channel 0 is a test
// image registered under the model's firmware holder. The stub models take
// 0x401 for the bus tests; a factory registered after them gives it back to
// the Brane1A.
class OldProducerUsbFlowTest : public SimUsbBusFixture {
 protected:
  OldProducerUsbFlowTest() { KVR_ZelUsbBus::registerUsbModel(KVR_Brane1AUsb::ProductId, &brane1AFactory); }
  ~OldProducerUsbFlowTest() override { KVR_ZelUsbBus::unregisterUsbModel(KVR_Brane1AUsb::ProductId, &brane1AFactory); }
  void SetUp() override {
    SimUsbBusFixture::SetUp();
    KVR_Kavrone::getInstance().setSoftware(1, "Host", new HostProfile({}, true));
  }
  void TearDown() override {
    model = nullptr;
    bus.reset();
    if (sim && sim->isPresent()) host.unplug(sim);
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0) << "a device object left behind holds its pipe";
    SimUsbBusFixture::TearDown();
    KVR_Kavrone::destroyInstance();
  }

  void listAndOpen(std::shared_ptr<SimUsbDevice> device) {
    sim = std::move(device);
    makeBus();
    host.plug(sim);
    ASSERT_TRUE(reports.waitForArrivals(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    model = bus->getDeviceByPath(sim->path());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
  }

  // Produces serial on the listed device and checks what every old device
  // goes through: the image of channel 0 flashed, then the factory block
  // written to the device back in normal mode, then its restart (into the
  // bootloader and out again); the block is written nowhere else.
  void produce(KVR_OldDeviceProducer& producer, unsigned int serial, const SimBootloader& loader, const Bytes& image,
               Bytes& written) {
    RecordingProductionListener listener;
    producer.addCallBackOnProgress(&listener);
    LogCapture logs;
    const bool produced = producer.writeFirmwareProduction(model, nullptr, serial, false);
    producer.removeCallBackOnProgress(&listener);
    ASSERT_TRUE(produced) << KVR_Object::getLastError() << "\n" << sim->log().dump();
    EXPECT_EQ(sim->withFirmware([&](SimFirmware&) { return loader.flashed(static_cast<uint32_t>(image.size())); }),
              image);
    EXPECT_EQ(listener.mainTexts(), std::vector<std::string>{"Production DONE"});
    EXPECT_EQ(logs.errors.str() + logs.infos.str() + logs.warnings.str(), "");

    // In order: into the bootloader, out of it, the block, and the restart
    // through the bootloader.
    const std::vector<SimUsbLogEntry> controls = sim->log().controls();
    std::vector<size_t> switches;
    std::vector<size_t> blockWrites;
    for (size_t i = 0; i < controls.size(); ++i) {
      const bool out = (controls[i].requestType() & 0x80) == 0;
      if (!out) continue;
      if (controls[i].request() == RequestBootloader) switches.push_back(i);
      if (controls[i].request() == RequestSettingsBlock) blockWrites.push_back(i);
    }
    ASSERT_EQ(switches.size(), 4u) << sim->log().dump();
    ASSERT_FALSE(blockWrites.empty());
    EXPECT_GT(blockWrites.front(), switches[1]) << "the block goes to the device back in normal mode";
    EXPECT_LT(blockWrites.back(), switches[2]) << "the restart comes after the block";
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_FALSE(sim->isInBootloader());
    written = sim->withFirmware([](SimFirmware& firmware) { return firmware.settingsBlock; });
    ASSERT_GE(written.size(), KVR_OldDeviceProducer::FactoryBlockSize);
    written.resize(KVR_OldDeviceProducer::FactoryBlockSize);
  }

  std::shared_ptr<SimUsbDevice> sim;
  KVR_Device* model = nullptr;
};

TEST_F(OldProducerUsbFlowTest, AKelto7AGetsTheCarriedImageThenItsFactoryBlockAndRestarts) {
  SimRegisteredImage image(KVR_Kelto7A::FirmwareHolder, KVR_FirmwareChannel_Stable, simGeneratedBytes(3000, 21), {},
                           0x120);
  ASSERT_TRUE(image.ok());
  SimKelto7ARig rig(0x120, 100999);
  auto loader = std::make_shared<SimBootloader>();
  rig.sim->setBootloader(loader, KVR_Kelto7A_BL::ProductId);
  ASSERT_NO_FATAL_FAILURE(listAndOpen(rig.sim));
  ASSERT_NE(dynamic_cast<KVR_Kelto7A*>(model), nullptr);

  KVR_Kelto7AProducer producer;
  Bytes block;
  ASSERT_NO_FATAL_FAILURE(produce(producer, 100001, *loader, image.image(), block));
  EXPECT_EQ(slice(block, 0, 4), (Bytes{0xA1, 0x86, 0x01, 0x00}));
  EXPECT_EQ(slice(block, 12, 28), textField("Kelto_7B", 28));
  EXPECT_EQ(slice(block, 40, 4), (Bytes{0x19, 0x03, 0x1E, 0x0A}));
  EXPECT_EQ(slice(block, 48, 4), littleEndian(-300));
  EXPECT_EQ(slice(block, 56, 8), doubleBytes(40.75));
  EXPECT_EQ(slice(block, 64, 8), doubleBytes(-73.95));
  for (size_t at : {72, 80, 88}) {
    EXPECT_EQ(slice(block, at, 8), (Bytes{0x01, 0x00, 0x04, 0x08, 0x60, 0x00, 0x00, 0x00})) << at;
  }
  const KVR_OldDeviceProducer::FactoryBlock expected = KVR_OldDeviceProducer::kelto7AFactoryBlock(100001);
  EXPECT_EQ(block, Bytes(expected.begin(), expected.end()));
}

TEST_F(OldProducerUsbFlowTest, ABrane1AGetsTheCarriedImageThenItsFactoryBlockAndRestarts) {
  SimRegisteredImage image(KVR_Brane1AUsb::FirmwareHolder, KVR_FirmwareChannel_Stable, simGeneratedBytes(2600, 22), {},
                           0x121);
  ASSERT_TRUE(image.ok());
  SimBrane1KeysRegistered keys{KVR_Brane1AUsb::KeyHolder};
  SimBrane1Device device = simBrane1ADevice(0x121, 1500);
  ASSERT_NO_FATAL_FAILURE(listAndOpen(device.device));
  ASSERT_NE(dynamic_cast<KVR_Brane1AUsb*>(model), nullptr);

  KVR_Brane1AProducer producer;
  Bytes block;
  ASSERT_NO_FATAL_FAILURE(produce(producer, 1001, *device.bootloader, image.image(), block));
  EXPECT_EQ(slice(block, 0, 4), (Bytes{0xE9, 0x03, 0x00, 0x00}));
  EXPECT_EQ(slice(block, 12, 28), textField("Brane_KE1", 28));
  EXPECT_EQ(slice(block, 40, 4), (Bytes{0x19, 0x03, 0x1E, 0x0A}));
  EXPECT_EQ(slice(block, 44, 2), (Bytes{0x01, 0x01}));
  EXPECT_EQ(slice(block, 46, 4), (Bytes{0xC0, 0xA8, 0x01, 0x14}));
  EXPECT_EQ(slice(block, 50, 4), (Bytes{0xFF, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(slice(block, 54, 4), (Bytes{0xC0, 0xA8, 0x01, 0x01}));
  EXPECT_EQ(slice(block, 64, 4), littleEndian(-300));
  EXPECT_EQ(slice(block, 72, 8), doubleBytes(40.75));
  EXPECT_EQ(slice(block, 80, 8), doubleBytes(-73.95));
  const KVR_OldDeviceProducer::FactoryBlock expected = KVR_OldDeviceProducer::brane1AFactoryBlock(1001);
  EXPECT_EQ(block, Bytes(expected.begin(), expected.end()));
}

}  // namespace
