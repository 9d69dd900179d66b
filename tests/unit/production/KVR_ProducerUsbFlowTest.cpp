#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/production/ProductionRecorders.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "unit/production/ProducerTestSupport.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

using production_sim::ProgressReport;
using production_sim::RecordingFirmwareBuilder;
using production_sim::RecordingProductionListener;

namespace {

// A stub device in normal mode on a running bus, whose bootloader is the
// cipher one with key blocks of 128 bytes; produced by a producer of the
// stub model's type.
class ProducerUsbFlowTest : public SimUsbBusFixture {
 protected:
  void SetUp() override {
    SimUsbBusFixture::SetUp();
    builder.image = simGeneratedBytes(600, 11);
    builder.companion = simGeneratedBytes(160, 12);
  }
  void TearDown() override {
    if (producer) producer->removeCallBackOnProgress(&listener);
    bus.reset();
    if (sim && sim->isPresent()) host.unplug(sim);
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0) << "a bootloader device left behind holds its pipe";
    SimUsbBusFixture::TearDown();
  }

  void listAndOpen() {
    boot = std::make_shared<SimBootloader>(128);
    boot->serial = 0x12A;
    for (int i = 0; i < 16; ++i) boot->hardwareUid[i] = static_cast<uint8_t>(0xA0 + i);
    sim = makeDevice(0x481);
    sim->setBootloader(boot, simbootloaders::Cipher.productId);
    makeBus();
    host.plug(sim);
    ASSERT_TRUE(reports.waitForArrivals(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    model = dynamic_cast<SimUsbModel*>(bus->getDeviceByPath(sim->path()));
    ASSERT_NE(model, nullptr);
    model->bootloaderProductId = simbootloaders::Cipher.productId;
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    producer = std::make_unique<TestProducer>(model->getDeviceTypeId(), 1, 0xFFFFFF);
    producer->addCallBackOnProgress(&listener);
  }

  SimBootloaderModelsRegistered bootloaders;
  std::shared_ptr<SimBootloader> boot;
  std::shared_ptr<SimUsbDevice> sim;
  SimUsbModel* model = nullptr;
  std::unique_ptr<TestProducer> producer;
  RecordingProductionListener listener;
  RecordingFirmwareBuilder builder;
};

}  // namespace

TEST_F(ProducerUsbFlowTest, ADeviceInNormalModeIsFlashedThroughItsCipherBootloaderAndComesBack) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen());
  ASSERT_TRUE(producer->writeFirmwareProduction(model, &builder, 0x12A, false)) << KVR_Object::getLastError();
  EXPECT_EQ(builder.serial, 0x12Au);
  EXPECT_EQ(builder.hardwareUid[0], 0xA3A2A1A0u);
  EXPECT_EQ(builder.hardwareUid[3], 0xAFAEADACu);
  const std::vector<std::vector<uint8_t>> keys = sim->withFirmware([this](SimFirmware&) { return boot->keyBlocks; });
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], std::vector<uint8_t>(builder.companion.begin(), builder.companion.begin() + 128));
  EXPECT_EQ(sim->withFirmware([this](SimFirmware&) { return boot->flashed(600); }), builder.image);
  ASSERT_FALSE(listener.reports.empty());
  EXPECT_EQ(listener.reports.front(), (ProgressReport{0, 1, "Writing Firmware", false}));
  EXPECT_EQ(listener.mainTexts().back(), "Production DONE");
  size_t subSteps = 0;
  for (const ProgressReport& report : listener.reports) subSteps += report.isSubStep ? 1 : 0;
  EXPECT_GT(subSteps, 0u) << "the bootloader's progress is relayed";

  // The device is back in normal mode, listed under the UID the producer
  // awaits it by.
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_FALSE(sim->isInBootloader());
  EXPECT_EQ(producer->getProducedDeviceUID(0x12A), "ZEL:" + model->getDeviceTypeName() + ":298");
  KVR_Device* back = bus->getDevice(producer->getProducedDeviceUID(0x12A));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getUID(), producer->getProducedDeviceUID(0x12A));
}

TEST_F(ProducerUsbFlowTest, AFailedBuildReleasesTheBootloaderAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen());
  builder.succeeds = false;
  EXPECT_FALSE(producer->writeFirmwareProduction(model, &builder, 0x12A, false));
  EXPECT_EQ(builder.builds, 1);
  EXPECT_EQ(sim->withFirmware([this](SimFirmware&) { return boot->keyBlocks.size(); }), 0u);
}
