#include <gtest/gtest.h>

#include <vector>

#include "kavrone/zel/common/KVR_FamilyConfFile.h"
#include "support/FakeNetworks.h"
#include "support/LogCapture.h"
#include "support/TestErrors.h"
#include "unit/zel/models/brane1/Brane1UsbRig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Brane1BUsbModelTest = Brane1UsbRig<KVR_Brane1BUsb>;
constexpr uint8_t RequestSettingsBlock = 0x02;
constexpr uint8_t RequestTiming = 0x20;

uint32_t le32(const Bytes& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The device's state changes as its listeners hear them.
class StateLog : public KVR_Device::DeviceStateChangeListener {
 public:
  void onDeviceStateChange(KVR_Device*, KVR_DeviceState, KVR_DeviceState state) override { states.push_back(state); }
  std::vector<KVR_DeviceState> states;
};

TEST_F(Brane1BUsbModelTest, TheTimingSetKeepsTheFirstTimingAndWritesOnlyTheOthers) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1BDevice()));
  KVR_DmxUniverse* universe = model->getDmxUniverse(1);
  ASSERT_NE(universe, nullptr);
  EXPECT_TRUE(universe->isDmxTuningSupported());
  KVR_DmxTuning* tuning = universe->getTuning();
  ASSERT_NE(tuning, nullptr);
  EXPECT_EQ(universe->getTuning(), tuning);
  log().clear();
  unsigned short timing1 = 0;
  ASSERT_TRUE(tuning->getTiming1(timing1));
  EXPECT_EQ(timing1, 12);
  EXPECT_TRUE(log().entries().empty()) << "nothing read: " << log().dump();

  ASSERT_TRUE(tuning->loadPreset(1)) << KVR_Object::getLastError();
  const std::vector<SimUsbLogEntry> writes = outs(RequestTiming);
  ASSERT_EQ(writes.size(), 3u) << log().dump();
  const uint16_t values[] = {4224, 288, 96};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].wValue(), values[i]);
    EXPECT_EQ(writes[i].wIndex(), 0x100 | (i + 1)) << "universe 1, timings 2 to 4";
  }
  unsigned int preset = 0;
  ASSERT_TRUE(tuning->getActivePreset(preset));
  EXPECT_EQ(preset, 0xFFFFFFFFu) << "preset 1 asks for a first timing of 1";
  ASSERT_TRUE(tuning->loadPreset(2));
  ASSERT_TRUE(tuning->getActivePreset(preset));
  EXPECT_EQ(preset, 2u);

  log().clear();
  clearError();
  EXPECT_FALSE(tuning->loadPreset(3));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_TRUE(log().entries().empty()) << log().dump();
}

TEST_F(Brane1BUsbModelTest, TimingsOfAUniverseTheBlockHasNoPlaceForChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1BDevice()));
  // A full open marks the settings changed (DMX mode 2): stored first.
  ASSERT_TRUE(model->storeSettings(true)) << KVR_Object::getLastError();
  const unsigned short timings[4] = {12, 4224, 288, 96};
  clearError();
  EXPECT_FALSE(model->setUniverseTimings(2, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_TRUE(model->areSettingsSynchronized(false));
  EXPECT_TRUE(model->setUniverseTimings(1, timings));
  EXPECT_FALSE(model->areSettingsSynchronized(false));
}

TEST_F(Brane1BUsbModelTest, AFrameThatFindsThePreviousOnePendingIsDropped) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1BDevice()));
  KVR_DmxUniverse* universe = model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  sim.device->addFault(SimFault::endpoint(0x02).hold());
  ASSERT_TRUE(universe->sendDmx(numbered(512, 1))) << KVR_Object::getLastError();
  clock.advanceMilliSeconds(30);
  clearError();
  EXPECT_FALSE(universe->sendDmx(numbered(512, 2)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_EQ(universe->getDroppedFramesCount(), 1u);
  host.releaseHeld();
  ASSERT_TRUE(host.waitIdle());
  EXPECT_EQ(sim.dmx->frames(0).size(), 1u);
}

TEST_F(Brane1BUsbModelTest, TheRawWriteIsOneRequestOf256Bytes) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1BDevice()));
  EXPECT_EQ(log().count(simusb::in(RequestSettingsBlock, 0, 0, 104)), 0u);
  const Bytes block(104, 0xA5);
  ASSERT_TRUE(model->writeSettingsBlock(block.data(), 104)) << KVR_Object::getLastError();
  const std::vector<SimUsbLogEntry> writes = outs(RequestSettingsBlock);
  ASSERT_EQ(writes.size(), 1u) << log().dump();
  EXPECT_EQ(writes[0].wValue(), 0);
  ASSERT_EQ(writes[0].data.size(), 256u);
  EXPECT_EQ(Bytes(writes[0].data.begin(), writes[0].data.begin() + 104), block);
  EXPECT_EQ(Bytes(writes[0].data.begin() + 104, writes[0].data.end()), Bytes(152, 0));
  clearError();
  const Bytes tooLong(257, 1);
  EXPECT_FALSE(model->writeSettingsBlock(tooLong.data(), 257));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
}

TEST_F(Brane1BUsbModelTest, TheBlockIsReadWithOneRequest) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1BDevice(), false));
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  EXPECT_EQ(log().count(simusb::in(RequestSettingsBlock, 0, 0, 104)), 1u) << log().dump();
  EXPECT_EQ(model->getDeviceWord36(), 0x5EED0036u);
}

TEST_F(Brane1BUsbModelTest, ADifferingDescriptorSerialRefusesEveryStore) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1BDevice(0x121, 20500, "0000000050A1")));
  EXPECT_TRUE(model->isOpen());
  LogCapture logs;
  clearError();
  EXPECT_FALSE(model->storeSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_NE(logs.errors.str().find(
                "[KVR_Brane1BUsb::storeSettings]Device has bug with SN usb descriptor cannot reloade Usb transfert"),
            std::string::npos)
      << logs.errors.str();
  EXPECT_TRUE(outs(RequestSettingsBlock).empty());
}

TEST_F(Brane1BUsbModelTest, RestoringTheDefaultsWithoutRestartKeepsTheDeviceIdentity) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1BDevice()));
  ASSERT_TRUE(model->restoreDefaultSettings(true)) << KVR_Object::getLastError();
  const std::vector<SimUsbLogEntry> writes = outs(RequestSettingsBlock);
  ASSERT_EQ(writes.size(), 1u) << log().dump();
  const Bytes block = sim.settingsBlock();
  EXPECT_EQ(le32(block, 0), 20500u);
  EXPECT_EQ(le32(block, 4), 0x00A1B2C3u);
  EXPECT_EQ(le32(block, 36), 0x5EED0036u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 12)), "Brane_KE1");
  EXPECT_EQ(Bytes(block.begin() + 44, block.begin() + 50), (Bytes{1, 1, 0xC0, 0xA8, 0x01, 0x14}));
  const Bytes conf = {0x00, 0x00, 0x01, 0x05, 0x01, 0x14, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01,
                      0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0xD2, 0x04,
                      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(sim.files->files()[KVR_FamilyConfFile::FileName], conf);
  EXPECT_TRUE(model->isOpen()) << "no restart";
  EXPECT_EQ(outs(0x01).size() + outs(0x32).size(), 0u);
}

TEST_F(Brane1BUsbModelTest, CheckingTheNetworkClosesAndReopensTheDeviceSilently) {
  ASSERT_NO_FATAL_FAILURE(build(simBrane1BDevice()));
  StateLog states;
  model->addDeviceStateChangeListener(&states);
  // The LAN search itself fails at once: no LAN.
  FakeNetworks noLan;
  noLan.set({}, FakeNetworks::Listing::Ok, false);
  const uint64_t before = clock.getElapsedMilliSeconds();
  EXPECT_FALSE(model->checkNetworkConnection(0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NetworkUnreachable);
  EXPECT_GE(clock.getElapsedMilliSeconds() - before, KVR_Brane1BUsb::NetworkCheckPauseMs);
  EXPECT_TRUE(model->isOpen());
  EXPECT_TRUE(states.states.empty());
  EXPECT_EQ(log().count(SimUsbLogEntry::Close), 1u);

  // A reopening that fails reaches the listeners.
  sim.device->addFault(SimFault::opening().busy(KVR_Error_PermissionDenied).always());
  EXPECT_FALSE(model->checkNetworkConnection(0));
  EXPECT_FALSE(model->isOpen());
  EXPECT_EQ(states.states, std::vector<KVR_DeviceState>{KVR_DeviceState_Error});
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Error);

  // A closed device stays closed.
  sim.device->clearFaults();
  log().clear();
  states.states.clear();
  EXPECT_FALSE(model->checkNetworkConnection(0));
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Error);
  EXPECT_TRUE(states.states.empty());
  EXPECT_EQ(log().count(SimUsbLogEntry::Open), 0u);
  model->removeDeviceStateChangeListener(&states);
}

TEST_F(Brane1BUsbModelTest, FirmwareBoundsAndImages) {
  struct Case {
    uint16_t firmware;
    int32_t status;
  } const cases[] = {{0x120, KVR_ZelDevice::FirmwareOlder},
                     {0x121, KVR_ZelDevice::FirmwareIsLibraryVersion},
                     {0x122, KVR_ZelDevice::FirmwareNewerRefused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    SimBrane1Device made = simBrane1BDevice(c.firmware);
    made.device->withFirmware([](SimFirmware& firmware) { firmware.backEndAnswer = 0; });
    ASSERT_NO_FATAL_FAILURE(build(std::move(made), false));
    model->open(true);
    EXPECT_EQ(model->getFirmwareCompatibilityStatus(), c.status);
  }
  KVR_Brane1B_BL bootloader(nullptr, nullptr);
  const uint32_t sizes[] = {78332, 78332, 78324};
  const unsigned long long dates[] = {1532589083, 1532589083, 1565691490};
  for (KVR_FirmwareChannel channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(model->getFirmwareImageSize(channel), sizes[channel]);
    EXPECT_EQ(bootloader.getFirmwareImageSize(channel), sizes[channel]);
    EXPECT_EQ(model->getFirmwareHeader(channel), nullptr) << "only the bootloader hands out key blocks";
    EXPECT_EQ(static_cast<KVR_FirmwareManagementInterface&>(*model).getLibraryFirmareDate(channel), dates[channel]);
  }
  EXPECT_EQ(bootloader.getDeviceTypeId(), 34);
  EXPECT_EQ(bootloader.getBootloaderModelNumber(), 3);
  EXPECT_EQ(model->getDeviceTypeId(), 33);
}

}  // namespace
