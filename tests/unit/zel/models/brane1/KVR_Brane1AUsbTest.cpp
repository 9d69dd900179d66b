#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyConfFile.h"
#include "support/TestErrors.h"
#include "unit/zel/models/brane1/Brane1UsbRig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Brane1AUsbModelTest = Brane1UsbRig<KVR_Brane1AUsb>;
constexpr uint8_t RequestSettingsBlock = 0x02;
constexpr uint8_t RequestFileWrite = 0x03;
constexpr uint8_t RequestBackEndVersion = 0x31;

uint32_t le32(const Bytes& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST_F(Brane1AUsbModelTest, AClosedDeviceHandsOutItsFacetsWithoutSupportingThem) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1ADevice(), false));
  for (KVR_InterfaceType type :
       {KVR_InterfaceType_Ethernet, KVR_InterfaceType_DmxIo, KVR_InterfaceType_IoPort,
        KVR_InterfaceType_DmxComputedStandAlone, KVR_InterfaceType_DmxSampledStandAlone, KVR_InterfaceType_Rtc}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(model->isInterfaceSupported(type));
    EXPECT_NE(model->getInterface(type), nullptr);
  }
  EXPECT_EQ(model->getInterface(KVR_InterfaceType_DmxComputedStandAlone),
            model->getInterface(KVR_InterfaceType_DmxSampledStandAlone));
  EXPECT_EQ(model->getInputMask(), 255u);
  EXPECT_EQ(model->getFunctionCount(), 0u);
  clearError();
  EXPECT_EQ(model->getFunctionName(0), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  clearError();
  bool active = true;
  EXPECT_FALSE(model->getFunctionState(0, active));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_IoPort));
  EXPECT_TRUE(model->isInterfaceSupported(KVR_InterfaceType_FileManager));
}

// The universes only send: Output with no request, any other mode refused
// without an error; each frame is nine AES packets that decipher one by one.
TEST_F(Brane1AUsbModelTest, BothUniversesOnlySendEncipheredFrames) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1ADevice()));
  for (unsigned int index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    KVR_DmxUniverse* universe = model->getDmxUniverse(index);
    ASSERT_NE(universe, nullptr);
    log().clear();
    EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
    clearError();
    EXPECT_FALSE(universe->setIoMode(KVR_DmxUniverse::IoMode_Input));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError) << "no error recorded";
    EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
    EXPECT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output));
    EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_EventInput));
    EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
    EXPECT_FALSE(universe->isDmxTuningSupported());
    EXPECT_TRUE(log().entries().empty()) << log().dump();

    ASSERT_TRUE(universe->sendDmx(numbered(512, static_cast<uint8_t>(10 * index)))) << KVR_Object::getLastError();
    const std::vector<Bytes> frames = sim.dmx->frames(index);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 576u);
    EXPECT_NE(sim.dmx->wireFrames(index)[0], frames[0]) << "the frame travels enciphered";
    for (unsigned int k = 0; k < 9; ++k) {
      const uint8_t* packet = frames[0].data() + 64 * k;
      EXPECT_EQ(packet[0], k);
      EXPECT_EQ(packet[4], static_cast<uint8_t>(10 * index + 57 * k));
    }
    EXPECT_EQ(frames[0][575], 0xFF);
    clock.advanceMilliSeconds(30);
  }
  clearError();
  EXPECT_EQ(model->getDmxUniverse(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  clearError();
  EXPECT_EQ(model->pCreateDmxUniverse(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
}

TEST_F(Brane1AUsbModelTest, AFullOpenWithoutKeyDataFailsNamingTheItem) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1ADevice(), false));
  KVR_ModelKeyData::getInstance().unregisterItem(KVR_Brane1AUsb::KeyHolder, KVR_ModelKeyData::AesIv);
  EXPECT_FALSE(model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("AES_IV"), std::string::npos)
      << KVR_Object::getLastErrorDescription();
}

// The block is read in 64-byte pieces and written back as four 64-byte
// requests with the device's word at offset 36; nothing restarts.
TEST_F(Brane1AUsbModelTest, StoringANameWritesTheBlockInFourPiecesAndKeepsTheDeviceWord) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1ADevice()));
  EXPECT_EQ(model->getDeviceWord36(), 0x5EED0036u);
  EXPECT_EQ(model->getSerialNumber(), 1500u);
  ASSERT_TRUE(model->setSettingValue(SUID_Name, KVR_Variant(std::string("Stage"))));
  ASSERT_TRUE(model->storeSettings(true)) << KVR_Object::getLastError();
  const std::vector<SimUsbLogEntry> writes = outs(RequestSettingsBlock);
  ASSERT_EQ(writes.size(), 4u) << log().dump();
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].wValue(), 64 * i);
    EXPECT_EQ(writes[i].data.size(), 64u);
  }
  const Bytes block = sim.settingsBlock();
  EXPECT_EQ(le32(block, 0), 1500u);
  EXPECT_EQ(le32(block, 4), 0x00A1B2C3u);
  EXPECT_EQ(le32(block, 36), 0x5EED0036u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 12), 5), "Stage");
  EXPECT_TRUE(model->isOpen()) << "no restart";
  EXPECT_EQ(outs(0x01).size() + outs(0x32).size(), 0u);

  log().clear();
  EXPECT_TRUE(model->storeSettings(true));
  EXPECT_TRUE(log().entries().empty()) << "nothing left to store: " << log().dump();
}

TEST_F(Brane1AUsbModelTest, APendingConfRecordThatCannotBeWrittenFailsTheStoreAfterTheBlock) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1ADevice()));
  ASSERT_TRUE(model->setSettingValue(KVR_Brane1::SUID_BlackoutAtStart, KVR_Variant(true)));
  sim.device->addFault(SimFault::requestOut(RequestFileWrite).stall().always());
  log().clear();
  EXPECT_FALSE(model->storeSettings(true));
  EXPECT_NE(KVR_Object::getLastError(), KVR_Error_NoError);
  EXPECT_EQ(outs(RequestSettingsBlock).size(), 4u) << "the block went first";
  EXPECT_EQ(sim.files->files().count(KVR_FamilyConfFile::FileName), 0u);
}

TEST_F(Brane1AUsbModelTest, UniverseTimingsChangeNothingAndSendNothing) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1ADevice()));
  // A full open marks the settings changed (DMX mode 2): stored first.
  ASSERT_TRUE(model->storeSettings(true)) << KVR_Object::getLastError();
  log().clear();
  const unsigned short timings[4] = {1, 4224, 288, 96};
  EXPECT_TRUE(model->setUniverseTimings(0, timings));
  EXPECT_TRUE(model->areSettingsSynchronized(false));
  EXPECT_TRUE(log().entries().empty()) << log().dump();
}

TEST_F(Brane1AUsbModelTest, SunriseAndSunsetParametersAreKeptByTheDevice) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1ADevice()));
  ASSERT_TRUE(model->setSunriseSunsetParam(-300, 40.75, -73.95)) << KVR_Object::getLastError();
  const Bytes sent = sim.sunBlockBytes();
  ASSERT_EQ(sent.size(), 24u);
  int32_t zone = 0;
  double latitude = 0;
  double longitude = 0;
  std::memcpy(&zone, sent.data(), 4);
  std::memcpy(&latitude, sent.data() + 8, 8);
  std::memcpy(&longitude, sent.data() + 16, 8);
  EXPECT_EQ(zone, -300);
  EXPECT_EQ(latitude, 40.75);
  EXPECT_EQ(longitude, -73.95);
  int readZone = 0;
  double readLatitude = 0;
  double readLongitude = 0;
  ASSERT_TRUE(model->getSunriseSunsetParam(readZone, readLatitude, readLongitude));
  EXPECT_EQ(readZone, -300);
  EXPECT_EQ(readLatitude, 40.75);
  EXPECT_EQ(readLongitude, -73.95);
}

// 0x119 to 0x121 are compatible; 0x122 is above the range and the device,
// asked as from 0x120, refuses it.
TEST_F(Brane1AUsbModelTest, FirmwareCompatibility) {
  struct Case {
    uint16_t firmware;
    int32_t status;
    bool asked;
  } const cases[] = {{0x118, KVR_ZelDevice::FirmwareOlder, false},
                     {0x119, KVR_ZelDevice::FirmwareInRange, false},
                     {0x120, KVR_ZelDevice::FirmwareInRange, true},
                     {0x121, KVR_ZelDevice::FirmwareIsLibraryVersion, true},
                     {0x122, KVR_ZelDevice::FirmwareNewerRefused, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    SimBrane1Device made = simBrane1ADevice(c.firmware);
    made.device->withFirmware([](SimFirmware& firmware) { firmware.backEndAnswer = 0; });
    ASSERT_NO_FATAL_FAILURE(build(std::move(made), false));
    const bool compatible = c.status <= KVR_ZelDevice::FirmwareNewerAccepted;
    EXPECT_EQ(model->open(true), compatible) << KVR_Object::getLastError();
    EXPECT_EQ(model->getFirmwareCompatibilityStatus(), c.status);
    size_t asked = 0;
    for (const SimUsbLogEntry& entry : log().controls()) asked += entry.request() == RequestBackEndVersion;
    EXPECT_EQ(asked > 0, c.asked) << log().dump();
  }
}

TEST_F(Brane1AUsbModelTest, FirmwareImagesOfTheModelAndItsBootloader) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1ADevice(), false));
  KVR_Brane1A_BL bootloader(nullptr, nullptr);
  KVR_FirmwareManagementInterface& firmware = *model;
  const uint32_t sizes[] = {99352, 99352, 99376};
  const unsigned long long dates[] = {1494398627, 1494398627, 1492682594};
  const char* names[] = {"STABLE", "BETA", "TESTING"};
  for (KVR_FirmwareChannel channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(model->getFirmwareImageSize(channel), sizes[channel]);
    EXPECT_EQ(bootloader.getFirmwareImageSize(channel), sizes[channel]);
    EXPECT_EQ(model->getFirmwareHeader(channel), nullptr);
    EXPECT_EQ(firmware.getLibraryFirmareVersion(channel), 0x121u);
    EXPECT_EQ(firmware.getLibraryFirmareDate(channel), dates[channel]);
    EXPECT_EQ(model->getUserFirmwareChannelName(channel), names[channel]);
    EXPECT_EQ(bootloader.getUserFirmwareChannelName(channel), names[channel]);
  }
  clearError();
  EXPECT_EQ(model->getFirmwareImageSize(3), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  clearError();
  EXPECT_EQ(bootloader.getUserFirmwareChannelName(3), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(bootloader.getDeviceTypeId(), 32);
  EXPECT_EQ(model->getDeviceTypeId(), 31);
  clearError();
  EXPECT_FALSE(bootloader.writeFlashProductionBuffer(nullptr, {}));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

}  // namespace
