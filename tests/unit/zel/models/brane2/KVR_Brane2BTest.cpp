#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/brane2/KVR_Brane2A.h"
#include "kavrone/zel/models/brane2/KVR_Brane2B.h"
#include "sim/models/brane2/SimBrane2.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/capabilities/SimDhPeer.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

constexpr uint32_t Serial = 550100;
constexpr uint8_t RequestDh = 0x21;
constexpr uint8_t RequestBusy = 0x26;
constexpr uint8_t RequestDmxMode = 0x06;
using Bytes = std::vector<uint8_t>;

// A Brane2B listed on a simulated bus with the cipher's 512-bit device half
// and a busy flag after each reconfiguring request; its block the model's
// defaults with the device's serial number.
class Brane2BTest : public SimUsbBusFixture {
 protected:
  void start(uint16_t release = 0x92, bool full = true) {
    peer.registerKeyData(KVR_Brane2B::KeyHolder);
    sim = std::make_unique<SimBrane2>(KVR_Brane2B::ProductId, KVR_Brane2B::BlockSize, Serial, release, 2);
    std::array<uint8_t, KVR_Brane2B::BlockSize> block = KVR_Brane2B::defaultSettingsBlock();
    for (int i = 0; i < 4; ++i) block[i] = uint8_t(Serial >> (8 * i));
    block[8] = 0x77;
    sim->device->withFirmware([&](SimFirmware& firmware) {
      firmware.settingsBlock.assign(block.begin(), block.end());
      peer.install(firmware);
    });
    host.plug(sim->device);
    ASSERT_TRUE(host.waitIdle());
    makeBus();
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    model = dynamic_cast<KVR_Brane2B*>(bus->getDevice(0u));
    ASSERT_NE(model, nullptr);
    sim->device->log().clear();
    agreementsBefore = peer.agreements();
    ASSERT_TRUE(model->open(full)) << KVR_Object::getLastError();
  }
  void TearDown() override {
    model = nullptr;
    SimUsbBusFixture::TearDown();
    peer.unregisterKeyData(KVR_Brane2B::KeyHolder);
  }
  KVR_SettingItem* item(uint32_t id) {
    model->ensureSettingItems();
    return model->getSettingItemByUID(id);
  }
  static std::vector<int> values(const std::list<KVR_Variant>& list) {
    std::vector<int> out;
    for (const KVR_Variant& v : list) out.push_back(v.toInt());
    return out;
  }
  // The position of the first control request of that code and direction.
  size_t firstIndex(uint8_t request, bool in) {
    const auto entries = sim->device->log().entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      if (e.kind == SimUsbLogEntry::Control && e.setup[1] == request && ((e.setup[0] & 0x80) != 0) == in) return i;
    }
    return entries.size();
  }

  SimDhPeer peer{512};
  std::unique_ptr<SimBrane2> sim;
  KVR_Brane2B* model = nullptr;
  int agreementsBefore = 0;
};

// A full open agrees the key and waits while the device is busy before the
// DMX mode; a partial open does neither.
TEST_F(Brane2BTest, TheKeyAgreementComesBeforeTheDmxMode) {
  ASSERT_NO_FATAL_FAILURE(start());
  const size_t exchange = firstIndex(RequestDh, true);
  const size_t busy = firstIndex(RequestBusy, true);
  const size_t mode = firstIndex(RequestDmxMode, false);
  const size_t end = sim->device->log().entries().size();
  ASSERT_LT(exchange, end);
  ASSERT_LT(busy, end);
  ASSERT_LT(mode, end);
  EXPECT_LT(exchange, mode);
  EXPECT_LT(busy, mode);
  EXPECT_EQ(sim->device->log().count(simusb::in(RequestDh, 0, 0, 64)), 1u);
  EXPECT_EQ(peer.agreements(), agreementsBefore + 1);
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);

  sim->device->log().clear();
  ASSERT_TRUE(model->open(false));
  EXPECT_EQ(firstIndex(RequestDh, true), sim->device->log().entries().size());
  EXPECT_EQ(firstIndex(RequestDmxMode, false), sim->device->log().entries().size());
}

// A device that stays busy holds the poll for 5000 ms of the clock, then 17.
TEST_F(Brane2BTest, TheBusyPollIsBounded) {
  ASSERT_NO_FATAL_FAILURE(start());
  sim->setAlwaysBusy(true);
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t before = clock.getElapsedMilliSeconds();
  clearError();
  EXPECT_FALSE(model->waitWhileBusy());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_GE(clock.getElapsedMilliSeconds() - before, KVR_Brane2::BusyWaitLimitMs);
  sim->setAlwaysBusy(false);
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  sim->device->log().clear();
  EXPECT_FALSE(model->waitWhileBusy()) << "closed";
  EXPECT_EQ(sim->device->log().count(simusb::in(RequestBusy, 0, 0, 1)), 0u);
}

// Applied blocks: the exchange bit reads as all four states and does not
// come back; Off and Dimmer disabled leave Scene and Color; identity word 2
// stays the device object's; a short block changes nothing.
TEST_F(Brane2BTest, AppliedBlocksSetTheButtonItems) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto copy = model->getSettingsBlockCopy();
  EXPECT_EQ(copy[280] | copy[281] << 8, 0) << "flags 0x40 rewritten as row 0";
  KVR_Brane2BButtonState state = model->getButtonState();
  EXPECT_TRUE(state.offModeEnabled && state.sceneModeEnabled && state.dimmerModeEnabled && state.colorModeEnabled);

  Bytes block(copy.begin(), copy.end());
  EXPECT_FALSE(model->importSettingsBlock(Bytes(block.begin(), block.end() - 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("The block is shorter than 808 bytes"), std::string::npos)
      << KVR_Object::getLastErrorDescription();
  block[280] = 0x05;
  model->ensureSettingItems();
  ASSERT_TRUE(model->importSettingsBlock(block));
  state = model->getButtonState();
  EXPECT_FALSE(state.offModeEnabled);
  EXPECT_FALSE(state.dimmerModeEnabled);
  EXPECT_TRUE(state.sceneModeEnabled && state.colorModeEnabled);
  EXPECT_EQ(values(item(KVR_Brane2B::SUID_SwitchOnMode)->getAllowedValues()), (std::vector<int>{-1, 1, 2}));
  EXPECT_EQ(values(item(KVR_Brane2B::SUID_PowerUpMode)->getAllowedValues()), (std::vector<int>{1, 2}));
  EXPECT_FALSE(item(KVR_Brane2B::SUID_SwitchOnMode)->isEnabled());
  EXPECT_FALSE(item(KVR_Brane2B::SUID_SwitchOnScene)->isEnabled());

  item(KVR_Brane2B::SUID_OffMode)->setValue(KVR_Variant(true), true);
  item(KVR_Brane2B::SUID_SwitchOnMode)->setValue(KVR_Brane2AC::getModeChoice(1), true);
  copy = model->getSettingsBlockCopy();
  for (size_t at : {3u, 23u, 43u, 63u}) {
    EXPECT_EQ(Bytes(copy.begin() + 98 + at, copy.begin() + 98 + at + 3), (Bytes{1, 1, 1})) << at;
  }
  item(KVR_Brane2B::SUID_SwitchOnScene)->setValue(KVR_Variant(std::string("last Scene played")), true);
  EXPECT_EQ(model->getSettingsBlockCopy()[284], 0xFF);
  item(KVR_Brane2B::SUID_SwitchOnScene)->setValue(KVR_Variant(std::string("1")), true);
  EXPECT_EQ(model->getSettingsBlockCopy()[284], 0);
}

// Below firmware 0x92: no settings facet and no items.
TEST_F(Brane2BTest, SettingsNeedFirmware0x92) {
  ASSERT_NO_FATAL_FAILURE(start(0x91));
  EXPECT_FALSE(model->isInterfaceSupported(KVR_InterfaceType_ZelSettings));
  model->ensureSettingItems();
  const KVR_ZelSettingsInterface& settings = *model;
  EXPECT_EQ(settings.getSettingsCount(), 0u);
  EXPECT_EQ(model->getFirmwareCompatibilityStatus(), KVR_ZelDevice::FirmwareInRange);
}

// A store restarts the device and the same object goes on; a restore writes
// "Brane2+" with the device's identity.
TEST_F(Brane2BTest, StoreAndRestoreTakeOverTheReturningDevice) {
  ASSERT_NO_FATAL_FAILURE(start());
  item(KVR_Brane2B::SUID_DimmerRange)->setValue(KVR_Brane2AC::getDimmerRangeChoice(0), true);
  const std::string oldPath = model->getPath();
  ASSERT_TRUE(model->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_NE(model->getPath(), oldPath);
  EXPECT_EQ(sim->block()[91], 0);
  EXPECT_EQ(sim->block()[280], 0) << "never the exchange bit";
  EXPECT_EQ(sim->block()[8], 0) << "identity word 2 is the device object's, not the block's";
  EXPECT_EQ(sim->writtenBlocks().size(), 1u);

  model->setName("Other");
  ASSERT_TRUE(model->restoreDefaultSettings(false)) << KVR_Object::getLastError();
  const Bytes stored = sim->block();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data() + 12)), "Brane2+");
  EXPECT_EQ(stored[0] | stored[1] << 8 | stored[2] << 16, int(Serial));
  EXPECT_EQ(stored[91], 1);
  EXPECT_EQ(model->getName(), KVR_WString("Brane2+"));
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 1u);
}

// The constants: firmware images, compatibility, ports, universe.
TEST_F(Brane2BTest, ImagesVersionsPortsAndUniverse) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(model->getFirmwareImageSize(KVR_FirmwareChannel_Testing), 26840u);
  EXPECT_EQ(model->getLibraryFirmareVersion(KVR_FirmwareChannel_Testing), 0x94u);
  clearError();
  EXPECT_EQ(model->getFirmwareImageSize(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(model->getFunctionName(3), "On/Off");
  EXPECT_EQ(model->getInputMask(), 255u);
  KVR_DmxUniverse* universe = model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
  EXPECT_TRUE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Output));
  EXPECT_EQ(model->getFirmwareCompatibilityStatus(), KVR_ZelDevice::FirmwareIsLibraryVersion);
  model = nullptr;
  bus.reset();
  host.unplug(sim->device);
  ASSERT_TRUE(host.waitIdle());
  peer.unregisterKeyData(KVR_Brane2B::KeyHolder);

  // Firmware 0x93 answers the version check; this one refuses the library.
  peer.registerKeyData(KVR_Brane2B::KeyHolder);
  sim = std::make_unique<SimBrane2>(KVR_Brane2B::ProductId, KVR_Brane2B::BlockSize, Serial, 0x93);
  sim->device->withFirmware([](SimFirmware& firmware) { firmware.backEndAnswer = 0; });
  host.plug(sim->device);
  ASSERT_TRUE(host.waitIdle());
  SimUsbTransfert* pipe = host.createTransfert(sim->device->path());
  ASSERT_NE(pipe, nullptr);
  {
    KVR_Brane2B device(pipe, nullptr);
    pipe->releaseReference();
    device.open(true);
    EXPECT_EQ(device.getFirmwareCompatibilityStatus(), KVR_ZelDevice::FirmwareNewerRefused);
  }
  host.unplug(sim->device);
  ASSERT_TRUE(host.waitIdle());
}

// The bootloader entry switches the device over (request 0x01) and waits
// for it under 0x500, where the bus builds the Brane2B bootloader.
TEST_F(Brane2BTest, TheBootloaderEntryWaitsFor0x500) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto boot = std::make_shared<SimBootloader>(128);
  boot->serial = Serial;
  sim->device->setBootloader(boot, KVR_Brane2B::BootloaderProductId);
  sim->device->log().clear();
  std::unique_ptr<KVR_Device> loader(model->enterBootloaderModeAndGetDevice(false));
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->getDeviceTypeId(), KVR_Brane2B_BL::TypeId);
  EXPECT_EQ(sim->device->log().count(simusb::out(0x01, 0, 0)), 1u);
  EXPECT_TRUE(sim->device->isInBootloader());
  EXPECT_EQ(sim->device->productId(), KVR_Brane2B::BootloaderProductId);
  settle();
}

}  // namespace
