/*
 * Tests the KVR_Kelto8A and KVR_Kelto8C models and their bootloader classes against simulated
 * devices: settings, ports, firmware limits, updates and the bus factory. A test gets its model
 * either from list(), where a running bus finds and builds it, or from build(), which makes it on
 * a bare pipe. Both set device to the model and rig to the simulated hardware, whose log, settings
 * block and port state are compared with the model's answers. Both also call drop() first, so one
 * test can go through several devices in turn.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/facets/KVR_IoPortInterface.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8A.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8C.h"
#include "sim/models/kelto8/SimKelto8.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/DefaultPasswords.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// A model's or a bootloader's answers for the image of one channel.
template <class Firmware>
void expectImage(Firmware& firmware, KVR_FirmwareChannel channel, unsigned int version, unsigned long long date) {
  // One template serves models and bootloaders, as both have these two getters. The trace names
  // the channel when a check fails.
  SCOPED_TRACE(static_cast<int>(channel));
  EXPECT_EQ(firmware.getLibraryFirmareVersion(channel), version);
  EXPECT_EQ(firmware.getLibraryFirmareDate(channel), date);
}

constexpr uint8_t RequestRestart = 0x32;
constexpr uint8_t RequestSettings = 0x02;
constexpr uint8_t RequestSwitch = 0x01;
constexpr uint8_t RequestPorts = 0x08;

// A simulated Kelto8A or Kelto8C listed by a running bus, which built its
// model.
class Kelto8ModelsTest : public SimUsbBusFixture {
 protected:
  // drop() still needs the host, so it runs before the base fixture is torn down.
  void TearDown() override {
    drop();
    SimUsbBusFixture::TearDown();
  }

  void list(const SimKelto8Spec& spec, uint16_t firmware, uint64_t date = 0) {
    drop();
    rig = std::make_unique<SimKelto8>(spec, firmware, date);
    makeBus();
    // Cleared after the bus is made and before the plug, so the single arrival awaited below is
    // this device.
    reports.clear();
    host.plug(rig->device);
    ASSERT_TRUE(reports.waitForArrivals(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    // The bus keeps the model and device only points to it. The cast gives null if the bus built
    // some other class for this path.
    device = dynamic_cast<KVR_Kelto8*>(bus->getDeviceByPath(rig->device->path()));
    ASSERT_NE(device, nullptr);
  }
  // The model built on a pipe to the device, without a bus (which would
  // not list a device of firmware it does not drive).
  template <class Model>
  void build(const SimKelto8Spec& spec, uint16_t firmware) {
    // Leaves the fixture without a bus, so the model made below is the only one on the device.
    drop();
    rig = std::make_unique<SimKelto8>(spec, firmware);
    host.plug(rig->device);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(rig->device->path());
    ASSERT_NE(pipe, nullptr);
    own = std::make_unique<Model>(pipe, nullptr);
    // The test's own reference goes here. The model still opens through this pipe later and must
    // hold one itself.
    pipe->releaseReference();
    // The same pointer that list() sets, so the helpers below work with either kind of set-up.
    device = own.get();
  }
  void listAndOpen(const SimKelto8Spec& spec, uint16_t firmware) {
    ASSERT_NO_FATAL_FAILURE(list(spec, firmware));
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    // Removes the traffic of the open, so later counts of writes and restarts start from zero.
    log().clear();
  }
  // Can run with nothing set up. The models and the bus go before the unplug, so none of them
  // reacts to the device leaving, and the rig is freed only after the host has come to rest.
  void drop() {
    device = nullptr;
    own.reset();
    bus.reset();
    // The device may be gone already, and only a present one is unplugged.
    if (rig && rig->device->isPresent()) host.unplug(rig->device);
    EXPECT_TRUE(host.waitIdle());
    rig.reset();
  }

  // A cast to a reference throws when the model is of the other class, so a mix-up cannot go on
  // with a null pointer.
  KVR_Kelto8A& kelto8A() { return dynamic_cast<KVR_Kelto8A&>(*device); }
  KVR_Kelto8C& kelto8C() { return dynamic_cast<KVR_Kelto8C&>(*device); }
  SimUsbLog& log() { return rig->device->log(); }
  size_t restarts() { return log().count(simusb::out(RequestRestart, 0, 0)); }
  // Adds up the payload of the settings writes in the log. Each entry is matched with its own
  // wValue, so a block sent in several pieces counts in full.
  size_t settingsBytesWritten() {
    size_t written = 0;
    for (const SimUsbLogEntry& entry : log().controls()) {
      if (simusb::out(RequestSettings, entry.wValue(), 0).matches(entry)) written += entry.data.size();
    }
    return written;
  }
  // Reads from the device's block, not from the model's copy. At most 10 bytes are taken, so a
  // field filled to the end without a closing zero stays in bounds; the name at 12 ends where the
  // password at 22 begins.
  std::string deviceText(uint32_t offset) {
    const std::vector<uint8_t> block = rig->settingsBlock();
    return std::string(reinterpret_cast<const char*>(block.data() + offset),
                       strnlen(reinterpret_cast<const char*>(block.data() + offset), 10));
  }
  // Puts a word together from the model's copy, low byte first: 2A 01 00 00 gives 0x12A. The casts
  // come before the shifts because a byte would otherwise be shifted as a signed int.
  uint32_t copyWord(uint32_t offset) {
    const auto copy = device->getSettingsBlockCopy();
    return uint32_t(copy[offset]) | uint32_t(copy[offset + 1]) << 8 | uint32_t(copy[offset + 2]) << 16 |
           uint32_t(copy[offset + 3]) << 24;
  }
  // A setting the model does not answer comes back as a default KVR_Variant.
  KVR_Variant value(KVR_SettingItemChanger& changer, uint32_t id) {
    KVR_Variant read;
    changer.getSettingValue(id, read);
    return read;
  }

  std::unique_ptr<SimKelto8> rig;
  // Holds the model made by build() and is null while a bus has the model.
  std::unique_ptr<KVR_Kelto8> own;
  // Does not own the model. It points into own or into the bus, so drop() clears it before either
  // is destroyed.
  KVR_Kelto8* device = nullptr;
};

// The restore writes "KELTO8" and the build's password with the device's
// serial number, restarts the device and reads the defaults back (invert
// flag 1). The store sends the block and restarts whatever its argument
// says; a refused write restarts nothing.
TEST_F(Kelto8ModelsTest, Kelto8ARestartsAfterEveryStoreAndRestore) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(simkelto8::Kelto8A, 0x112));
  KVR_Kelto8A& model = kelto8A();
  // The flag starts out false, so the true seen after the restore can only come from the default
  // block.
  EXPECT_FALSE(value(model, KVR_Kelto8A::SUID_Invert).toBool());

  ASSERT_TRUE(model.restoreDefaultSettings(true)) << KVR_Object::getLastError() << "\n" << log().dump();
  EXPECT_EQ(restarts(), 1u);
  EXPECT_EQ(rig->settingsWord(0), simkelto8::Kelto8A.serialNumber);
  EXPECT_EQ(deviceText(12), "KELTO8");
  EXPECT_EQ(deviceText(22), testpasswords::Kelto8);
  EXPECT_EQ(rig->settingsWord(92), 1u);
  EXPECT_TRUE(value(model, KVR_Kelto8A::SUID_Invert).toBool()) << "read back";
  // The restart is over and the model open again by the time the restore returns.
  EXPECT_EQ(model.getDeviceState(), KVR_DeviceState_Open);

  for (bool noRestart : {true, false}) {
    SCOPED_TRACE(noRestart);
    log().clear();
    // The loop variable serves twice, as the new flag and as the store's argument. So each round
    // changes the block, and word 92 must read 1 and then 0.
    ASSERT_TRUE(model.setSettingValue(KVR_Kelto8A::SUID_Invert, KVR_Variant(noRestart)));
    ASSERT_TRUE(model.storeSettings(noRestart)) << KVR_Object::getLastError();
    // The whole 96-byte block goes out although a single setting was changed.
    EXPECT_EQ(settingsBytesWritten(), 96u);
    EXPECT_EQ(restarts(), 1u);
    EXPECT_EQ(rig->settingsWord(92), noRestart ? 1u : 0u);
    EXPECT_EQ(model.getDeviceState(), KVR_DeviceState_Open);
  }

  log().clear();
  // A stall refuses the settings write. The restore below is given a stall of its own, so both
  // ways of writing meet a refusal.
  rig->device->addFault(SimFault::requestOut(RequestSettings).stall());
  clearError();
  EXPECT_FALSE(model.storeSettings(true));
  EXPECT_EQ(restarts(), 0u);
  rig->device->addFault(SimFault::requestOut(RequestSettings).stall());
  EXPECT_FALSE(model.restoreDefaultSettings(true));
  EXPECT_EQ(restarts(), 0u);
}

// The Kelto8C stores and restores without a restart.
TEST_F(Kelto8ModelsTest, Kelto8CNeverRestarts) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(simkelto8::Kelto8C, 0x108));
  KVR_Kelto8C& model = kelto8C();
  ASSERT_TRUE(model.setSettingValue(KVR_Kelto8C::SUID_Invert, KVR_Variant(true)));
  // Setting a value changes only the copy at first; the device's word 92 is checked after the
  // stores.
  EXPECT_EQ(copyWord(92), 1u);
  for (bool noRestart : {true, false}) {
    ASSERT_TRUE(model.storeSettings(noRestart)) << KVR_Object::getLastError();
  }
  EXPECT_EQ(rig->settingsWord(92), 1u);
  // Turned off in the copy, so that the default of 1 can be recognised when the restore has read
  // it back.
  ASSERT_TRUE(model.setSettingValue(KVR_Kelto8C::SUID_Invert, KVR_Variant(false)));
  ASSERT_TRUE(model.restoreDefaultSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(deviceText(12), "KELTO8");
  EXPECT_TRUE(value(model, KVR_Kelto8C::SUID_Invert).toBool()) << "read back";
  // The log has not been cleared since the open, so this covers both stores and the restore.
  EXPECT_EQ(restarts(), 0u);
}

// A build without the Kelto8 default password: both models' restore fails
// with 19 naming the setting, before it writes or restarts anything.
TEST_F(Kelto8ModelsTest, WithoutTheDefaultPasswordARestoreWritesNothing) {
  struct Case {
    const SimKelto8Spec* spec;
    uint16_t firmware;
  };
  for (const Case& c : {Case{&simkelto8::Kelto8A, 0x112}, Case{&simkelto8::Kelto8C, 0x108}}) {
    SCOPED_TRACE(c.spec->productId);
    ASSERT_NO_FATAL_FAILURE(listAndOpen(*c.spec, c.firmware));
    const std::vector<uint8_t> before = rig->settingsBlock();
    // Created after the open and alive until the end of the round, so it is the restore that meets
    // the missing password.
    testpasswords::Missing missing(KVR_DefaultPasswords::Kelto8);
    clearError();
    EXPECT_FALSE(device->restoreDefaultSettings(false));
    EXPECT_TRUE(testpasswords::failedForMissing(KVR_DefaultPasswords::Kelto8));
    EXPECT_EQ(settingsBytesWritten(), 0u);
    EXPECT_EQ(restarts(), 0u);
    // The device's block must be the same byte for byte, so a partial write would be noticed too.
    EXPECT_EQ(rig->settingsBlock(), before);
    EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Open);
  }
}

// The ports of both models: eight inputs (mask 255), the inverted first byte
// of request 8. The Kelto8A names three functions, the inverted bits of the
// second byte; the Kelto8C names none and refuses a function's state with 19.
// A question within 10 ms of the last read is answered from that read.
TEST_F(Kelto8ModelsTest, PortsAreTheInvertedStateBytesReadAtMostEvery10Ms) {
  struct Case {
    const SimKelto8Spec* spec;
    uint16_t firmware;
    std::vector<std::string> names;
  } const cases[] = {{&simkelto8::Kelto8A, 0x112, {"Next", "Previous", "Dimmer"}}, {&simkelto8::Kelto8C, 0x108, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    if (c.spec == &simkelto8::Kelto8A) {
      ASSERT_NO_FATAL_FAILURE(build<KVR_Kelto8A>(*c.spec, c.firmware));
    } else {
      ASSERT_NO_FATAL_FAILURE(build<KVR_Kelto8C>(*c.spec, c.firmware));
    }
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    // Made after the open. From here on time moves only when the test advances it, which makes the
    // 10 ms limit exact.
    ManualClock clock;
    ASSERT_TRUE(device->isInterfaceSupported(KVR_InterfaceType_IoPort));
    auto* ports = dynamic_cast<KVR_IoPortInterface*>(device->getInterface(KVR_InterfaceType_IoPort));
    ASSERT_NE(ports, nullptr);
    // Inverted, 0x7E (0111 1110) becomes 0x81, inputs 0 and 7. The second byte 0xFA (1111 1010)
    // becomes 0000 0101, so functions 0 and 2 are active and function 1 is not.
    rig->setPortState({0x7E, 0xFA});
    EXPECT_EQ(ports->getInputMask(), 0xFFu);
    uint32_t states = 0;
    ASSERT_TRUE(ports->getInputStates(states)) << KVR_Object::getLastError();
    EXPECT_EQ(states, 0x81u);
    ASSERT_EQ(ports->getFunctionCount(), c.names.size());
    for (unsigned int i = 0; i < c.names.size(); ++i) EXPECT_EQ(ports->getFunctionName(i), c.names[i]);
    // One past the last function gives an empty name. For the Kelto8C that is index 0 already.
    EXPECT_EQ(ports->getFunctionName(unsigned(c.names.size())), "");
    // Starts as true, so the refusal on the Kelto8C can be seen to leave it alone.
    bool active = true;
    if (c.names.empty()) {
      clearError();
      EXPECT_FALSE(ports->getFunctionState(0, active));
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
      EXPECT_TRUE(active) << "left as it was";
    } else {
      ASSERT_TRUE(ports->getFunctionState(2, active)) << KVR_Object::getLastError();
      EXPECT_TRUE(active);
      ASSERT_TRUE(ports->getFunctionState(1, active));
      EXPECT_FALSE(active);
    }

    log().clear();
    const SimUsbMatch portRead = simusb::in(RequestPorts, 0, 0, 2);
    // After 10 ms the first read is too old, so the next question reads 0x00 and answers 0xFF. At
    // 9 ms the new port state is not seen yet and the read count stays at 1. One more millisecond
    // makes 10, and the second read gives 0.
    clock.advanceMilliSeconds(10);
    rig->setPortState({0x00, 0xFF});
    ASSERT_TRUE(ports->getInputStates(states));
    EXPECT_EQ(states, 0xFFu);
    clock.advanceMilliSeconds(9);
    rig->setPortState({0xFF, 0xFF});
    ASSERT_TRUE(ports->getInputStates(states));
    EXPECT_EQ(states, 0xFFu) << "the read of 9 ms ago";
    EXPECT_EQ(log().count(portRead), 1u);
    clock.advanceMilliSeconds(1);
    ASSERT_TRUE(ports->getInputStates(states));
    EXPECT_EQ(states, 0u);
    EXPECT_EQ(log().count(portRead), 2u);
  }
}

// Compatibility by the driven range: the Kelto8A from 0x109 to 0x112, the
// Kelto8C 0x108 only. Too old: 36 and the upgrade state; too recent: the
// downgrade state.
TEST_F(Kelto8ModelsTest, FirmwareCompatibilityFollowsTheDrivenRange) {
  struct Case {
    const SimKelto8Spec* spec;
    uint16_t firmware;
    KVR_DeviceState state;
    KVR_ErrorCode error;
  } const cases[] = {
      {&simkelto8::Kelto8A, 0x10A, KVR_DeviceState_Open, KVR_Error_NoError},
      {&simkelto8::Kelto8A, 0x108, KVR_DeviceState_NeedFirmwareUpgrade, KVR_Error_FirmwareTooOld},
      {&simkelto8::Kelto8A, 0x113, KVR_DeviceState_NeedFirmwareDowngrade, KVR_Error_SoftwareTooOld},
      {&simkelto8::Kelto8C, 0x107, KVR_DeviceState_NeedFirmwareUpgrade, KVR_Error_FirmwareTooOld},
      {&simkelto8::Kelto8C, 0x108, KVR_DeviceState_Open, KVR_Error_NoError},
      {&simkelto8::Kelto8C, 0x109, KVR_DeviceState_NeedFirmwareDowngrade, KVR_Error_SoftwareTooOld},
  };
  // The cases sit just outside each range: 0x108 and 0x113 for the Kelto8A, 0x107 and 0x109 for
  // the Kelto8C, whose range is a single version.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.spec->productId << " " << c.firmware);
    // The model is built on a pipe, since most of these versions would keep a bus from listing the
    // device at all.
    if (c.spec == &simkelto8::Kelto8A) {
      ASSERT_NO_FATAL_FAILURE(build<KVR_Kelto8A>(*c.spec, c.firmware));
    } else {
      ASSERT_NO_FATAL_FAILURE(build<KVR_Kelto8C>(*c.spec, c.firmware));
    }
    // An error left by the previous round must not pass for this one's. The code is compared only
    // where the open is meant to fail.
    clearError();
    EXPECT_EQ(device->open(true), c.error == KVR_Error_NoError);
    if (c.error != KVR_Error_NoError) {
      EXPECT_EQ(KVR_Object::getLastError(), c.error);
    }
    EXPECT_EQ(device->getDeviceState(), c.state);
  }
}

// The start scene is stored as its position in the choices minus one;
// anything that does not name a choice reads as "Last scene played".
TEST_F(Kelto8ModelsTest, Kelto8AStartSceneIsThePositionMinusOne) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(simkelto8::Kelto8A, 0x112));
  KVR_Kelto8A& model = kelto8A();
  // The qualified name calls that base's own version and bypasses virtual dispatch.
  const std::vector<KVR_Variant> choices = model.KVR_ZelVarlowNxpDevice::getStartSceneChoices();
  ASSERT_EQ(choices.size(), 100u) << "Last scene played, then the 99 scenes";
  EXPECT_TRUE(choices[0] == KVR_Variant(KVR_WString(u"Last scene played")));
  // stored is the position minus one as an unsigned word: choice 0 gives 0xFFFFFFFF, choice 1
  // gives 0 and choice 99 gives 98. A name that is not in the list is stored as 0xFFFFFFFE, which
  // differs from choice 0 but reads back as choice 0 as well.
  struct Case {
    KVR_Variant set;
    uint32_t stored;
    size_t read;
  } const cases[] = {{choices[0], 0xFFFFFFFF, 0},
                     {choices[1], 0, 1},
                     {choices[99], 98, 99},
                     {KVR_Variant("no such scene"), 0xFFFFFFFE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(model.setSettingValue(KVR_Kelto8A::SUID_StartScene, c.set));
    EXPECT_EQ(copyWord(88), c.stored);
    EXPECT_TRUE(value(model, KVR_Kelto8A::SUID_StartScene) == choices[c.read]);
    // Setting a value touches only the copy, so it stays out of step with the device until a
    // store.
    EXPECT_FALSE(model.areSettingsSynchronized(false));
  }
  // A start scene past the stored show's scenes.
  const auto copy = device->getSettingsBlockCopy();
  std::vector<unsigned char> block(copy.begin(), copy.end());
  // Writes 150 as a little-endian word at 88. That would be position 151 in a list of 100 choices,
  // so it has to read as choice 0.
  block[88] = 150;
  block[89] = block[90] = block[91] = 0;
  ASSERT_TRUE(device->importSettingsBlock(block));
  EXPECT_TRUE(value(model, KVR_Kelto8A::SUID_StartScene) == choices[0]);
}

// The items of each model, in order, and the clock fields they reach.
TEST_F(Kelto8ModelsTest, SettingItemsAndTheClockFields) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(simkelto8::Kelto8A, 0x112));
  KVR_Kelto8A& model = kelto8A();
  // The items have to exist before they are counted or looked up.
  model.ensureSettingItems();
  const std::vector<std::string> names = {"Name",           "Longitude",         "Latitude",
                                          "Time Zone",      "Simple Summer DST", "Simple Winter DST",
                                          "Starting Scene", "Invert DMX1/DMX2"};
  // With the count equal and every name found, the model can have no item beyond these eight.
  ASSERT_EQ(model.getSettingsCount(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_NE(model.getSettingItemByName(names[i]), nullptr) << names[i];
  KVR_SettingItem* invert = model.getSettingItemByUID(KVR_Kelto8A::SUID_Invert);
  ASSERT_NE(invert, nullptr);
  EXPECT_EQ(invert->getCategoryName(), "Patch");
  EXPECT_FALSE(invert->getHint().empty());

  ASSERT_TRUE(model.setSettingValue(SUID_TimeZone, KVR_Variant(-300)));
  ASSERT_TRUE(model.setSettingValue(SUID_SimpleWinterDST, KVR_Variant(KVR_DayMonth{27, 10})));
  ASSERT_TRUE(model.setSettingValue(SUID_Longitude, KVR_Variant(2.35)));
  // A negative offset is kept in two's complement: -300 is stored as 0xFFFFFED4 and must come back
  // as -300.
  EXPECT_EQ(copyWord(64), uint32_t(-300));
  const auto copy = device->getSettingsBlockCopy();
  // The date takes two bytes, day first: 27 October is 27 at byte 34 and 10 at byte 35.
  EXPECT_EQ(copy[34], 27);
  EXPECT_EQ(copy[35], 10);
  // An exact comparison, so the longitude has to survive at full double precision; a float would
  // come back as about 2.3499999.
  EXPECT_EQ(value(model, SUID_Longitude).toDouble(), 2.35);
  EXPECT_EQ(value(model, SUID_TimeZone).toInt(), -300);
  ASSERT_TRUE(model.setSettingValue(SUID_Name, KVR_Variant("STAGE")));
  EXPECT_EQ(value(model, SUID_Name).toString(), "STAGE");

  // Listing the next device drops the Kelto8A, so the reference model must not be used from here
  // on.
  ASSERT_NO_FATAL_FAILURE(listAndOpen(simkelto8::Kelto8C, 0x108));
  kelto8C().ensureSettingItems();
  EXPECT_EQ(kelto8C().getSettingsCount(), 2u);
  EXPECT_NE(kelto8C().getSettingItemByName("Invert DMX1/DMX2"), nullptr);
  // The 7 is a mark: a model without this setting must leave the caller's value alone.
  KVR_Variant untouched(7);
  kelto8C().getSettingValue(SUID_TimeZone, untouched);
  EXPECT_EQ(untouched.toInt(), 7) << "no clock on the Kelto8C";
}

// The Kelto8A's own facets exist while it is Open; its clock takes weekday
// rules from 0x110, filling erases a show from 0x109.
TEST_F(Kelto8ModelsTest, Kelto8AFacetsClockLevelAndEraseRule) {
  // Each limit is met from both sides: 0x108 and 0x109 for the filling, 0x10F and 0x110 for the
  // rule level.
  struct Case {
    uint16_t firmware;
    int ruleLevel;
    bool filling;
  } const cases[] = {{0x108, 1, false}, {0x109, 1, true}, {0x10F, 1, true}, {0x110, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    // Built but never opened, so 0x108 can take part although the Kelto8A would refuse to open
    // with it.
    ASSERT_NO_FATAL_FAILURE(build<KVR_Kelto8A>(simkelto8::Kelto8A, c.firmware));
    EXPECT_EQ(kelto8A().getDstRuleLevel(), c.ruleLevel);
    EXPECT_EQ(kelto8A().isShowErasedByFilling(), c.filling);
  }
  ASSERT_NO_FATAL_FAILURE(list(simkelto8::Kelto8A, 0x112));
  for (KVR_InterfaceType type : {KVR_InterfaceType_DmxComputedStandAlone, KVR_InterfaceType_Rtc}) {
    // A closed model already hands out the object but does not report the facet as supported, so
    // callers have to ask for support first.
    EXPECT_FALSE(device->isInterfaceSupported(type));
    EXPECT_NE(device->getInterface(type), nullptr);
  }
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(device->isInterfaceSupported(KVR_InterfaceType_DmxComputedStandAlone));
  EXPECT_TRUE(device->isInterfaceSupported(KVR_InterfaceType_Rtc));

  ASSERT_NO_FATAL_FAILURE(listAndOpen(simkelto8::Kelto8C, 0x108));
  EXPECT_FALSE(device->isInterfaceSupported(KVR_InterfaceType_DmxComputedStandAlone));
  EXPECT_FALSE(device->isInterfaceSupported(KVR_InterfaceType_Rtc));
}

// Two universes of 512 channels, no RDM; a third index is refused. The
// firmware tables answer per channel and refuse a fourth.
TEST_F(Kelto8ModelsTest, UniversesAndFirmwareTables) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(simkelto8::Kelto8A, 0x112));
  KVR_DmxUniverse* second = device->getDmxUniverse(1);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm));
  EXPECT_TRUE(second->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
  clearError();
  // Calls the creation hook directly with one index past the last universe.
  EXPECT_EQ(kelto8A().pCreateDmxUniverse(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);

  // No pipe is needed for the table answers asked of the bootloaders.
  KVR_Kelto8A_BL bootloaderA(nullptr, nullptr);
  KVR_Kelto8C_BL bootloaderC(nullptr, nullptr);
  expectImage(kelto8A(), KVR_FirmwareChannel_Stable, 0x112, 1557848936);
  // The beta image is older than the stable one, 0x110 against 0x112, so a channel's name says
  // nothing about the order of versions.
  expectImage(kelto8A(), KVR_FirmwareChannel_Beta, 0x110, 1476178517);
  expectImage(bootloaderA, KVR_FirmwareChannel_Testing, 0x112, 1557848936);
  expectImage(bootloaderC, KVR_FirmwareChannel_Beta, 0x108, 1392031045);
  EXPECT_EQ(kelto8A().getFirmwareImageSize(KVR_FirmwareChannel_Beta), 29908u);
  EXPECT_EQ(bootloaderC.getFirmwareImageSize(KVR_FirmwareChannel_Stable), 14868u);
  EXPECT_EQ(bootloaderA.getDeviceTypeId(), 17u);
  EXPECT_EQ(bootloaderC.getDeviceTypeId(), 19u);
  EXPECT_EQ(bootloaderA.getBootloaderModelNumber(), 0);
  clearError();
  EXPECT_EQ(kelto8A().getLibraryFirmareVersion(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  // Cleared again, so the second check cannot pass on the error left by the first.
  clearError();
  EXPECT_EQ(bootloaderC.getLibraryFirmareDate(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
}

// An update of the Kelto8C: the switch (0x01), the bus builds the
// bootloader class for 0x430, which takes the channel's 128-byte key block
// and then the image; the device comes back as 0x431 to the same object,
// open. Without the image's bytes nothing is switched.
TEST_F(Kelto8ModelsTest, Kelto8CUpdatesThroughItsBootloader) {
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_NO_FATAL_FAILURE(listAndOpen(simkelto8::Kelto8C, 0x108));
  // No image bytes are registered at this point, so the update must stop before the switch request
  // and leave the device running.
  clearError();
  EXPECT_FALSE(device->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FileNotFound);
  EXPECT_EQ(log().count(simusb::out(RequestSwitch, 0, 0)), 0u);

  // 14868 is the image size the bootloader class reports for the stable channel, so the generated
  // bytes have the length the tables announce.
  const std::vector<uint8_t> image = simGeneratedBytes(14868, 5);
  const std::vector<uint8_t> block = simGeneratedBytes(128, 9);
  ASSERT_TRUE(registry.registerImageBytes(KVR_Kelto8C_Firmware::HolderName, KVR_FirmwareChannel_Stable, image, block))
      << KVR_Object::getLastError();
  // Kept because the device comes back under a different path.
  const std::string oldPath = device->getPath();
  // The result is held until the image has been unregistered. An assertion right here would leave
  // the test on failure, with the bytes still in the shared registry for later tests.
  const bool updated = device->updateFirmware(KVR_FirmwareChannel_Stable);
  registry.unregisterImageBytes(KVR_Kelto8C_Firmware::HolderName, KVR_FirmwareChannel_Stable);
  ASSERT_TRUE(updated) << KVR_Object::getLastError() << "\n" << log().dump();
  // Exactly one key block has arrived, and it is the registered one.
  EXPECT_EQ(rig->bootloader->keyBlocks, std::vector<std::vector<uint8_t>>{block});
  EXPECT_EQ(rig->bootloader->flashed(uint32_t(image.size())), image);
  EXPECT_FALSE(rig->device->isInBootloader());
  EXPECT_EQ(rig->device->productId(), KVR_Kelto8C::ProductId);
  EXPECT_NE(device->getPath(), oldPath);
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Open);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(bus->getDeviceCount(), 1u) << "no second device was built";
  // The bus finds the same object under the new path, so pointers held by callers stay valid
  // across an update.
  EXPECT_EQ(bus->getDeviceByPath(rig->device->path()), device);
}

}  // namespace

namespace {

// The bus factory builds each model and each bootloader by its product id.
TEST_F(Kelto8ModelsTest, TheBusBuildsEachClassByProductId) {
  // A separate bus, used only for its factory. No rig is set up, so drop() has no device to unplug
  // at the end.
  SimUsbBus factory(host);
  struct Case {
    uint16_t productId;
    KVR_DeviceTypeId typeId;
  } const cases[] = {{KVR_Kelto8A::ProductId, KVR_Kelto8A::TypeId},
                     {KVR_Kelto8A_BL::ProductId, KVR_Kelto8A_BL::TypeId},
                     {KVR_Kelto8C::ProductId, KVR_Kelto8C::TypeId},
                     {KVR_Kelto8C_BL::ProductId, KVR_Kelto8C_BL::TypeId}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productId);
    auto sim = std::make_shared<SimUsbDevice>(0x6244, c.productId, 0x108, "Kelto8", "00003D0F4");
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    std::unique_ptr<KVR_Device> built(factory.factoryUsbDevice(pipe));
    // Comes before the null check, so the reference is given up whether or not the factory built
    // anything.
    pipe->releaseReference();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getDeviceTypeId(), c.typeId);
    // The bootloaders have even product ids and the models odd ones, as 0x430 and 0x431 for the
    // Kelto8C.
    const bool bootloader = (c.productId & 1) == 0;
    // Both casts are checked for each object, so a model must not pass as a bootloader nor a
    // bootloader as a model.
    EXPECT_EQ(dynamic_cast<KVR_ZelUsbCipherBootloaderDevice<0>*>(built.get()) != nullptr, bootloader);
    EXPECT_EQ(dynamic_cast<KVR_Kelto8*>(built.get()) != nullptr, !bootloader);
    // Destroyed before the unplug, so no object is left on a device that is gone when the next
    // round starts.
    built.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
  }
}

}  // namespace
