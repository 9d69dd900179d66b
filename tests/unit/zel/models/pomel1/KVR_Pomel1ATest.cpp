/*
 * Checks the two Pomel1A device classes and their bootloader class against a simulated USB device,
 * from opening and settings to firmware updates. The typed tests run once per class on a model
 * built directly on a pipe, and TypeParam::Transition picks the expectation where the classes
 * differ. Other tests ask a bus which class it builds for a product id and release, or let a
 * running bus own the object through a store or an update. Most follow one path: build a rig for a
 * release, open the model, clear the traffic log, act, then read back the log or the device's
 * settings block. The image and key registries are process-wide singletons, so the tests that
 * change image data put it back at their end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/pomel1/KVR_Pomel1A.h"
#include "sim/models/pomel1/SimPomel1A.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/common/ModelOnBus.h"
#include "unit/zel/usb/FirmwareProgressLog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A request of the generation's initialisation.
const SimUsbMatch GenerationRequest = simusb::in(0x25, 0, 0, 8);

// Reads a little-endian number by starting at the highest byte and shifting down to the lowest:
// bytes 34 12 (hex) at the offset with a count of 2 give 0x12, then 0x1234. The result holds 32
// bits, so the count may be at most 4, and the caller must ensure that offset + bytes lies within
// the block.
uint32_t leAt(const Bytes& block, size_t offset, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | block[offset + i];
  return value;
}

// A Pomel1A of either class on the simulator, built directly on a pipe;
// the library clock moves only by the code's own waits.
template <class Model>
class Pomel1ATest : public ::testing::Test {
 protected:
  // Runs after each test and also at the top of start(), so it has to accept a fixture with no
  // model or no rig yet. The model is closed and destroyed before the rig is torn down, because it
  // works on a pipe that came from that rig.
  void TearDown() override {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    model.reset();
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
  }

  // A new device of that firmware and a model on it, opened in full when
  // open is set; the traffic log is cleared after it.
  void start(uint16_t firmware, bool open = true) {
    // Lets a test call start() several times: the previous model and rig go first. A failed ASSERT
    // in here returns from start() alone, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; without that a test would go on to dereference a null model.
    TearDown();
    rig.reset();
    rig = std::make_unique<SimPomel1ARig>(firmware);
    SimUsbTransfert* pipe = rig->pipe();
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<Model>(pipe, nullptr);
    // Gives up this function's own reference once the model has been built on the pipe. Keep this
    // order: the model goes on using the pipe in open() and afterwards.
    pipe->releaseReference();
    if (open) {
      ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
      // Requests counted later are then those of the test itself. With open set to false the log
      // is left alone, so a test that opens the model itself can inspect the traffic of that open.
      rig->sim->log().clear();
    }
  }
  SimUsbLog& log() { return rig->sim->log(); }

  // Declared first and so destroyed last, after the rig and the model whose waits it serves.
  ManualClock clock;
  std::unique_ptr<SimPomel1ARig> rig;
  std::unique_ptr<Model> model;
};

using Models = ::testing::Types<KVR_Pomel1ATransition, KVR_Pomel1A>;
// GoogleTest calls GetName for each type in the list and appends the result to the suite name,
// giving Pomel1ATest/Pomel1A and Pomel1ATest/Transition. The plain TEST cases named Pomel1ATest
// further down therefore form a suite of their own.
class ModelNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, KVR_Pomel1A> ? "Pomel1A" : "Transition";
  }
};
TYPED_TEST_SUITE(Pomel1ATest, Models, ModelNames);

TYPED_TEST(Pomel1ATest, OneUniverseOf512EncipheredChannelsWithoutRdmOrSelfTest) {
  ASSERT_NO_FATAL_FAILURE(this->start(5));
  EXPECT_EQ(this->model->getUniversesCount(), 1u);
  // The last error is cleared first so that the code read afterwards must come from the refused
  // call. Index 1 is refused because the single universe has index 0.
  clearError();
  EXPECT_EQ(this->model->pCreateDmxUniverse(1), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  KVR_DmxUniverse* universe = this->model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  EXPECT_EQ(universe->getChannelsCount(), 512u);
  EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm));
  EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_SelfTest));
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
  KVR_DmxSecuredBuffer frame(512);
  for (unsigned int i = 0; i < 512; ++i) frame.setValue(i, 0x5A);
  ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
  // The rig returns the frame as the simulated device deciphered it, so equality with 512 bytes of
  // 0x5A shows that both sides use the same key stream.
  const std::vector<Bytes> frames = this->rig->frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], Bytes(512, 0x5A)) << "the device's stream deciphers it";
}

// The current class agrees on the key before the generation's requests,
// the transition class after them; without the key the open stops before.
TYPED_TEST(Pomel1ATest, TheKeyAgreementComesWhereTheFirmwareWantsIt) {
  // Left unopened so that the log still holds the traffic of the open below, whose order is what
  // matters here.
  ASSERT_NO_FATAL_FAILURE(this->start(5, false));
  ASSERT_TRUE(this->model->open(true)) << KVR_Object::getLastError();
  const long agreement = simFirstIndex(this->log(), simusb::in(0x21, 0, 0, 64));
  const long generation = simFirstIndex(this->log(), GenerationRequest);
  ASSERT_GE(agreement, 0);
  ASSERT_GE(generation, 0);
  // Both indexes are known to be valid by now, so this compares real positions. For the current
  // class the right side is true and the agreement must come first; for the transition class it is
  // false and the generation's request must come first.
  EXPECT_EQ(agreement < generation, !TypeParam::Transition);

  ASSERT_NO_FATAL_FAILURE(this->start(5, false));
  KVR_ModelKeyData::getInstance().unregisterItem(TypeParam::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
  EXPECT_FALSE(this->model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  // The open fails for both classes, but at different points. The current class has sent no
  // generation request when the agreement fails, while the transition class has already sent at
  // least one.
  EXPECT_EQ(this->log().count(GenerationRequest) == 0, !TypeParam::Transition);
}

// Firmware 5 of the transition class knows the I/O mode word: three items
// and 90 bytes; any other, two items and 86 bytes. The current class: two
// items, 90 bytes.
TYPED_TEST(Pomel1ATest, ItemsAndBlockLengthFollowTheFirmware) {
  for (uint16_t firmware : {uint16_t{4}, uint16_t{5}}) {
    SCOPED_TRACE(firmware);
    ASSERT_NO_FATAL_FAILURE(this->start(firmware));
    // Of the four combinations, the transition class on firmware 4 is the one without the word;
    // item 30 is narrower still and exists just for the transition class on firmware 5.
    const bool ioWord = !TypeParam::Transition || firmware == 5;
    this->model->ensureSettingItems();
    EXPECT_NE(this->model->getSettingItemByUID(SUID_Name), nullptr);
    EXPECT_NE(this->model->getSettingItemByUID(28), nullptr);
    EXPECT_EQ(this->model->getSettingItemByUID(30) != nullptr, TypeParam::Transition && firmware == 5);
    // Marks the device's bytes from 86 on, so that a store which leaves them alone can be told
    // from one that writes them. An 86-byte write covers offsets 0 to 85 and leaves 0x77 at 86; a
    // 90-byte write replaces offsets 86 to 89 with the mode word.
    this->rig->sim->withFirmware([](SimFirmware& firmware) {
      std::fill(firmware.settingsBlock.begin() + 86, firmware.settingsBlock.end(), 0x77);
    });
    this->model->setName("Changed");
    ASSERT_TRUE(this->model->storeSettings(true)) << KVR_Object::getLastError();
    const Bytes written = this->rig->block();
    EXPECT_EQ(std::string(written.begin() + 12, written.begin() + 19), "Changed");
    EXPECT_EQ(written[86] == 0x77, !ioWord) << "the I/O mode word is sent only when the firmware knows it";
  }
}

// The first 12 bytes of the block must survive a restore unchanged, while the name at 12, the
// start scene at 84 and the mode word at 86 take their defaults.
TYPED_TEST(Pomel1ATest, RestoringKeepsTheIdentityAndWritesTheDefaults) {
  ASSERT_NO_FATAL_FAILURE(this->start(5));
  const Bytes before = this->rig->block();
  ASSERT_TRUE(this->model->restoreDefaultSettings(true)) << KVR_Object::getLastError();
  const Bytes written = this->rig->block();
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 12), Bytes(before.begin(), before.begin() + 12));
  // The explicit length of 10 is needed: built from the literal alone, the string would end at the
  // first zero byte and the padding after the name would go unchecked.
  EXPECT_EQ(std::string(written.begin() + 12, written.begin() + 22), std::string("DEFAULT\0\0\0", 10));
  EXPECT_EQ(leAt(written, 84, 2), 0xFFFFu);
  EXPECT_EQ(leAt(written, 86, 4), 1u);
  EXPECT_EQ(this->model->getName().toUtf8String(), "DEFAULT") << "read back from the device";
}

// The transition class shows stand-alone from firmware 3; the current one
// whatever its firmware.
// The oldest firmware that opens (4) already shows stand-alone shows.
TYPED_TEST(Pomel1ATest, StandAloneLimitsOfEachClass) {
  ASSERT_NO_FATAL_FAILURE(this->start(4));
  EXPECT_TRUE(this->model->isInterfaceSupported(KVR_InterfaceType_DmxComputedStandAlone));
  EXPECT_TRUE(this->model->isInterfaceSupported(KVR_InterfaceType_IoPort));
  EXPECT_EQ(this->model->getMaxChannelCount(), TypeParam::Transition ? 256u : 512u);
  EXPECT_EQ(this->model->getMaxPortTriggerCount(), 3u);
  EXPECT_EQ(this->model->getMaxSceneCount(), 255u);
}

TYPED_TEST(Pomel1ATest, ThePortNextIsBit0OfTheSecondByteActiveLow) {
  ASSERT_NO_FATAL_FAILURE(this->start(5));
  EXPECT_EQ(this->model->getInputMask(), 3u);
  EXPECT_EQ(this->model->getFunctionCount(), 1u);
  EXPECT_EQ(this->model->getFunctionName(0), "Next");
  // The inputs are active low: 0xFE is 1111 1110 in binary, so bit 0 is pulled low and the other
  // bits rest high. Masked with the input mask 3, the reported states are then 1, meaning the
  // first input is active and the second is not.
  this->rig->setPortState({0xFE, 0xFE});
  uint32_t ports = 0;
  ASSERT_TRUE(this->model->getInputStates(ports));
  EXPECT_EQ(ports & 3u, 1u);
  // Starts as false so that the true expected below has to come from the call.
  bool active = false;
  ASSERT_TRUE(this->model->getFunctionState(0, active));
  EXPECT_TRUE(active);
}

TYPED_TEST(Pomel1ATest, TheStartSceneOf0xFFFFReadsAsTheFirstChoice) {
  ASSERT_NO_FATAL_FAILURE(this->start(5));
  // Naming the base class in the call selects its version directly, without virtual dispatch.
  const std::vector<KVR_Variant> choices = this->model->KVR_ZelVarlowNxpDevice::getStartSceneChoices();
  ASSERT_GE(choices.size(), 2u);
  this->model->setSettingValue(28, choices[0]);
  // Nothing has been stored yet, so this looks at the model's own copy of the block and not at the
  // device. The first choice must be held there as 0xFFFF and be translated back when the setting
  // is read; the second choice then checks the round trip of an ordinary entry.
  const auto block = this->model->getSettingsBlockCopy();
  EXPECT_EQ(leAt(Bytes(block.begin(), block.end()), 84, 2), 0xFFFFu);
  KVR_Variant value;
  this->model->getSettingValue(28, value);
  EXPECT_EQ(value, choices[0]);
  this->model->setSettingValue(28, choices[1]);
  this->model->getSettingValue(28, value);
  EXPECT_EQ(value, choices[1]);
}

TEST(Pomel1ATransitionTest, TheIoModeItemReadsAndWritesTheWordAt86) {
  ManualClock clock;
  SimPomel1ARig rig(5);
  SimUsbTransfert* pipe = rig.pipe();
  ASSERT_NE(pipe, nullptr);
  KVR_Pomel1ATransition model(pipe, nullptr);
  pipe->releaseReference();
  ASSERT_TRUE(model.open(true)) << KVR_Object::getLastError();
  model.ensureSettingItems();
  KVR_SettingItem* item = model.getSettingItemByUID(30);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->getName(), "IO mode");
  ASSERT_EQ(item->getAllowedValues().size(), 5u);
  // The setting is written as a plain number but read back below as a named value, "Event input"
  // with 3, so both directions of the item's translation are covered. In between, the store shows
  // that the number reaches the device as four little-endian bytes at offset 86.
  model.setSettingValue(30, KVR_Variant(int(KVR_DmxUniverse::IoMode_EventInput)));
  ASSERT_TRUE(model.storeSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(leAt(rig.block(), 86, 4), uint32_t(KVR_DmxUniverse::IoMode_EventInput));
  KVR_Variant value;
  model.getSettingValue(30, value);
  EXPECT_EQ(value, KVR_Variant(KVR_NamedVariant(KVR_WString("Event input"), KVR_Variant(3))));
  model.close(KVR_DeviceState_Closed, KVR_Error_NoError);
}

// For product id 0x541 the release decides: 0x8F and 0x90 are the two sides of the boundary,
// giving type 45 below it and 46 from it on. Product id 0x540 gives type 44, the bootloader class.
TEST(Pomel1ATest, TheBusBuildsTheClassTheReleaseSelects) {
  const struct {
    uint16_t productId;
    uint16_t release;
    KVR_DeviceTypeId type;
  } cases[] = {{0x541, 0x8F, 45}, {0x541, 0x90, 46}, {0x541, 0x93, 46}, {0x540, 0x100, 44}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    SimUsbHost host;
    SimUsbBus bus(host);
    auto sim = std::make_shared<SimUsbDevice>(0x6244, c.productId, c.release, "Pomel1A", "00012A45");
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    // The factory's result is owned by the caller here, hence the unique_ptr. It is destroyed
    // before the simulated device is unplugged, so no device object is left on the pipe when the
    // host drops the device.
    std::unique_ptr<KVR_Device> device(bus.factoryUsbDevice(pipe));
    pipe->releaseReference();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getDeviceTypeId(), c.type);
    if (c.type == 45) {
      EXPECT_NE(dynamic_cast<KVR_Pomel1ATransition*>(device.get()), nullptr);
    }
    if (c.type == 46) {
      EXPECT_NE(dynamic_cast<KVR_Pomel1A*>(device.get()), nullptr);
    }
    device.reset();
    host.unplug(sim);
    EXPECT_TRUE(host.waitIdle());
  }
}

// Built with neither pipe nor bus, so these answers must need no device. The class name string and
// product id 0x510 are checked as the class reports them; they match neither the C++ class name
// nor the 0x540 used for the bus above.
TEST(Pomel1ABootloaderTest, IdentityAndImages) {
  KVR_Pomel1A_BL bootloader(nullptr, nullptr);
  EXPECT_EQ(bootloader.getDeviceTypeId(), 44);
  EXPECT_EQ(bootloader.getClassName(), "KVR_Pomel1_BL");
  EXPECT_EQ(bootloader.getProductId(), 0x510u);
  EXPECT_EQ(bootloader.getBootloaderModelNumber(), 9);
  EXPECT_EQ(bootloader.getUserFirmwareChannelName(KVR_FirmwareChannel_Beta), "BETA");
  for (KVR_FirmwareChannel channel :
       {KVR_FirmwareChannel_Stable, KVR_FirmwareChannel_Beta, KVR_FirmwareChannel_Testing}) {
    EXPECT_EQ(bootloader.getLibraryFirmareVersion(channel), 0x93u);
    EXPECT_EQ(bootloader.getLibraryFirmareDate(channel), 1499870708u);
    EXPECT_EQ(bootloader.getFirmwareImageSize(channel), 32404u);
  }
  // Value 3 is none of the three channels. Each getter must then return its empty result, 0 or
  // null, and set the error; clearing before each call keeps one getter's error from passing for
  // the next one's.
  clearError();
  EXPECT_EQ(bootloader.getLibraryFirmareVersion(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  clearError();
  EXPECT_EQ(bootloader.getLibraryFirmareDate(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  clearError();
  EXPECT_EQ(bootloader.getFirmwareImage(static_cast<KVR_FirmwareChannel>(3)), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
}

TEST(Pomel1ABootloaderTest, FlashesTheKeyBlockThenTheImage) {
  simExpectKeyBlockThenImage<KVR_Pomel1A_BL>(KVR_Pomel1A::BootloaderProductId, KVR_Pomel1A::FirmwareHolder, 32404);
}

// The current class takes no image of the older generation: 19 before
// anything is sent.
TEST(Pomel1ATest, AnImageOlderThan0x90IsRefusedWith19) {
  ManualClock clock;
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  KVR_FirmwareImageRegistry::ImageInfo info;
  ASSERT_TRUE(registry.getImageInfo(KVR_Pomel1A::FirmwareHolder, KVR_FirmwareChannel_Beta, info));
  KVR_FirmwareImageRegistry::ImageInfo older = info;
  // Just the version in the registered information changes, 0x8F being one below the lowest
  // release the current class accepts. The untouched copy in info is put back at the end, since
  // other tests read the same registry.
  older.version = 0x8F;
  ASSERT_TRUE(registry.addImageInfo(KVR_Pomel1A::FirmwareHolder, KVR_FirmwareChannel_Beta, older));
  SimPomel1ARig rig(0x93);
  SimUsbTransfert* pipe = rig.pipe();
  ASSERT_NE(pipe, nullptr);
  {
    KVR_Pomel1A model(pipe, nullptr);
    pipe->releaseReference();
    ASSERT_TRUE(model.open(true)) << KVR_Object::getLastError();
    rig.sim->log().clear();
    EXPECT_FALSE(model.updateFirmware(KVR_FirmwareChannel_Beta));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
    EXPECT_EQ(rig.sim->log().count(simusb::out(0x01, 0, 0)), 0u) << "no switch to the bootloader";
    model.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
  registry.addImageInfo(KVR_Pomel1A::FirmwareHolder, KVR_FirmwareChannel_Beta, info);
}

// On a running bus, fifty times faster than real time.
class Pomel1ABusTest : public ::testing::Test {
 protected:
  // The scale is in thousandths: 20 per mille makes a wait of 1000 ms last 20 ms. It is a global
  // setting, so TearDown returns it to 1000, which is real time.
  void SetUp() override { KVR_Clock::setScalePerMille(20); }
  void TearDown() override {
    // The bus goes first because it owns the device objects, which still use the rig's simulated
    // device. Resetting the rig at the end lets this run twice for one test, as happens when a
    // test calls it halfway.
    onBus.bus.reset();
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
    rig.reset();
    KVR_Clock::setScalePerMille(1000);
  }
  template <class Model>
  Model* start(uint16_t release) {
    rig = std::make_unique<SimPomel1ARig>(release);
    return onBus.listAndOpen<Model>(rig->host, rig->sim);
  }

  // Before the bus: a device the bus still holds may tell them to the end.
  SimDeviceStateLog states;
  FirmwareProgressLog progress;
  SimModelBus onBus;
  // Declared after the bus, it would be destroyed before it; TearDown therefore resets both by
  // hand in the opposite order.
  std::unique_ptr<SimPomel1ARig> rig;
};

TEST_F(Pomel1ABusTest, OnlyTheTransitionClassRestartsAfterAStore) {
  auto* transition = start<KVR_Pomel1ATransition>(5);
  ASSERT_NE(transition, nullptr);
  rig->sim->log().clear();
  ASSERT_TRUE(transition->storeSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(rig->sim->log().count(simusb::out(0x32, 0, 0)), 0u);
  ASSERT_TRUE(transition->storeSettings(false)) << KVR_Object::getLastError();
  // The log is not cleared between the two stores, so the count is cumulative: 0 after the store
  // with true, then 1 after the store with false.
  EXPECT_EQ(rig->sim->log().count(simusb::out(0x32, 0, 0)), 1u);
  // Takes down the first bus and device so that start() can list a new one. It also puts the clock
  // back to real time, so the second half runs unscaled.
  TearDown();

  auto* current = start<KVR_Pomel1A>(0x93);
  ASSERT_NE(current, nullptr);
  rig->sim->log().clear();
  ASSERT_TRUE(current->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(rig->sim->log().count(simusb::out(0x32, 0, 0)), 0u);
}

// A 0x93 image through the bootloader; the transition object ends closed as
// disconnected and the bus builds the current class for the device back.
TEST_F(Pomel1ABusTest, TheTransitionUpdateHandsTheDeviceToTheCurrentClass) {
  const Bytes image = simGeneratedBytes(32404, 5);
  Bytes key = simGeneratedBytes(33, 6);
  key[0] = 2;
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.registerImageBytes(KVR_Pomel1A::FirmwareHolder, KVR_FirmwareChannel_Stable, image, key))
      << KVR_Object::getLastError();
  auto* transition = start<KVR_Pomel1ATransition>(0x8F);
  ASSERT_NE(transition, nullptr);
  std::shared_ptr<SimBootloader> loader = rig->withBootloader(0x93);
  transition->KVR_FirmwareManagementInterface::addCallBackOnProgress(&progress);
  transition->addDeviceStateChangeListener(&states);
  // Drops the arrival reported when the device was first listed; otherwise the wait for one
  // arrival below would be satisfied before the device came back.
  onBus.reports.clear();
  EXPECT_TRUE(transition->updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
  // The object is the bus's to destroy from here on: only what it told.
  const std::vector<KVR_DeviceState> told = states.states();
  EXPECT_NE(std::find(told.begin(), told.end(), KVR_DeviceState_ErrorDisconnected), told.end());
  EXPECT_EQ(loader->flashed(32404), image);
  std::vector<std::string> texts;
  for (const FirmwareProgressLog::Step& step : progress.steps()) texts.push_back(step.text);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts.front(), "Enter in Bootloader");
  EXPECT_EQ(texts.back(), "Exit Bootloader Mode.\n");
  EXPECT_TRUE(onBus.reports.waitForArrivals(1));
  // Looking the device up by path makes sense only after the host is idle and the bus's jobs are
  // done, as the new object is built in the background once the arrival is seen.
  EXPECT_TRUE(rig->host.waitIdle());
  EXPECT_TRUE(onBus.context.pool.waitForAllJobsDone(20000));
  auto* current = dynamic_cast<KVR_Pomel1A*>(onBus.bus->getDeviceByPath(rig->sim->path()));
  EXPECT_NE(current, nullptr) << "the bus built the current class for release 0x93";
  registry.unregisterImageBytes(KVR_Pomel1A::FirmwareHolder, KVR_FirmwareChannel_Stable);
}

// An image of the older generation keeps the transition object: the
// generation's update brings it back open on the device.
TEST_F(Pomel1ABusTest, AnOlderImageKeepsTheTransitionObject) {
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  KVR_FirmwareImageRegistry::ImageInfo info;
  ASSERT_TRUE(registry.getImageInfo(KVR_Pomel1A::FirmwareHolder, KVR_FirmwareChannel_Testing, info));
  KVR_FirmwareImageRegistry::ImageInfo older = info;
  // With the version lowered to 0x8F the image counts as one of the transition class's own
  // generation, so the update ends without a hand-over. The Stable channel in the test above keeps
  // its 0x93 and takes the other path.
  older.version = 0x8F;
  ASSERT_TRUE(registry.addImageInfo(KVR_Pomel1A::FirmwareHolder, KVR_FirmwareChannel_Testing, older));
  const Bytes image = simGeneratedBytes(32404, 7);
  Bytes key = simGeneratedBytes(33, 8);
  key[0] = 3;
  ASSERT_TRUE(registry.registerImageBytes(KVR_Pomel1A::FirmwareHolder, KVR_FirmwareChannel_Testing, image, key));
  auto* transition = start<KVR_Pomel1ATransition>(0x8E);
  ASSERT_NE(transition, nullptr);
  std::shared_ptr<SimBootloader> loader = rig->withBootloader(0x8F);
  EXPECT_TRUE(transition->updateFirmware(KVR_FirmwareChannel_Testing)) << KVR_Object::getLastError();
  EXPECT_EQ(loader->flashed(32404), image);
  EXPECT_EQ(transition->getDeviceState(), KVR_DeviceState_Open);
  // The same pointer as before the update is expected: the bus neither destroyed nor replaced the
  // object, which is also why it may still be used here.
  EXPECT_EQ(onBus.bus->getDeviceByPath(rig->sim->path()), transition);
  // Both changes to the shared registry are undone, the image bytes and the lowered version, so
  // that later tests find the Testing channel as it was.
  registry.unregisterImageBytes(KVR_Pomel1A::FirmwareHolder, KVR_FirmwareChannel_Testing);
  registry.addImageInfo(KVR_Pomel1A::FirmwareHolder, KVR_FirmwareChannel_Testing, info);
}

}  // namespace
