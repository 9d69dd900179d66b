#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/brane2/KVR_Brane2A.h"
#include "sim/models/brane2/SimBrane2.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

constexpr uint32_t Serial = 450100;
using State = KVR_Brane2ButtonState;
using Bytes = std::vector<uint8_t>;

// Reaches the model's block copy, as a foreign block would leave it.
struct BlockPeek : KVR_Brane2A {
  using KVR_Brane2A::pSettingsBlock;
};

// A Brane2A listed on a simulated bus, opened, its block the model's
// defaults with the device's serial number.
class Brane2ATest : public SimUsbBusFixture {
 protected:
  void start(uint16_t release = 0x111, bool comesBack = true) {
    sim = std::make_unique<SimBrane2>(KVR_Brane2A::ProductId, KVR_Brane2A::BlockSize, Serial, release);
    std::array<uint8_t, KVR_Brane2A::BlockSize> block = KVR_Brane2A::defaultSettingsBlock();
    for (int i = 0; i < 4; ++i) block[i] = uint8_t(Serial >> (8 * i));
    sim->device->withFirmware(
        [&](SimFirmware& firmware) { firmware.settingsBlock.assign(block.begin(), block.end()); });
    if (!comesBack) {
      SimReenumeration never;
      never.never = true;
      sim->device->setReenumeration(never);
    }
    host.plug(sim->device);
    ASSERT_TRUE(host.waitIdle());
    makeBus();
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    model = dynamic_cast<KVR_Brane2A*>(bus->getDevice(0u));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->device->log().clear();
  }
  void TearDown() override {
    model = nullptr;
    SimUsbBusFixture::TearDown();
  }
  KVR_SettingItem* item(uint32_t id) {
    model->ensureSettingItems();
    return model->getSettingItemByUID(id);
  }
  void set(uint32_t id, const KVR_Variant& value) {
    KVR_SettingItem* it = item(id);
    ASSERT_NE(it, nullptr) << id;
    it->setValue(value, true);
  }
  static std::vector<int> values(const std::list<KVR_Variant>& list) {
    std::vector<int> out;
    for (const KVR_Variant& v : list) out.push_back(v.toInt());
    return out;
  }
  Bytes program(const Bytes& block) { return Bytes(block.begin() + 102, block.begin() + 288); }

  std::unique_ptr<SimBrane2> sim;
  KVR_Brane2A* model = nullptr;
};

// The button program reaches the device as the items set it; a store waits
// for the re-enumeration and the same object goes on on the new pipe.
TEST_F(Brane2ATest, AStoreWritesTheProgramAndTakesOverTheReturningDevice) {
  ASSERT_NO_FATAL_FAILURE(start());
  set(KVR_Brane2AC::SUID_OnOffAction, KVR_Brane2AC::getButtonActionChoice(State::TouchAndHold));
  EXPECT_TRUE(item(KVR_Brane2AC::SUID_ModeChangeAction)->getValue() ==
              KVR_Brane2AC::getButtonActionChoice(State::ShortTouch));
  set(KVR_Brane2AC::SUID_PortFunction, KVR_Brane2AC::getPortFunctionChoice(1));
  const std::string oldPath = model->getPath();
  ASSERT_TRUE(model->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_NE(model->getPath(), oldPath);
  EXPECT_EQ(model->getPath(), sim->device->path());
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 1u) << "no second device was built";
  ASSERT_EQ(sim->writtenBlocks().size(), 1u);
  Bytes p = program(sim->block());
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 7), (Bytes{2, 0, 1, 0, 1, 2, 0xFF}));
  EXPECT_EQ(Bytes(p.begin() + 20, p.begin() + 23), (Bytes{3, 4, 5}));
  EXPECT_EQ(p[182], 0);
  EXPECT_EQ(p[184], 1);
  EXPECT_EQ(p[180] | p[181] << 8, 1200) << "the hold time stays";

  set(KVR_Brane2AC::SUID_OnOffAction, KVR_Brane2AC::getButtonActionChoice(State::ShortTouch));
  EXPECT_TRUE(item(KVR_Brane2AC::SUID_ModeChangeAction)->getValue() ==
              KVR_Brane2AC::getButtonActionChoice(State::TouchAndHold));
  EXPECT_TRUE(item(KVR_Brane2AC::SUID_HoldTime)->isEnabled());
  ASSERT_TRUE(model->storeSettings(false)) << KVR_Object::getLastError();
  p = program(sim->block());
  EXPECT_EQ(p[182], 0x40);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 3), (Bytes{3, 4, 5}));
  EXPECT_EQ(Bytes(p.begin() + 20, p.begin() + 23), (Bytes{2, 0, 1}));
}

// A block of another serial number is refused before anything is sent; a
// device that does not come back gives 17 and the device mutex free.
TEST_F(Brane2ATest, StoreFailures) {
  ASSERT_NO_FATAL_FAILURE(start());
  uint8_t* copy = (model->*(&BlockPeek::pSettingsBlock))();
  copy[0] ^= 1;
  clearError();
  EXPECT_FALSE(model->storeSettings(false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
  EXPECT_TRUE(sim->writtenBlocks().empty());
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open) << "no restart";
  copy[0] ^= 1;
  EXPECT_TRUE(model->storeSettings(false)) << "nothing of the refused store is left: " << KVR_Object::getLastError();
  model = nullptr;
  bus.reset();
  host.unplug(sim->device);
  ASSERT_TRUE(host.waitIdle());

  ASSERT_NO_FATAL_FAILURE(start(0x111, false));
  clearError();
  EXPECT_FALSE(model->storeSettings(false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Restarting);
  bool taken = false;
  std::thread other([&] {
    KVR_Mutex& mutex = *model;
    taken = mutex.tryLock();
    if (taken) mutex.unlock();
  });
  other.join();
  EXPECT_TRUE(taken);
}

// The defaults go to the device with its own identity, and come back into
// the copy.
TEST_F(Brane2ATest, RestoreWritesTheDefaultBlock) {
  ASSERT_NO_FATAL_FAILURE(start());
  set(SUID_Name, KVR_Variant(std::string("Other")));
  ASSERT_TRUE(model->restoreDefaultSettings(false)) << KVR_Object::getLastError();
  const Bytes stored = sim->block();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data() + 12)), "Brane2");
  EXPECT_EQ(stored[0] | stored[1] << 8 | stored[2] << 16, int(Serial));
  EXPECT_EQ(stored[60] | stored[61] | stored[62] | stored[63], 0);
  const auto defaults = KVR_Brane2A::defaultSettingsBlock();
  EXPECT_EQ(program(stored), Bytes(defaults.begin() + 102, defaults.begin() + 288));
  EXPECT_EQ(Bytes(stored.begin() + 102, stored.begin() + 108), (Bytes{2, 0, 1, 0, 1, 2}));
  EXPECT_EQ(stored[284], 0x40);
  EXPECT_EQ(stored[288], 0xFF);
  EXPECT_EQ(model->getName(), KVR_WString("Brane2"));
  EXPECT_EQ(model->getSettingsBlockCopy()[100], 6);
}

// The cascades among the button items.
TEST_F(Brane2ATest, TheButtonItemsFollowEachOther) {
  ASSERT_NO_FATAL_FAILURE(start());
  const KVR_Variant on(true), off(false);
  // Without the mode button only one mode: the last one chosen.
  set(KVR_Brane2AC::SUID_ModeChangeAction, KVR_Brane2AC::getButtonActionChoice(State::Disabled));
  set(KVR_Brane2AC::SUID_ColorMode, on);
  State state = model->getButtonState();
  EXPECT_TRUE(state.colorModeEnabled);
  EXPECT_FALSE(state.sceneModeEnabled);
  EXPECT_FALSE(state.dimmerModeEnabled);
  EXPECT_FALSE(item(KVR_Brane2AC::SUID_ColorMode)->isEnabled());
  EXPECT_TRUE(item(KVR_Brane2AC::SUID_SceneMode)->isEnabled());

  set(KVR_Brane2AC::SUID_ModeChangeAction, KVR_Brane2AC::getButtonActionChoice(State::ShortTouch));
  set(KVR_Brane2AC::SUID_SceneMode, on);
  set(KVR_Brane2AC::SUID_OnOffAction, KVR_Brane2AC::getButtonActionChoice(State::Disabled));
  EXPECT_FALSE(item(KVR_Brane2AC::SUID_SwitchOnMode)->isEnabled());
  EXPECT_FALSE(item(KVR_Brane2AC::SUID_SwitchOnScene)->isEnabled());
  for (int mode : values(item(KVR_Brane2AC::SUID_PowerUpMode)->getAllowedValues())) EXPECT_LT(mode, 3);

  set(KVR_Brane2AC::SUID_OnOffAction, KVR_Brane2AC::getButtonActionChoice(State::TouchAndHold));
  EXPECT_EQ(values(item(KVR_Brane2AC::SUID_SwitchOnMode)->getAllowedValues()), (std::vector<int>{-1, 1, 2}));
  set(KVR_Brane2AC::SUID_SwitchOnMode, KVR_Brane2AC::getModeChoice(State::Color));
  set(KVR_Brane2AC::SUID_ColorMode, off);
  EXPECT_EQ(values(item(KVR_Brane2AC::SUID_SwitchOnMode)->getAllowedValues()), (std::vector<int>{1}));
  EXPECT_EQ(model->getButtonState().switchOnMode, State::Scene);
  EXPECT_FALSE(item(KVR_Brane2AC::SUID_SceneMode)->isEnabled()) << "the last mode stays";

  set(KVR_Brane2AC::SUID_SwitchOnScene, KVR_Variant(std::string("last Scene played")));
  EXPECT_EQ(model->getSettingsBlockCopy()[288], 0xFF);
  EXPECT_EQ(model->getSettingsBlockCopy()[289], 0xFF);
  set(KVR_Brane2AC::SUID_SwitchOnScene, KVR_Variant(std::string("1")));
  EXPECT_EQ(model->getSettingsBlockCopy()[288], 0);
  EXPECT_EQ(model->getSettingsBlockCopy()[289], 0);
}

// A block with no mode enabled leaves items 34 and 36 without choices and
// their values as they were; a short import changes nothing.
TEST_F(Brane2ATest, ImportedBlocks) {
  ASSERT_NO_FATAL_FAILURE(start());
  model->ensureSettingItems();
  auto block = model->getSettingsBlockCopy();
  Bytes bytes(block.begin(), block.end());
  EXPECT_FALSE(model->importSettingsBlock(Bytes(bytes.begin(), bytes.end() - 1)));
  bytes[284] = 0x0E;
  const KVR_Variant before = item(KVR_Brane2AC::SUID_SwitchOnMode)->getValue();
  ASSERT_TRUE(model->importSettingsBlock(bytes));
  EXPECT_TRUE(item(KVR_Brane2AC::SUID_SwitchOnMode)->getAllowedValues().empty());
  EXPECT_TRUE(item(KVR_Brane2AC::SUID_PowerUpMode)->getAllowedValues().empty());
  EXPECT_TRUE(item(KVR_Brane2AC::SUID_SwitchOnMode)->getValue() == before);
  EXPECT_FALSE(model->getButtonState().sceneModeEnabled);
}

// Item 38 from firmware 0x112; the compatibility range 0x111 to 0x112.
TEST_F(Brane2ATest, FirmwareVersions) {
  struct Case {
    uint16_t release;
    int32_t status;
  } const cases[] = {{0x111, KVR_ZelDevice::FirmwareIsLibraryVersion},
                     {0x112, KVR_ZelDevice::FirmwareInRange},
                     {0x113, KVR_ZelDevice::FirmwareNewerRefused},
                     {0x110, KVR_ZelDevice::FirmwareOlder}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    sim = std::make_unique<SimBrane2>(KVR_Brane2A::ProductId, KVR_Brane2A::BlockSize, Serial, c.release);
    host.plug(sim->device);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->device->path());
    ASSERT_NE(pipe, nullptr);
    {
      KVR_Brane2A device(pipe, nullptr);
      pipe->releaseReference();
      const bool opened = device.open(true);
      EXPECT_EQ(opened, c.status <= KVR_ZelDevice::FirmwareInRange);
      EXPECT_EQ(device.getFirmwareCompatibilityStatus(), c.status);
      if (opened) {
        device.ensureSettingItems();
        KVR_SettingItem* color = device.getSettingItemByUID(KVR_Brane2AC::SUID_ColorModeKind);
        EXPECT_EQ(color != nullptr, c.release >= 0x112);
        if (color) {
          EXPECT_EQ(values(color->getAllowedValues()), (std::vector<int>{0, 2}));
        }
      }
    }
    host.unplug(sim->device);
    ASSERT_TRUE(host.waitIdle());
  }
}

// One frame is one 128-byte write; input is refused; the constants.
TEST_F(Brane2ATest, UniversePortsAndImages) {
  ASSERT_NO_FATAL_FAILURE(start());
  KVR_DmxUniverse* universe = model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
  EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_EventInput));
  EXPECT_FALSE(universe->setIoMode(KVR_DmxUniverse::IoMode_Input));
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
  KVR_DmxSecuredBuffer frame(512);
  ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
  model->waitForPendingDmxOut(5000);
  const auto frames = sim->dmx->frames(0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 128u);
  EXPECT_EQ(model->getInputMask(), 1u);
  EXPECT_EQ(model->getFunctionCount(), 3u);
  EXPECT_EQ(model->getFunctionName(2), "MODE/ON/OFF");
  const unsigned short timings[4] = {1, 2, 3, 4};
  clearError();
  EXPECT_FALSE(model->setUniverseTimings(3, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(model->getFirmwareImageSize(KVR_FirmwareChannel_Testing), 14248u);
  EXPECT_EQ(model->getLibraryFirmareVersion(KVR_FirmwareChannel_Testing), 0x112u);
  KVR_Brane2A_BL bootloader(nullptr, nullptr);
  EXPECT_EQ(bootloader.getFirmwareImageSize(KVR_FirmwareChannel_Beta), 13052u);
  EXPECT_EQ(bootloader.getBootloaderModelNumber(), 4);
}

// The bus builds both personalities; the bootloader flashes the channel's
// 128-byte block, then its image.
TEST_F(Brane2ATest, TheBootloaderFlashesTheBlockThenTheImage) {
  makeBus();
  for (uint16_t productId : {KVR_Brane2A::ProductId, KVR_Brane2A_BL::ProductId}) {
    auto device = makeDevice(productId, 0x111, "00000006DE34");
    host.plug(device);
    SimUsbTransfert* pipe = host.createTransfert(device->path());
    ASSERT_NE(pipe, nullptr);
    std::unique_ptr<KVR_Device> built(bus->factoryUsbDevice(pipe));
    pipe->releaseReference();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getDeviceTypeId(), productId == KVR_Brane2A::ProductId ? 35u : 36u);
    built.reset();
    host.unplug(device);
  }
  Bytes image(13052);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 5 + 1);
  const Bytes block(128, 0x3C);
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(
      registry.registerImageBytes(KVR_Brane2A_Firmware::FirmwareHolder, KVR_FirmwareChannel_Stable, image, block));
  auto sim = std::make_shared<SimUsbDevice>(0x6244, KVR_Brane2A_BL::ProductId, 0x100, "Brane2 BL", "00000006DE34",
                                            std::make_shared<SimBootloader>(128));
  host.plug(sim);
  ASSERT_TRUE(host.waitIdle());
  SimUsbTransfert* pipe = host.createTransfert(sim->path());
  ASSERT_NE(pipe, nullptr);
  {
    KVR_Brane2A_BL bootloader(pipe, nullptr);
    pipe->releaseReference();
    ASSERT_TRUE(bootloader.open(true)) << KVR_Object::getLastError();
    EXPECT_TRUE(bootloader.updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
    simWithBootloader(*sim, [&](SimBootloader& device) {
      ASSERT_EQ(device.keyBlocks.size(), 1u);
      EXPECT_EQ(device.keyBlocks[0], block);
      EXPECT_EQ(device.flashed(uint32_t(image.size())), image);
    });
    bootloader.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
  registry.unregisterImageBytes(KVR_Brane2A_Firmware::FirmwareHolder, KVR_FirmwareChannel_Stable);
  host.unplug(sim);
}

}  // namespace
