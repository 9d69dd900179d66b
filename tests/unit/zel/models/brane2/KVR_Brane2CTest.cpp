#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/zel/models/brane2/KVR_Brane2B.h"
#include "kavrone/zel/models/brane2/KVR_Brane2C.h"
#include "sim/models/brane2/SimBrane2.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/capabilities/SimDhPeer.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/TestErrors.h"
#include "unit/zel/resources/PictureResourceFile.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

constexpr uint32_t Serial = 520100;
constexpr uint8_t RequestDh = 0x21;
constexpr uint8_t RequestDmxMode = 0x06;
constexpr uint8_t RequestPorts = 0x08;
using Bytes = std::vector<uint8_t>;
using C = KVR_Brane2C;
using State = KVR_Brane2ButtonState;

// Reaches the model's block copy, as a foreign block would leave it.
struct BlockPeek : KVR_Brane2C {
  using KVR_Brane2C::pModelBlock;
};

uint16_t u16(const Bytes& block, size_t at) {
  return uint16_t(block[at] | block[at + 1] << 8);
}

// A Brane2C (or, for the update, a Brane2B) listed on a simulated bus with
// the cipher's 512-bit device half, busy for two polls after a block; its
// block the model's defaults with the device's serial number, its port
// record {FE, FD}.
class Brane2CTest : public SimUsbBusFixture {
 protected:
  // serial: the device's, inside the model's range.
  template <class Model>
  void start(uint16_t release, uint32_t serial = Serial) {
    keyHolder = Model::KeyHolder;
    peer.registerKeyData(keyHolder);
    sim = std::make_unique<SimBrane2>(Model::ProductId, Model::BlockSize, serial, release, 2);
    auto block = Model::defaultSettingsBlock();
    for (int i = 0; i < 4; ++i) block[i] = uint8_t(serial >> (8 * i));
    block[8] = 0x77;
    sim->device->withFirmware([&](SimFirmware& firmware) {
      firmware.settingsBlock.assign(block.begin(), block.end());
      peer.install(firmware);
      firmware.onRequest(RequestPorts, true, [](const SimControl&) { return SimAnswer::bytes({0xFE, 0xFD}); });
    });
    host.plug(sim->device);
    ASSERT_TRUE(host.waitIdle());
    makeBus();
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    device = dynamic_cast<KVR_ZelUsbDevice*>(bus->getDevice(0u));
    ASSERT_NE(dynamic_cast<Model*>(device), nullptr);
    sim->device->log().clear();
    agreementsBefore = peer.agreements();
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  }
  void start() {
    ASSERT_NO_FATAL_FAILURE(start<C>(C::FirmwareVersion));
    model = dynamic_cast<C*>(device);
  }
  void TearDown() override {
    model = nullptr;
    device = nullptr;
    SimUsbBusFixture::TearDown();
    if (keyHolder) peer.unregisterKeyData(keyHolder);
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
  int value(uint32_t id) { return item(id)->getValue().toInt(); }
  Bytes copy() {
    const auto block = model->getSettingsBlockCopy();
    return Bytes(block.begin(), block.end());
  }
  size_t firstIndex(uint8_t request, bool in) {
    const auto entries = sim->device->log().entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      if (e.kind == SimUsbLogEntry::Control && e.setup[1] == request && ((e.setup[0] & 0x80) != 0) == in) return i;
    }
    return entries.size();
  }

  SimDhPeer peer{512};
  const char* keyHolder = nullptr;
  int agreementsBefore = 0;
  std::unique_ptr<SimBrane2> sim;
  KVR_ZelUsbDevice* device = nullptr;
  C* model = nullptr;
};

// The open agrees the key before the DMX mode; the one universe has 128
// channels, offers Output only and its frames decipher at the peer.
TEST_F(Brane2CTest, TheKeyAgreementPrecedesTheDmxModeAndTheFramesDecipher) {
  ASSERT_NO_FATAL_FAILURE(start());
  const size_t end = sim->device->log().entries().size();
  ASSERT_LT(firstIndex(RequestDmxMode, false), end);
  EXPECT_LT(firstIndex(RequestDh, true), firstIndex(RequestDmxMode, false));
  EXPECT_EQ(peer.agreements(), agreementsBefore + 1);
  EXPECT_EQ(model->getDeviceTypeId(), 39u);
  EXPECT_EQ(model->getUniversesCount(), 1u);
  clearError();
  EXPECT_EQ(model->pCreateDmxUniverse(1), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);

  auto* universe = dynamic_cast<C::KVR_Brane2DmxUniverse*>(model->getDmxUniverse(0));
  ASSERT_NE(universe, nullptr);
  EXPECT_EQ(universe->getChannelsCount(), 128u);
  EXPECT_TRUE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Output));
  EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
  EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm));
  Bytes frame(C::KVR_Brane2DmxUniverse::FrameSize);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 + 3);
  // The device ends the plain window.
  peer.setState(4);
  Bytes wire = frame;
  ASSERT_TRUE(universe->encryptDmxBuffer(wire.data(), uint32_t(wire.size())));
  EXPECT_NE(wire, frame);
  ASSERT_TRUE(peer.decipher(wire));
  EXPECT_EQ(wire, frame);
}

// The button items cascade as the family codes them, and every item lands
// at the model's own place in the block.
TEST_F(Brane2CTest, ButtonItemsCascadeAndLandAtTheModelsPlaces) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (int changeMode : {0, 1}) {
    SCOPED_TRACE(changeMode);
    set(C::SUID_ModeChangeAction, KVR_Brane2AC::getButtonActionChoice(changeMode));
    set(C::SUID_OnOffAction, KVR_Brane2AC::getButtonActionChoice(0));
    EXPECT_EQ(value(C::SUID_ModeChangeAction), 1);
    EXPECT_TRUE(item(C::SUID_HoldTime)->isEnabled());
    EXPECT_TRUE(item(C::SUID_SwitchOnMode)->isEnabled());
  }
  set(C::SUID_OnOffAction, KVR_Brane2AC::getButtonActionChoice(State::Disabled));
  EXPECT_EQ(value(C::SUID_ModeChangeAction), 1);
  EXPECT_FALSE(item(C::SUID_SwitchOnMode)->isEnabled());
  EXPECT_FALSE(item(C::SUID_SwitchOnScene)->isEnabled());
  set(C::SUID_ModeChangeAction, KVR_Brane2AC::getButtonActionChoice(State::ShortTouch));
  EXPECT_FALSE(item(C::SUID_HoldTime)->isEnabled()) << "no button is Touch and Hold";

  set(C::SUID_ModeChangeAction, KVR_Brane2AC::getButtonActionChoice(State::Disabled));
  set(C::SUID_SceneMode, KVR_Variant(true));
  set(C::SUID_ColorMode, KVR_Variant(true));
  set(C::SUID_DimmerMode, KVR_Variant(true));
  EXPECT_TRUE(item(C::SUID_DimmerMode)->getValue().toBool());
  EXPECT_FALSE(item(C::SUID_SceneMode)->getValue().toBool());
  EXPECT_FALSE(item(C::SUID_ColorMode)->getValue().toBool());

  set(C::SUID_SwitchOnScene, KVR_Variant(std::string("last Scene played")));
  EXPECT_EQ(u16(copy(), C::SwitchOnSceneOffset), 0xFFFF);
  EXPECT_EQ(item(C::SUID_SwitchOnScene)->getValue().toString(), "last Scene played");
  set(C::SUID_SwitchOnScene, KVR_Variant(std::string("2")));
  EXPECT_EQ(u16(copy(), C::SwitchOnSceneOffset), 1);
  set(C::SUID_HoldTime, KVR_Variant(700));
  set(C::SUID_DimmerRange, KVR_Brane2AC::getDimmerRangeChoice(0));
  set(C::SUID_ColorModeKind, KVR_Brane2AC::getColorModeChoice(2));
  set(C::SUID_ColorDimmerMemory, KVR_Brane2AC::getColorDimmerChoice(1));
  set(C::SUID_PortFunction, KVR_Brane2AC::getPortFunctionChoice(KVR_Brane2Program::PortNext));
  const Bytes block = copy();
  EXPECT_EQ(u16(block, C::HoldTimeOffset), 700);
  EXPECT_EQ(block[C::DimmerRangeOffset], 0);
  EXPECT_EQ(block[C::ColorModeOffset], 2);
  EXPECT_EQ(block[C::ColorDimmerOffset], 1);
  EXPECT_EQ(block[C::PortFunctionOffset], KVR_Brane2Program::PortNext);
  EXPECT_EQ(u16(block, C::PowerUpSceneOffset), 0) << "untouched";
  EXPECT_EQ(value(C::SUID_HoldTime), 700);

  // A block from the device sets the items from its own places.
  Bytes foreign = block;
  foreign[C::DimmerRangeOffset] = 1;
  foreign[C::HoldTimeOffset] = 0xF4;
  foreign[C::HoldTimeOffset + 1] = 0x01;
  ASSERT_TRUE(model->importSettingsBlock(foreign));
  EXPECT_EQ(value(C::SUID_DimmerRange), 1);
  EXPECT_EQ(value(C::SUID_HoldTime), 500);
  EXPECT_FALSE(model->importSettingsBlock(Bytes(foreign.begin(), foreign.end() - 1)));
}

// A store with a foreign serial writes nothing; a store and a restore
// restart the device and the same object goes on; the restore writes the
// default block with the device's identity, and a failed write fails it
// without a restart.
TEST_F(Brane2CTest, StoreAndRestore) {
  ASSERT_NO_FATAL_FAILURE(start());
  uint8_t* own = (model->*(&BlockPeek::pModelBlock))();
  own[0] ^= 1;
  clearError();
  EXPECT_FALSE(model->storeSettings(false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
  EXPECT_TRUE(sim->writtenBlocks().empty());
  own[0] ^= 1;

  set(C::SUID_HoldTime, KVR_Variant(900));
  const std::string oldPath = model->getPath();
  ASSERT_TRUE(model->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_NE(model->getPath(), oldPath);
  ASSERT_EQ(sim->writtenBlocks().size(), 1u);
  EXPECT_EQ(u16(sim->block(), C::HoldTimeOffset), 900);

  model->setName("Other");
  ASSERT_TRUE(model->restoreDefaultSettings(false)) << KVR_Object::getLastError();
  const Bytes stored = sim->block();
  ASSERT_EQ(stored.size(), C::BlockSize);
  EXPECT_EQ(u16(stored, C::HoldTimeOffset), 0x04B0);
  EXPECT_EQ(stored[C::PortFunctionOffset], 1);
  EXPECT_EQ(u16(stored, C::SwitchOnSceneOffset), 0xFFFF);
  EXPECT_EQ(Bytes(stored.begin() + 12, stored.begin() + 32),
            Bytes({'B', 'r', 'a', 'n', 'e', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(stored[0] | stored[1] << 8 | stored[2] << 16, int(Serial));
  EXPECT_EQ(model->getName(), KVR_WString("Brane2"));
  EXPECT_EQ(value(C::SUID_HoldTime), 1200);
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 1u);

  const size_t written = sim->writtenBlocks().size();
  sim->device->addFault(SimFault::requestOut(0x02).stall());
  const std::string path = model->getPath();
  EXPECT_FALSE(model->restoreDefaultSettings(false));
  EXPECT_EQ(sim->writtenBlocks().size(), written);
  EXPECT_EQ(model->getPath(), path) << "nothing restarted";
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
}

// The port record {FE, FD}: input 0 set, "Left" on; indexes past the tables
// give 23.
TEST_F(Brane2CTest, PortFunctionsAndIndexesPastTheTables) {
  ASSERT_NO_FATAL_FAILURE(start());
  uint32_t inputs = 0;
  ASSERT_TRUE(model->getInputStates(inputs));
  EXPECT_EQ(inputs, 0x01u);
  EXPECT_EQ(model->getInputMask(), 1u);
  ASSERT_EQ(model->getFunctionCount(), 3u);
  const bool expected[] = {false, true, false};
  for (unsigned int i = 0; i < 3; ++i) {
    bool on = !expected[i];
    ASSERT_TRUE(model->getFunctionState(i, on));
    EXPECT_EQ(on, expected[i]) << model->getFunctionName(i);
  }
  EXPECT_EQ(model->getFunctionName(1), "Left");
  clearError();
  EXPECT_EQ(model->getFunctionName(3), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  const unsigned short timings[] = {100, 18, 2, 1};
  clearError();
  EXPECT_FALSE(model->setUniverseTimings(1, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  ASSERT_TRUE(model->setUniverseTimings(0, timings));
  EXPECT_EQ(u16(copy(), C::TimingsOffset), 100);
}

// Both bootloaders: the bus builds them, their identity and image tables,
// channel 3 refused with 28, the Brane2B picture for both.
TEST_F(Brane2CTest, TheBootloadersAnswerTheirModelsImages) {
  makeBus();
  struct Case {
    uint16_t productId;
    KVR_DeviceTypeId type;
    int modelNumber;
    unsigned int versions[3];
    unsigned long long stableDate;
    uint32_t stableSize;
  } const cases[] = {{0x500, 38, 5, {0x92, 0x92, 0x94}, 1398179192, 26196},
                     {0x520, 40, 6, {0x91, 0x91, 0x91}, 1398179505, 23160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productId);
    auto plugged = std::make_shared<SimUsbDevice>(0x6244, c.productId, 0x100, "Sim BL", "000000DEAD");
    host.plug(plugged);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(plugged->path());
    ASSERT_NE(pipe, nullptr);
    std::unique_ptr<KVR_Device> built(bus->factoryUsbDevice(pipe));
    pipe->releaseReference();
    auto* loader = dynamic_cast<KVR_ZelUsbBootloaderDevice*>(built.get());
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->getDeviceTypeId(), c.type);
    EXPECT_EQ(loader->getBootloaderModelNumber(), c.modelNumber);
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_EQ(loader->getLibraryFirmareVersion(KVR_FirmwareChannel(channel)), c.versions[channel]);
    }
    EXPECT_EQ(loader->getLibraryFirmareDate(KVR_FirmwareChannel_Stable), c.stableDate);
    EXPECT_EQ(loader->getFirmwareImageSize(KVR_FirmwareChannel_Stable), c.stableSize);
    EXPECT_EQ(loader->getUserFirmwareChannelName(KVR_FirmwareChannel_Beta), "BETA");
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
    EXPECT_EQ(loader->getUserFirmwareChannelName(bad), "");
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    built.reset();
    host.unplug(plugged);
    ASSERT_TRUE(host.waitIdle());
  }
  KVR_Brane2C_BL brane2c(nullptr, nullptr);
  EXPECT_EQ(std::string(brane2c.getClassName()), "KVR_Brane2C_BL");
}

// Both show the Brane2B picture of the resource file, not another item of
// it. A class fetches its picture once per process: no other test asks
// these two for theirs.
TEST(Brane2CBootloaderPictureTest, BothBootloadersShowTheBrane2BPicture) {
  SKIP_WITHOUT(ResourceTestFiles::missingFile(ResourceTestFiles::Python));
  const std::string brane2b = "<svg id=\"brane2b\"/>";
  PictureResourceFile pictures({{"BRANE2.svg", "<svg id=\"brane2\"/>"}, {"BRANE2B.svg", brane2b}});
  KVR_Brane2B_BL brane2bLoader(nullptr, nullptr);
  KVR_Brane2C_BL brane2cLoader(nullptr, nullptr);
  EXPECT_EQ(brane2bLoader.getSVG(), brane2b);
  EXPECT_EQ(brane2cLoader.getSVG(), brane2b) << "the Brane2C bootloader shows the Brane2B picture";
}

// An update goes through the model's bootloader (the key block, then the
// image) and brings the same object back open under a new agreement.
TEST_F(Brane2CTest, AnUpdateThroughTheBootloaderBringsTheSameObjectBack) {
  struct Case {
    bool brane2c;
    const char* holder;
    uint16_t bootloaderId;
    size_t imageSize;
    uint32_t serial;
  } const cases[] = {{true, C::FirmwareHolder, C::BootloaderProductId, 23160, Serial},
                     {false, KVR_Brane2B::FirmwareHolder, KVR_Brane2B::BootloaderProductId, 26196, 550100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    const Bytes image = simGeneratedBytes(c.imageSize, 31);
    const Bytes block = simGeneratedBytes(128, 32);
    KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
    ASSERT_TRUE(registry.registerImageBytes(c.holder, KVR_FirmwareChannel_Stable, image, block));
    if (c.brane2c) {
      ASSERT_NO_FATAL_FAILURE(start<C>(C::FirmwareVersion));
    } else {
      ASSERT_NO_FATAL_FAILURE(start<KVR_Brane2B>(KVR_Brane2B::SettingsFirmware, c.serial));
    }
    auto boot = std::make_shared<SimBootloader>(128);
    boot->serial = c.serial;
    boot->idleState = 1;
    sim->device->setBootloader(boot, c.bootloaderId);
    const std::string oldPath = device->getPath();
    const int agreements = peer.agreements();

    const bool updated = device->updateFirmware(KVR_FirmwareChannel_Stable);
    registry.unregisterImageBytes(c.holder, KVR_FirmwareChannel_Stable);
    ASSERT_TRUE(updated) << KVR_Object::getLastError() << "\n" << sim->device->log().dump();
    sim->device->withFirmware([&](SimFirmware&) {
      ASSERT_EQ(boot->keyBlocks.size(), 1u);
      EXPECT_EQ(boot->keyBlocks[0], block);
      EXPECT_EQ(boot->flashed(uint32_t(image.size())), image);
    });
    EXPECT_FALSE(sim->device->isInBootloader());
    EXPECT_EQ(peer.agreements(), agreements + 1);
    EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Open);
    EXPECT_NE(device->getPath(), oldPath);
    EXPECT_EQ(bus->getDeviceByPath(sim->device->path()), device);
    ASSERT_NO_FATAL_FAILURE(TearDown());
    SetUp();
  }
}

}  // namespace
