#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "kavrone/production/KVR_ModelProducers.h"
#include "support/LogCapture.h"
#include "unit/production/OldDeviceProducerFixture.h"

using old_production::DeviceLog;
using old_production::OtherModelDevice;
using old_production::PlainBootloaderDevice;
using old_production::ProducedOldDevice;
using old_production::TestOldProducer;
using production_sim::RecordingProductionListener;
using production_sim::SimProductionDevice;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const KVR_OldDeviceProducer::FactoryBlock& block) {
  return Bytes(block.begin(), block.end());
}

void put(Bytes& block, size_t at, const Bytes& bytes) {
  for (uint8_t byte : bytes) block.at(at++) = byte;
}

const Bytes TimeZone = {0xD4, 0xFE, 0xFF, 0xFF};                           // -300
const Bytes Latitude = {0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x44, 0x40};   // 40.75
const Bytes Longitude = {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0x7C, 0x52, 0xC0};  // -73.95
const Bytes UniverseEntry = {0x01, 0x00, 0x04, 0x08, 0x60, 0x00, 0x00, 0x00};

// The time zone set for one test and put back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_old) {
      setenv("TZ", m_old->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> m_old;
};

}  // namespace

TEST(OldDeviceFactoryBlocks, Kelto7ABlockOfSerial100001IsTheFactoryTable) {
  Bytes expected(96, 0);
  put(expected, 0, {0xA1, 0x86, 0x01, 0x00});
  put(expected, 12, {'K', 'e', 'l', 't', 'o', '_', '7', 'B'});
  put(expected, 40, {25, 3, 30, 10});
  put(expected, 48, TimeZone);
  put(expected, 56, Latitude);
  put(expected, 64, Longitude);
  for (size_t universe = 0; universe < 3; ++universe) put(expected, 72 + 8 * universe, UniverseEntry);
  EXPECT_EQ(bytesOf(KVR_OldDeviceProducer::kelto7AFactoryBlock(100001)), expected);
}

TEST(OldDeviceFactoryBlocks, Brane1ABlockCarriesTheNetworkSettings) {
  Bytes expected(96, 0);
  put(expected, 0, {0x58, 0x1B, 0x00, 0x00});  // 7000
  put(expected, 12, {'B', 'r', 'a', 'n', 'e', '_', 'K', 'E', '1'});
  put(expected, 40, {25, 3, 30, 10});
  put(expected, 44, {1, 1});
  put(expected, 46, {0xC0, 0xA8, 0x01, 0x14});
  put(expected, 50, {0xFF, 0xFF, 0xFF, 0x00});
  put(expected, 54, {0xC0, 0xA8, 0x01, 0x01});
  put(expected, 64, TimeZone);
  put(expected, 72, Latitude);
  put(expected, 80, Longitude);
  EXPECT_EQ(bytesOf(KVR_OldDeviceProducer::brane1AFactoryBlock(7000)), expected);
}

TEST(OldDeviceProducerIdentity, VersionInformationIsTheCarriedImageDateAndVersion) {
  ScopedTimeZone utc("UTC");
  TestOldProducer kelto7A;
  EXPECT_EQ(kelto7A.getVersionInformation(), "2014-01-28 08:37:43 (Ver 1.20)");
  TestOldProducer brane1A;
  brane1A.firmwareDate = 1494398627;
  brane1A.firmwareVersion = 0x121;
  EXPECT_EQ(brane1A.getVersionInformation(), "2017-05-10 06:43:47 (Ver 1.21)");
}

TEST(OldDeviceProducerIdentity, SerialNumberIsRefusedWithoutWritingOnAnotherClass) {
  DeviceLog log;
  TestOldProducer producer;
  OtherModelDevice other(log);
  TestOldProducer::blocksBuilt = 0;
  EXPECT_FALSE(producer.writeSerialNumber(&other, 100001));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_FALSE(producer.writeSerialNumber(nullptr, 100001));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_TRUE(log.writtenBlocks.empty());
  EXPECT_EQ(TestOldProducer::blocksBuilt, 0) << "the class is checked before the block is built";
}

// The two models' own identities; a device of another class gets nothing.
TEST(OldDeviceProducerIdentity, TheModelsCarryTheirImageAndWriteOnlyIntoTheirClass) {
  ScopedTimeZone utc("UTC");
  KVR_Kelto7AProducer kelto7A;
  KVR_Brane1AProducer brane1A;
  EXPECT_EQ(kelto7A.getOldDeviceModelCode(), 0x411);
  EXPECT_EQ(brane1A.getOldDeviceModelCode(), 0x401);
  EXPECT_EQ(kelto7A.getVersionInformation(), "2014-01-28 08:37:43 (Ver 1.20)");
  EXPECT_EQ(brane1A.getVersionInformation(), "2017-05-10 06:43:47 (Ver 1.21)");
  DeviceLog log;
  for (KVR_OldDeviceProducer* producer :
       {static_cast<KVR_OldDeviceProducer*>(&kelto7A), static_cast<KVR_OldDeviceProducer*>(&brane1A)}) {
    OtherModelDevice other(log);
    KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
    EXPECT_FALSE(producer->writeSerialNumber(&other, 1001));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  }
  EXPECT_TRUE(log.writtenBlocks.empty());
}

namespace {

// A producer with a recording listener and a device in normal mode whose
// bootloader is the plain one; what the bootloader hands out on exit is the
// test's choice.
class OldDeviceProducerFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    producer.addCallBackOnProgress(&listener);
    device.bootloaderFactory = [this]() -> KVR_Device* {
      auto* bootloader = new PlainBootloaderDevice(log, bootloaderFailure);
      if (bootloaderOpenError != KVR_Error_NoError) bootloader->failTransportWith(bootloaderOpenError);
      bootloader->producedFactory = [this] { return makeProduced(); };
      return bootloader;
    };
  }
  void TearDown() override { producer.removeCallBackOnProgress(&listener); }

  KVR_Device* makeProduced() {
    switch (produced) {
      case Produced::None:
        return nullptr;
      case Produced::OtherClass:
        return new OtherModelDevice(log);
      default: {
        auto* made = new ProducedOldDevice(log);
        made->writeFails = produced == Produced::WriteFails;
        if (produced == Produced::OpenFails) made->openError = KVR_Error_CommunicationError;
        return made;
      }
    }
  }

  enum class Produced { Sound, None, OtherClass, WriteFails, OpenFails };

  DeviceLog log;
  PlainBootloaderDevice::Failure bootloaderFailure = PlainBootloaderDevice::Failure::None;
  KVR_ErrorCode bootloaderOpenError = KVR_Error_NoError;
  Produced produced = Produced::Sound;
  SimProductionDevice device{99};
  TestOldProducer producer;
  RecordingProductionListener listener;
  production_sim::RecordingFirmwareBuilder unusedBuilder;
};

}  // namespace

TEST_F(OldDeviceProducerFlow, ADeviceInNormalModeIsFlashedGivenItsBlockAndRestarted) {
  LogCapture logs;
  ASSERT_TRUE(producer.writeFirmwareProduction(&device, &unusedBuilder, 100001, false)) << KVR_Object::getLastError();
  EXPECT_EQ(device.bootloaderEntries, 1);
  EXPECT_EQ(log.flashedChannels, std::vector<KVR_FirmwareChannel>{KVR_FirmwareChannel_Stable});
  EXPECT_EQ(log.exitFlags, std::vector<bool>{false});
  EXPECT_EQ(log.exitProductIds, std::vector<unsigned short>{0x411});
  ASSERT_EQ(log.writtenBlocks.size(), 1u);
  EXPECT_EQ(log.writtenBlocks[0], bytesOf(KVR_OldDeviceProducer::kelto7AFactoryBlock(100001)));
  EXPECT_EQ(log.restarts, 1);
  EXPECT_EQ(unusedBuilder.builds, 0);
  EXPECT_EQ(listener.mainTexts(), std::vector<std::string>{"Production DONE"});
  bool relayed = false;
  for (const auto& report : listener.reports) relayed = relayed || report.isSubStep;
  EXPECT_TRUE(relayed) << "the bootloader's progress is relayed";
  // Both device objects obtained while flashing are gone.
  EXPECT_EQ(log.bootloadersDeleted, 1);
  EXPECT_EQ(log.producedDeleted, 1);
  // The factory block goes nowhere but to the device.
  EXPECT_EQ(logs.errors.str() + logs.infos.str() + logs.warnings.str(), "");
}

TEST_F(OldDeviceProducerFlow, ADeviceInItsBootloaderIsFlashedDirectlyAndStaysTheHosts) {
  auto* host = new PlainBootloaderDevice(log);
  host->producedFactory = [this] { return makeProduced(); };
  EXPECT_TRUE(producer.writeFirmwareProduction(host, nullptr, 100002, true)) << KVR_Object::getLastError();
  EXPECT_EQ(log.bootloadersDeleted, 0);
  EXPECT_EQ(log.producedDeleted, 1);
  ASSERT_EQ(log.writtenBlocks.size(), 1u);
  EXPECT_EQ(log.writtenBlocks[0][0], 0xA2);
  delete host;
}

TEST_F(OldDeviceProducerFlow, EveryFailureReleasesWhatWasObtainedAndNamesItsStep) {
  using Failure = PlainBootloaderDevice::Failure;
  struct Case {
    const char* name;
    Failure bootloader;
    KVR_ErrorCode openError;
    Produced produced;
    std::string logged;
    KVR_ErrorCode error;
    int producedDeleted;
  };
  const std::vector<Case> cases = {
      {"bootloader open", Failure::None, KVR_Error_CommunicationError, Produced::Sound,
       "[KVR_ZelDeviceProducer::writeFirmwareProductionbootloaderDevice->open()  failed", KVR_Error_CommunicationError,
       0},
      {"flash", Failure::Update, KVR_Error_NoError, Produced::Sound, "", KVR_Error_CommunicationError, 0},
      {"exit", Failure::Exit, KVR_Error_NoError, Produced::Sound, "Error during exitBootloaderMode",
       KVR_Error_CommunicationError, 0},
      {"no device back", Failure::None, KVR_Error_NoError, Produced::None, "Error during exitBootloaderMode",
       KVR_Error_KvrTimeout, 0},
      {"produced open", Failure::None, KVR_Error_NoError, Produced::OpenFails, "Error during producedDevice open",
       KVR_Error_CommunicationError, 1},
      {"serial write", Failure::None, KVR_Error_NoError, Produced::WriteFails, "Error during writeSerialNumber",
       KVR_Error_CommunicationError, 1},
      {"other class", Failure::None, KVR_Error_NoError, Produced::OtherClass, "Error during writeSerialNumber",
       KVR_Error_InternalError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = DeviceLog{};
    bootloaderFailure = c.bootloader;
    bootloaderOpenError = c.openError;
    produced = c.produced;
    LogCapture logs;
    KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
    EXPECT_FALSE(producer.writeFirmwareProduction(&device, nullptr, 100001, false));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    const std::vector<std::string> lines = LogCapture::errorLineTexts(logs.errors);
    if (c.logged.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.logged});
    }
    EXPECT_EQ(log.bootloadersDeleted, 1);
    EXPECT_EQ(log.producedDeleted, c.producedDeleted);
    EXPECT_EQ(log.restarts, 0) << "a device without its serial number is not restarted";
    if (c.produced == Produced::OtherClass) {
      EXPECT_TRUE(log.writtenBlocks.empty());
    }
  }
}

TEST_F(OldDeviceProducerFlow, NoDeviceIsRefused) {
  EXPECT_FALSE(producer.writeFirmwareProduction(nullptr, nullptr, 100001, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_TRUE(listener.reports.empty());
}
