#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/brane4/KVR_Brane4A.h"
#include "sim/models/brane4/SimBrane4A.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t Serial = 570123;

// The bytes the device answered to settings-block reads.
size_t blockBytesRead(SimUsbLog& log) {
  size_t total = 0;
  for (const SimUsbLogEntry& entry : log.entries()) {
    if (entry.kind == SimUsbLogEntry::Control && entry.request() == 0x02 && (entry.requestType() & 0x80) != 0) {
      total += entry.data.size();
    }
  }
  return total;
}

std::string text(const KVR_Variant& value) {
  if (value.getInternalType() == KVR_Variant::NamedVariantType)
    return value.to_KVR_StringVariant().getName().toUtf8String();
  return value.toString();
}

// A Brane4A on the simulator, built directly on a pipe; the library clock
// moves only by the code's own waits.
class Brane4ATest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    model.reset();
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
  }
  void start(uint16_t firmware) {
    TearDown();
    rig.reset();
    rig = std::make_unique<SimBrane4ARig>(firmware, Serial);
    SimUsbTransfert* pipe = rig->pipe();
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<KVR_Brane4A>(pipe, nullptr);
    pipe->releaseReference();
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  }
  KVR_Variant value(uint32_t id) {
    KVR_Variant v;
    model->getSettingValue(id, v);
    return v;
  }
  Bytes copy() {
    const KVR_Brane4A::Block block = model->getSettingsBlockCopy();
    return Bytes(block.begin(), block.end());
  }

  ManualClock clock;
  std::unique_ptr<SimBrane4ARig> rig;
  std::unique_ptr<KVR_Brane4A> model;
};

// What the firmware version decides: the block read, the show format, the
// White item and whether the settings can be stored.
TEST_F(Brane4ATest, TheFirmwareVersionDecidesBlockShowFormatAndStore) {
  struct Case {
    uint16_t firmware;
    size_t bytesRead;
    uint32_t showVersion;
    bool whiteItem;
  };
  for (const Case& c : {Case{0x8F, 618, 0x102, false}, Case{0x90, 96, 0x103, true}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware));
    EXPECT_EQ(blockBytesRead(rig->sim->log()), c.bytesRead);
    EXPECT_EQ(static_cast<KVR_CsaSpecification&>(*model).getVersion(), c.showVersion);
    EXPECT_EQ(text(value(SUID_Name)), "Wall") << "the name comes from the block's first 96 bytes";
    model->ensureSettingItems();
    EXPECT_EQ(model->getSettingItemByUID(KVR_Brane4A::SUID_White) != nullptr, c.whiteItem);
    EXPECT_NE(model->getSettingItemByUID(KVR_Brane4A::SUID_RgbLedStandAlone), nullptr);
  }
  ASSERT_NO_FATAL_FAILURE(start(0x8F));
  rig->sim->log().clear();
  clearError();
  EXPECT_FALSE(model->storeSettings(false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FirmwareTooOld);
  EXPECT_TRUE(rig->writtenBlocks().empty());
}

// One universe, output only, its frames enciphered for the device.
TEST_F(Brane4ATest, TheOnlyUniverseOutputsEncipheredFrames) {
  ASSERT_NO_FATAL_FAILURE(start(0x96));
  clearError();
  EXPECT_EQ(model->pCreateDmxUniverse(1), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  KVR_DmxUniverse* universe = model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  for (KVR_DmxUniverse::KVR_IoMode mode :
       {KVR_DmxUniverse::IoMode_Input, KVR_DmxUniverse::IoMode_EventInput, KVR_DmxUniverse::IoMode_Rdm}) {
    EXPECT_FALSE(universe->isIoModeSupported(mode)) << mode;
  }
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
  KVR_DmxSecuredBuffer frame(512);
  for (unsigned int i = 0; i < 512; ++i) frame.setValue(i, 0x5A);
  ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
  const std::vector<Bytes> frames = rig->frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], Bytes(512, 0x5A));
}

TEST_F(Brane4ATest, AShortParameterBlockLeavesTheCopy) {
  ASSERT_NO_FATAL_FAILURE(start(0x90));
  const Bytes before = copy();
  clearError();
  EXPECT_FALSE(model->pSetParameters(Bytes(95, 0x11)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(copy(), before);
  Bytes longer(100, 0x22);
  EXPECT_TRUE(model->pSetParameters(longer));
  EXPECT_EQ(copy(), Bytes(96, 0x22));
  EXPECT_TRUE(model->areSettingsSynchronized(false));
}

// The library's default block as the items read it.
TEST_F(Brane4ATest, TheDefaultBlockReadsAsTheItemsShowIt) {
  ASSERT_NO_FATAL_FAILURE(start(0x90));
  const KVR_Brane4A::Block defaults = KVR_Brane4A::defaultSettingsBlock();
  ASSERT_TRUE(model->pSetParameters(Bytes(defaults.begin(), defaults.end())));
  EXPECT_EQ(text(value(KVR_Brane4A::SUID_CenterButtonAction)), "reset color");
  EXPECT_EQ(text(value(KVR_Brane4A::SUID_SceneParameterMode)), "Reset to default values after selecting a new scene");
  EXPECT_EQ(text(value(KVR_Brane4A::SUID_SceneLedLightLevel)), "51");
  EXPECT_TRUE(value(KVR_Brane4A::SUID_RgbLedLive).toBool());
  EXPECT_TRUE(value(KVR_Brane4A::SUID_RgbLedStandAlone).toBool());
  EXPECT_FALSE(value(KVR_Brane4A::SUID_ResetColor).toBool());
  EXPECT_EQ(text(value(KVR_Brane4A::SUID_White)), "Optimize Color Quality");
  EXPECT_EQ(text(value(SUID_Name)), "Brane4A");
  const std::vector<uint8_t> old = KVR_Brane4A::defaultOldSettingsBlock();
  ASSERT_EQ(old.size(), 618u);
  EXPECT_TRUE(std::equal(defaults.begin(), defaults.end(), old.begin()));
  EXPECT_EQ(Bytes(old.begin() + 96, old.begin() + 106), (Bytes{0, 1, 0, 4, 0, 0, 0, 0x10, 0, 1}));
  EXPECT_EQ(old[106], 0);
}

TEST_F(Brane4ATest, SettingValuesEditTheirFieldsOnly) {
  ASSERT_NO_FATAL_FAILURE(start(0x90));
  ASSERT_TRUE(model->pSetParameters(Bytes(96, 0)));
  // Each LED enable is one bit of byte 94.
  model->setSettingValue(KVR_Brane4A::SUID_RgbLedLive, KVR_Variant(true));
  model->setSettingValue(KVR_Brane4A::SUID_RgbLedStandAlone, KVR_Variant(true));
  EXPECT_EQ(copy()[94], 0x03);
  model->setSettingValue(KVR_Brane4A::SUID_RgbLedLive, KVR_Variant(false));
  EXPECT_EQ(copy()[94], 0x02);
  model->setSettingValue(KVR_Brane4A::SUID_RgbLedLive, KVR_Variant(true));
  model->setSettingValue(KVR_Brane4A::SUID_RgbLedStandAlone, KVR_Variant(false));
  EXPECT_EQ(copy()[94], 0x01);
  EXPECT_FALSE(model->areSettingsSynchronized(false)) << "a change asks for a new read";

  model->setSettingValue(KVR_Brane4A::SUID_CenterButtonAction, KVR_Brane4A::centerButtonActionChoice(3));
  model->setSettingValue(KVR_Brane4A::SUID_ResetSaturation, KVR_Variant(true));
  model->setSettingValue(KVR_Brane4A::SUID_SceneLedLightLevel, KVR_Variant(std::string("200")));
  model->setSettingValue(KVR_Brane4A::SUID_White, KVR_Variant(1));
  const Bytes b = copy();
  EXPECT_EQ(b[87], 3);
  EXPECT_EQ((Bytes{b[89], b[90], b[91]}), (Bytes{0, 0, 1}));
  EXPECT_EQ((Bytes{b[92], b[93]}), (Bytes{200, 0}));
  EXPECT_EQ(b[95], 1);
  EXPECT_EQ(text(value(KVR_Brane4A::SUID_CenterButtonAction)), "select scene");

  // A level outside the list is kept as none and reads as nothing.
  model->setSettingValue(KVR_Brane4A::SUID_SceneLedLightLevel, KVR_Variant(std::string("256")));
  EXPECT_EQ((Bytes{copy()[92], copy()[93]}), (Bytes{0xFF, 0xFF}));
  clearError();
  EXPECT_EQ(value(KVR_Brane4A::SUID_SceneLedLightLevel), KVR_Variant(std::string()));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);

  // Ids outside the table change nothing.
  const Bytes before = copy();
  model->setSettingValue(5, KVR_Variant(7));
  model->setSettingValue(36, KVR_Variant(7));
  EXPECT_EQ(copy(), before);
}

TEST(Brane4AChoices, ListsAndTheirEnds) {
  const std::vector<KVR_Variant> bytes = KVR_Brane4A::getByteValueChoices();
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes.front().toString(), "0");
  EXPECT_EQ(bytes[10].toString(), "10");
  EXPECT_EQ(bytes.back().toString(), "255");
  EXPECT_EQ(KVR_Brane4A::getCenterButtonActionChoices().size(), 5u);
  EXPECT_EQ(text(KVR_Brane4A::centerButtonActionChoice(4)), "disable button");
  EXPECT_EQ(KVR_Brane4A::centerButtonActionChoice(5), KVR_Variant(KVR_NamedVariant()));
  EXPECT_EQ(KVR_Brane4A::centerButtonActionChoice(-1), KVR_Variant(KVR_NamedVariant()));
}

// The six port bytes: inputs, 24 functions, the wheel and its version; a
// burst of questions makes one request.
TEST_F(Brane4ATest, ThePortReadsSixBytesAtMostOncePerTenMilliseconds) {
  ASSERT_NO_FATAL_FAILURE(start(0x96));
  // Inputs 0x01, functions 2 and 10 and wheel function 23 on, version 0x0203.
  rig->setPortState({0xFE, 0xFB, 0xFB, 0x7F, 0x03, 0x02});
  rig->sim->log().clear();
  uint32_t inputs = 0;
  ASSERT_TRUE(model->getInputStates(inputs)) << KVR_Object::getLastError();
  EXPECT_EQ(inputs, 0x01u);
  for (unsigned int function = 0; function < 24; ++function) {
    bool on = false;
    ASSERT_TRUE(model->getFunctionState(function, on)) << function;
    EXPECT_EQ(on, function == 2 || function == 10 || function == 23) << function;
  }
  bool present = false;
  uint32_t version = 0;
  ASSERT_TRUE(model->getIoPeripheralState(0, present, version));
  EXPECT_TRUE(present);
  EXPECT_EQ(version, 0x0203u);
  EXPECT_EQ(rig->sim->log().count(simusb::in(8, 0, 0, 6)), 1u);
  clock.advanceMilliSeconds(10);
  rig->setPortState({0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  ASSERT_TRUE(model->getIoPeripheralState(0, present, version));
  EXPECT_FALSE(present) << "no wheel function set";
  EXPECT_EQ(rig->sim->log().count(simusb::in(8, 0, 0, 6)), 2u);

  bool untouched = true;
  clearError();
  EXPECT_FALSE(model->getFunctionState(24, untouched));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_TRUE(untouched);
  EXPECT_EQ(model->getFunctionName(12), "Wheel 0");
  EXPECT_EQ(model->getIoPeripheralName(0), "Color-Wheel");
  EXPECT_EQ(model->getIoPeripheralFirmwareVersion(0), 1529u);
  clearError();
  EXPECT_FALSE(model->getIoPeripheralState(1, present, version));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(model->getPeripheralName(0), "Capsens");
  EXPECT_EQ(model->getPeripheralName(1), "");
  EXPECT_EQ(rig->sim->log().count(simusb::in(8, 0, 0, 6)), 2u);
}

// A Brane4A listed on a simulated bus: a store and a restore both make the
// device re-enumerate and leave the same object open on the new pipe.
class Brane4ABusTest : public SimUsbBusFixture {
 protected:
  void start(uint16_t firmware = 0x96) {
    rig = std::make_unique<SimBrane4ARig>(firmware, Serial, &host);
    host.plug(rig->sim);
    ASSERT_TRUE(host.waitIdle());
    makeBus();
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    model = dynamic_cast<KVR_Brane4A*>(bus->getDevice(0u));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  }
  void TearDown() override {
    model = nullptr;
    bus.reset();
    if (rig && rig->sim->isPresent()) host.unplug(rig->sim);
    SimUsbBusFixture::TearDown();
    rig.reset();
  }

  std::unique_ptr<SimBrane4ARig> rig;
  KVR_Brane4A* model = nullptr;
};

TEST_F(Brane4ABusTest, StoreAndRestoreWaitForTheReturningDevice) {
  ASSERT_NO_FATAL_FAILURE(start());
  model->setSettingValue(KVR_Brane4A::SUID_CenterButtonAction, KVR_Brane4A::centerButtonActionChoice(2));
  const std::string oldPath = model->getPath();
  ASSERT_TRUE(model->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_NE(model->getPath(), oldPath);
  EXPECT_EQ(model->getPath(), rig->sim->path());
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 1u) << "no second device was built";
  ASSERT_EQ(rig->writtenBlocks().size(), 1u);
  EXPECT_EQ(rig->block()[87], 2);
  EXPECT_EQ(model->getName().toUtf8String(), "Wall");

  ASSERT_TRUE(model->restoreDefaultSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  ASSERT_EQ(rig->writtenBlocks().size(), 2u);
  const Bytes written = rig->block();
  EXPECT_EQ((Bytes{written[0], written[1], written[2], written[3]}), simLittleEndian(Serial, 4));
  EXPECT_EQ(written[87], 0);
  EXPECT_EQ(written[94], 3);
  EXPECT_EQ(model->getName().toUtf8String(), "Brane4A") << "the copy is read back from the device";
}

// Older firmware takes the defaults as its whole 618-byte block.
TEST_F(Brane4ABusTest, OlderFirmwareRestoresTheLongDefaultBlock) {
  ASSERT_NO_FATAL_FAILURE(start(0x8F));
  ASSERT_TRUE(model->restoreDefaultSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  ASSERT_EQ(rig->writtenBlocks().size(), 1u);
  const Bytes written = rig->writtenBlocks()[0];
  ASSERT_EQ(written.size(), 618u);
  EXPECT_EQ((Bytes{written[0], written[1], written[2], written[3]}), simLittleEndian(Serial, 4));
  EXPECT_EQ(Bytes(written.begin() + 96, written.begin() + 106), (Bytes{0, 1, 0, 4, 0, 0, 0, 0x10, 0, 1}));
}

// A write the device refuses leaves no awaited entry behind: when the
// device later comes back on its own, the bus lists it again instead of
// handing it to a wait nobody runs.
TEST_F(Brane4ABusTest, AFailedWriteGivesTheAwaitedEntryBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  rig->sim->addFault(SimFault::requestOut(0x02).stall());
  clearError();
  EXPECT_FALSE(model->storeSettings(false));
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_TRUE(rig->writtenBlocks().empty());
  model = nullptr;
  host.unplug(rig->sim);
  settle();
  host.plug(rig->sim);
  settle();
  EXPECT_NE(bus->getDeviceByPath(rig->sim->path()), nullptr);
}

}  // namespace
