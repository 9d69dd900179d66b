#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "kavrone/core/KVR_Kavrone.h"
#include "support/FakeBusFactory.h"
#include "support/FakeInterComLink.h"
#include "support/LogCapture.h"
#include "unit/production/ProducerTestSupport.h"

using production_sim::ProgressReport;
using production_sim::RecordingFirmwareBuilder;
using production_sim::SimBootloaderDevice;
using production_sim::SimProductionDevice;

namespace {

// The test producer entered for (56, 57) for one test; what was there before
// comes back afterwards.
class ScopedTestProducer {
 public:
  ScopedTestProducer() {
    registered = KVR_ZelDeviceProducer::registerProducer({56, 57}, &TestProducer::make, &m_replaced);
  }
  ~ScopedTestProducer() { KVR_ZelDeviceProducer::unregisterProducer(m_replaced); }
  bool registered = false;

 private:
  std::vector<std::pair<KVR_DeviceTypeId, KVR_ZelDeviceProducer::Factory>> m_replaced;
};

}  // namespace

TEST(ZelDeviceProducerTable, UnlistedIdsGiveNoProducerAndARegisteredPairAnswersBoth) {
  for (KVR_DeviceTypeId id : {15, 43, 47, 58, 100, -1}) {
    std::unique_ptr<KVR_ZelDeviceProducer> producer(KVR_ZelDeviceProducer::getProducerForDevice(id));
    EXPECT_EQ(producer, nullptr) << id;
  }
  ScopedTestProducer scoped;
  ASSERT_TRUE(scoped.registered);
  for (KVR_DeviceTypeId id : {56, 57}) {
    std::unique_ptr<KVR_ZelDeviceProducer> producer(KVR_ZelDeviceProducer::getProducerForDevice(id));
    ASSERT_NE(producer, nullptr) << id;
    EXPECT_EQ(producer->getProducedDeviceTypeId(), 57);
  }
  const std::vector<KVR_DeviceTypeId> ids = KVR_ZelDeviceProducer::getSupportedProducedDevicesIds();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 57), 1);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(KVR_ZelDeviceProducer::getVersionNumber(), 19u);
}

TEST(ZelDeviceProducerTable, RefusesIdsOutsideTheTypeRangeAndPutsBackWhatItReplaced) {
  EXPECT_FALSE(KVR_ZelDeviceProducer::registerProducer({57, 58}, &TestProducer::make));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_FALSE(KVR_ZelDeviceProducer::registerProducer({20}, nullptr));
  std::unique_ptr<KVR_ZelDeviceProducer> none(KVR_ZelDeviceProducer::getProducerForDevice(57));
  {
    ScopedTestProducer scoped;
    ASSERT_TRUE(scoped.registered);
  }
  std::unique_ptr<KVR_ZelDeviceProducer> after(KVR_ZelDeviceProducer::getProducerForDevice(57));
  EXPECT_EQ(after == nullptr, none == nullptr);
}

TEST(ZelDeviceProducerIdentity, SerialRangeUidsAndVersionText) {
  TestProducer producer;
  EXPECT_TRUE(producer.isSerialNumberValid(175001));
  EXPECT_TRUE(producer.isSerialNumberValid(210000));
  EXPECT_FALSE(producer.isSerialNumberValid(175000));
  EXPECT_FALSE(producer.isSerialNumberValid(210001));
  EXPECT_EQ(producer.getProducedDeviceUID(175001), "ZEL:KELTO10A:175001");
  EXPECT_EQ(TestProducer(31, 1001, 7000).getProducedDeviceUID(7000), "ZEL:BRANE1:7000");
  EXPECT_EQ(producer.getVersionInformation(), "(Web Generated)");
}

using ZelDeviceProducerProgress = ProducerFixture;

TEST_F(ZelDeviceProducerProgress, SubStepsScaleIntoTheMainStep) {
  producer.notifyProgress(2, 5, "M", false);
  producer.notifyProgress(0, 0, "Z", true);
  producer.notifyProgress(3, 10, "S", true);
  producer.notifyProgress(0, 0, "T", true);
  producer.notifyProgress(1, 4, "N");
  producer.notifyProgress(0, 0, "U", true);
  const std::vector<ProgressReport> expected = {
      {2, 5, "M", false},     {2, 5, "M> Z", true}, {23, 50, "M> S", true},
      {23, 50, "M> T", true}, {1, 4, "N", false},   {1, 4, "N> U", true},
  };
  EXPECT_EQ(listener.reports, expected);
}

TEST_F(ZelDeviceProducerProgress, FinalizeCountsTheDhcpStepOnlyWithEthernet) {
  SimProductionDevice plain(175001);
  ASSERT_TRUE(plain.open(true));
  producer.finalize(plain);
  EXPECT_EQ(listener.reports, (std::vector<ProgressReport>{{0, 2, "Finalizing production of Device", false},
                                                           {1, 2, "Finalizing: Closing Device", false},
                                                           {2, 2, "Finalizing: Done", false}}));
  EXPECT_EQ(plain.getDeviceState(), KVR_DeviceState_Closed);

  for (bool supported : {true, false}) {
    listener.reports.clear();
    SimProductionDevice networked(175001);
    networked.offer({KVR_InterfaceType_Ethernet});
    networked.ethernet.dhcpReleaseSupported = supported;
    ASSERT_TRUE(networked.open(true));
    producer.finalize(networked);
    ASSERT_EQ(listener.reports.size(), 4u);
    EXPECT_EQ(listener.reports[1],
              (ProgressReport{1, 3, supported ? "Finalizing: Releasing DHCP" : "Finalizing: DHCP release not supported",
                              false}));
    EXPECT_EQ(listener.reports[3], (ProgressReport{3, 3, "Finalizing: Done", false}));
    EXPECT_EQ(networked.ethernet.dhcpReleases, supported ? 1 : 0);
    EXPECT_EQ(networked.getDeviceState(), KVR_DeviceState_Closed);
  }
}

// The production flow through a bootloader device that the normal-mode
// device hands out, with each way it can fail.
class ZelDeviceProducerFirmware : public ProducerFixture {
 protected:
  void SetUp() override {
    ProducerFixture::SetUp();
    builder.image.assign(600, 0x5A);
    builder.companion.assign(200, 0);
    for (size_t i = 0; i < builder.companion.size(); ++i) builder.companion[i] = static_cast<uint8_t>(i);
  }

  // The normal-mode device enters a bootloader device that fails at that
  // step; deleted tells whether the producer let go of it.
  void handOut(SimBootloaderDevice::Failure failure) {
    device.bootloaderFactory = [this, failure]() -> KVR_Device* {
      loader = new SimBootloaderDevice(failure);
      loader->setDeletionFlag(&deleted);
      return loader;
    };
  }

  LogCapture logs;
  SimProductionDevice device{175001};
  RecordingFirmwareBuilder builder;
  SimBootloaderDevice* loader = nullptr;
  std::atomic<bool> deleted{false};
};

TEST_F(ZelDeviceProducerFirmware, WritesTheImageWithTheCompanionKeyBlockAndReleasesTheBootloader) {
  handOut(SimBootloaderDevice::Failure::None);
  ASSERT_TRUE(producer.writeFirmwareProduction(&device, &builder, 175001, true));
  EXPECT_TRUE(deleted.load());
  EXPECT_EQ(builder.serial, 175001u);
  EXPECT_TRUE(builder.configurationSectorOnly);
  EXPECT_EQ(builder.hardwareUid[0], 0x11111111u);
  EXPECT_EQ(builder.hardwareUid[3], 0x44444444u);
  EXPECT_EQ(producer.getNxpUID()[2], 0x33333333u);
  EXPECT_EQ(listener.reports, (std::vector<ProgressReport>{{0, 1, "Writing Firmware", false},
                                                           {1, 4, "Writing Firmware> Production Progress", true},
                                                           {1, 1, "Production DONE", false}}));
}

TEST_F(ZelDeviceProducerFirmware, EveryFailureReleasesTheBootloaderDevice) {
  using Failure = SimBootloaderDevice::Failure;
  struct Case {
    Failure failure;
    bool builds;
    size_t companionSize;
    const char* logged;
  };
  const Case cases[] = {
      {Failure::HardwareUid, true, 200, ""},
      {Failure::None, false, 200, ""},
      {Failure::None, true, 127, ""},
      {Failure::Write, true, 200, "Error during writeFlashProductionBuffer"},
      {Failure::Exit, true, 200, "Error during exitBootloaderMode"},
  };
  for (const Case& c : cases) {
    deleted = false;
    logs.errors.str("");
    builder.succeeds = c.builds;
    builder.companion.assign(c.companionSize, 1);
    handOut(c.failure);
    EXPECT_FALSE(producer.writeFirmwareProduction(&device, &builder, 175001, false));
    EXPECT_TRUE(deleted.load()) << static_cast<int>(c.failure) << " " << c.companionSize;
    const std::vector<std::string> texts = LogCapture::errorLineTexts(logs.errors);
    if (*c.logged == '\0') {
      EXPECT_TRUE(texts.empty()) << logs.errors.str();
    } else {
      EXPECT_EQ(texts, std::vector<std::string>{c.logged});
    }
  }
}

TEST_F(ZelDeviceProducerFirmware, ABootloaderThatDoesNotOpenIsReleasedWithTheErrorLine) {
  handOut(SimBootloaderDevice::Failure::None);
  device.bootloaderFactory = [this]() -> KVR_Device* {
    loader = new SimBootloaderDevice();
    loader->setDeletionFlag(&deleted);
    loader->failTransportWith(KVR_Error_CommunicationError);
    return loader;
  };
  EXPECT_FALSE(producer.writeFirmwareProduction(&device, &builder, 175001, false));
  EXPECT_TRUE(deleted.load());
  EXPECT_EQ(builder.builds, 0);
  EXPECT_EQ(
      LogCapture::errorLineTexts(logs.errors),
      std::vector<std::string>{"[KVR_ZelDeviceProducer::writeFirmwareProductionbootloaderDevice->open()  failed"});
}

TEST_F(ZelDeviceProducerFirmware, NoBootloaderFromTheDeviceFails) {
  EXPECT_FALSE(producer.writeFirmwareProduction(&device, &builder, 175001, false));
  EXPECT_EQ(device.bootloaderEntries, 1);
  EXPECT_FALSE(producer.writeFirmwareProduction(nullptr, &builder, 175001, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
}

TEST_F(ZelDeviceProducerFirmware, ADeviceInBootloaderModeIsFlashedDirectlyAndKept) {
  SimBootloaderDevice direct;
  direct.setDeletionFlag(&deleted);
  ASSERT_TRUE(direct.open(true));
  ASSERT_TRUE(producer.writeFirmwareProduction(&direct, &builder, 175002, false));
  EXPECT_FALSE(deleted.load());
  EXPECT_EQ(direct.image, builder.image);
  EXPECT_EQ(direct.keyBlock, std::vector<uint8_t>(builder.companion.begin(), builder.companion.begin() + 128));
  EXPECT_EQ(direct.exits, 1);
}

namespace {

// The library with one bus of hand-plugged devices, destroyed after each
// test.
class ZelDeviceProducerWait : public ProducerFixture {
 protected:
  void TearDown() override {
    ProducerFixture::TearDown();
    KVR_Kavrone::destroyInstance();
  }

  NoInterComLink noLink;
  FakeBusFactory buses{{0}};
};

}  // namespace

TEST_F(ZelDeviceProducerWait, TheProducedDeviceIsAwaitedUnderItsUid) {
  ASSERT_TRUE(KVR_Kavrone::getInstance().enableBus(0));
  SimBootloaderDevice direct;
  ASSERT_TRUE(direct.open(true));
  RecordingFirmwareBuilder builder;
  builder.companion.assign(128, 7);
  ASSERT_TRUE(producer.writeFirmwareProduction(&direct, &builder, 175001, false));

  EXPECT_EQ(producer.getProducedDevice(10, false), nullptr);
  EXPECT_EQ(listener.reports.back(), (ProgressReport{0, 0, "Waiting for the device to restart", false}));
  buses.bus(0)->plug("ZEL:KELTO10A:175002");
  EXPECT_EQ(producer.getProducedDevice(10, false), nullptr) << "another serial's device";

  FakeDevice* produced = buses.bus(0)->plug("ZEL:KELTO10A:175001");
  EXPECT_EQ(producer.getProducedDevice(10, false), produced);
  EXPECT_EQ(producer.getProducedDevice(10, true), produced);
  EXPECT_EQ(produced->getLockCount(), 1);
  produced->unlock();
}
