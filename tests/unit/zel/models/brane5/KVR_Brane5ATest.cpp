#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_DayMonth.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/brane5/KVR_Brane5A.h"
#include "sim/models/brane5/SimFamilyBrane5A.h"
#include "sim/usb/SimUsbLog.h"
#include "sim/usb/capabilities/SimShowMemory.h"
#include "support/TestErrors.h"
#include "support/families/Brane5AMemory.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using block = KVR_FamilyBlock;

constexpr uint32_t Serial = 600123;

struct Brane5AFixture : ::testing::Test {
  void SetUp() override {
    block::putU32(device.deviceBlock.data(), 4, 0x11111111);
    block::putU32(device.deviceBlock.data(), 8, 0x22222222);
    std::memcpy(device.deviceBlock.data() + KVR_ZelDevice::NameOffset, "Hall", 4);
    ASSERT_TRUE(device.reloadSettings()) << KVR_Object::getLastError();
    ASSERT_TRUE(device.areSettingsSynchronized(false));
  }
  KVR_Variant get(uint32_t id) {
    KVR_Variant value;
    device.getSettingValue(id, value);
    return value;
  }
  static std::string choiceName(const KVR_Variant& value) {
    return value.to_KVR_StringVariant().getName().toUtf8String();
  }
  uint8_t* bytes() { return device.m_settingsBlock.data(); }

  MemoryBrane5A device{Serial};
};

using Brane5ATest = Brane5AFixture;

TEST_F(Brane5ATest, TheDefaultsKeepTheDeviceIdentityAndRestartOnlyWhenAsked) {
  ASSERT_TRUE(device.restoreDefaultSettings(true));
  ASSERT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.restarts.load(), 0);
  const std::vector<uint8_t>& sent = device.blockWrites[0];
  ASSERT_EQ(sent.size(), KVR_Brane5A::BlockSize);
  std::vector<uint8_t> expected(KVR_Brane5A::BlockSize, 0);
  block::putU32(expected.data(), 0, Serial);
  block::putU32(expected.data(), 4, 0x11111111);
  block::putU32(expected.data(), 8, 0x22222222);
  std::memcpy(expected.data() + 12, "Brane5A", 7);
  const uint8_t dates[] = {31, 3, 27, 10};
  std::memcpy(expected.data() + 32, dates, 4);
  const uint8_t timing[] = {100, 0, 18, 0, 2, 0, 1, 0};
  for (int universe = 0; universe < 3; ++universe) std::memcpy(expected.data() + 36 + 8 * universe, timing, 8);
  const uint8_t field60[] = {0x35, 0x21, 0x01, 0x35, 0xD4, 0xFE, 0xFF, 0xFF};
  std::memcpy(expected.data() + 60, field60, 8);
  block::putDouble(expected.data(), 72, 40.75);
  block::putDouble(expected.data(), 80, -73.95);
  expected[90] = 2;
  expected[94] = 52;
  expected[96] = 3;
  expected[98] = 1;
  expected[100] = 1;
  expected[133] = 3;
  expected[134] = 1;
  expected[201] = 0x7E;
  expected[202] = 0x09;
  expected[207] = 1;
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(device.getName().toUtf8String(), "Brane5A");
  EXPECT_EQ(choiceName(get(KVR_Brane5A::SUID_CenterButtonAction)), "reset color");
  EXPECT_EQ(get(KVR_Brane5A::SUID_SceneParameterMode).toInt(), 2);
  EXPECT_EQ(get(KVR_Brane5A::SUID_SceneLedLightLevel).toString(), "52");

  // With a restart the block is read back from the restarted device.
  const int reads = device.blockReads.load();
  device.setSettingValue(KVR_Brane5A::SUID_CenterButtonAction, KVR_Variant(3));
  ASSERT_TRUE(device.restoreDefaultSettings(false));
  EXPECT_EQ(device.blockWrites.size(), 2u);
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_EQ(device.blockReads.load(), reads + 1);
  EXPECT_EQ(get(KVR_Brane5A::SUID_CenterButtonAction).toInt(), 0);
  EXPECT_EQ(device.showWrites, 0);
}

TEST_F(Brane5ATest, TheSceneLedLevelIsTheIndexOfItsText) {
  ASSERT_TRUE(device.setSettingValue(KVR_Brane5A::SUID_SceneLedLightLevel, KVR_Variant(std::string("52"))));
  EXPECT_EQ(bytes()[94], 0x34);
  EXPECT_EQ(bytes()[95], 0x00);
  EXPECT_EQ(get(KVR_Brane5A::SUID_SceneLedLightLevel).toString(), "52");
  device.setSettingValue(KVR_Brane5A::SUID_SceneLedLightLevel, KVR_Variant(std::string("255")));
  EXPECT_EQ(block::getU16(bytes(), 94), 255);

  device.setSettingValue(KVR_Brane5A::SUID_SceneLedLightLevel, KVR_Variant(std::string("300")));
  EXPECT_EQ(bytes()[94], 0xFF);
  EXPECT_EQ(bytes()[95], 0xFF);
  clearError();
  const KVR_Variant level = get(KVR_Brane5A::SUID_SceneLedLightLevel);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(level.getInternalType(), KVR_Variant::StringType);
  EXPECT_EQ(level.toString(), "");
}

TEST_F(Brane5ATest, EachLedFlagKeepsTheOtherBit) {
  struct Step {
    uint32_t id;
    bool on;
    uint8_t byte96;
  };
  const Step steps[] = {
      {KVR_Brane5A::SUID_RgbLedLive, false, 2},
      {KVR_Brane5A::SUID_RgbLedStandAlone, false, 0},
      {KVR_Brane5A::SUID_RgbLedStandAlone, true, 2},
      {KVR_Brane5A::SUID_RgbLedLive, true, 3},
  };
  bytes()[96] = 3;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id);
    device.setSettingValue(s.id, KVR_Variant(s.on));
    EXPECT_EQ(bytes()[96], s.byte96);
    EXPECT_EQ(get(s.id).toBool(), s.on);
  }
}

TEST_F(Brane5ATest, ChoicesReadFromTheirBytesAndUnknownBytesGiveAnEmptyChoice) {
  struct Case {
    uint32_t id;
    uint32_t offset;
    uint8_t byte;
    const char* name;
  };
  const Case cases[] = {
      {KVR_Brane5A::SUID_CenterButtonAction, 89, 4, "disable button"},
      {KVR_Brane5A::SUID_CenterButtonAction, 89, 5, ""},
      {KVR_Brane5A::SUID_SceneParameterMode, 90, 1, "Specific values for each scene"},
      {KVR_Brane5A::SUID_SceneParameterMode, 90, 7, ""},
      {KVR_Brane5A::SUID_White, 97, 1, "Optimize Lumen Output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " byte " + std::to_string(c.byte));
    bytes()[c.offset] = c.byte;
    const KVR_Variant value = get(c.id);
    ASSERT_EQ(value.getInternalType(), KVR_Variant::NamedVariantType);
    EXPECT_EQ(choiceName(value), c.name);
    if (*c.name) {
      EXPECT_EQ(value.toInt(), c.byte);
    } else {
      EXPECT_FALSE(value.to_KVR_StringVariant().isValid());
    }
    bytes()[c.offset] = 0;
    device.setSettingValue(c.id, KVR_Variant(c.byte + 256));
    EXPECT_EQ(bytes()[c.offset], c.byte) << "the low byte is stored";
  }
  for (uint32_t id : {KVR_Brane5A::SUID_ResetColor, KVR_Brane5A::SUID_ResetDimmer, KVR_Brane5A::SUID_ResetSaturation}) {
    SCOPED_TRACE(id);
    const uint32_t offset = 91 + (id - KVR_Brane5A::SUID_ResetColor);
    device.setSettingValue(id, KVR_Variant(true));
    EXPECT_EQ(bytes()[offset], 1);
    bytes()[offset] = 9;
    EXPECT_TRUE(get(id).toBool());
    device.setSettingValue(id, KVR_Variant(false));
    EXPECT_EQ(bytes()[offset], 0);
  }
}

TEST_F(Brane5ATest, IdsTheFamilyDoesNotKeepChangeNoByteButMarkAChange) {
  const std::array<uint8_t, KVR_Brane5A::BlockSize> before = device.m_settingsBlock;
  for (uint32_t id : {1u, 11u, 13u, 17u, 19u, 21u, 24u, 27u, 36u}) {
    SCOPED_TRACE(id);
    KVR_Variant untouched(77);
    device.getSettingValue(id, untouched);
    EXPECT_EQ(untouched.toInt(), 77);
    device.pSetSettingsSynchronized(true);
    EXPECT_TRUE(device.setSettingValue(id, KVR_Variant(1)));
    EXPECT_FALSE(device.areSettingsSynchronized(false));
  }
  EXPECT_EQ(device.m_settingsBlock, before);
  EXPECT_EQ(device.getPassword(), "");
  // The next store writes the block.
  ASSERT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.blockWrites.size(), 1u);
}

TEST_F(Brane5ATest, ClockFieldsSitAtTheModelsOffsets) {
  for (int zone : {-720, 720}) {
    device.setSettingValue(SUID_TimeZone, KVR_Variant(zone));
    EXPECT_EQ(static_cast<int32_t>(block::getU32(bytes(), 64)), zone);
    EXPECT_EQ(get(SUID_TimeZone).toInt(), zone);
  }
  KVR_DayMonth summer;
  summer.day = 31;
  summer.month = 3;
  device.setSettingValue(SUID_SimpleSummerDST, KVR_Variant(summer));
  EXPECT_EQ(bytes()[32], 31);
  EXPECT_EQ(bytes()[33], 3);
  device.setSettingValue(SUID_Longitude, KVR_Variant(-73.95));
  EXPECT_DOUBLE_EQ(block::getDouble(bytes(), 80), -73.95);

  bytes()[133] = 3;
  const std::string name32(32, 'p');
  device.setSettingValue(SUID_Ntp, KVR_Variant(name32 + "more"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes()) + 101, 32), name32);
  EXPECT_EQ(bytes()[133], 3) << "the field ends at 133";
  EXPECT_EQ(get(SUID_Ntp).toString(), name32);
  device.setSettingValue(SUID_NtpEnable, KVR_Variant(false));
  EXPECT_EQ(bytes()[100], 0);
}

TEST_F(Brane5ATest, StoreWritesOnlyAChangedBlockOfThisDevice) {
  EXPECT_TRUE(device.storeSettings(true));
  EXPECT_TRUE(device.blockWrites.empty());

  device.setSettingValue(KVR_Brane5A::SUID_CenterButtonAction, KVR_Variant(2));
  ASSERT_TRUE(device.storeSettings(false));
  ASSERT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.blockWrites[0][89], 2);
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.showWrites, 0) << "an erased show memory is left alone";

  // A block of another device is refused and nothing is written.
  std::array<uint8_t, KVR_Brane5A::BlockSize> other = device.m_settingsBlock;
  block::putU32(other.data(), 0, Serial + 1);
  clearError();
  EXPECT_FALSE(device.KVR_ZelDevice::writeSettingsBlock<KVR_Brane5A::BlockSize>(other));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
  EXPECT_EQ(device.blockWrites.size(), 1u);

  std::vector<unsigned char> shorter(KVR_Brane5A::BlockSize - 1, 0);
  EXPECT_FALSE(device.applyConfigurationBlock(shorter));
}

TEST_F(Brane5ATest, TheHeldStartSceneReachesTheStoredShowBeforeTheBlock) {
  ASSERT_TRUE(device.writeEmptyShow()) << KVR_Object::getLastError();
  ASSERT_EQ(device.getShowVersionIntoDevice(), 0x103u);
  const uint16_t stored = block::getU16(device.showMemory.data(), 8);
  const int writes = device.showWrites;

  // A scene nobody asked for yet is read from the show, not overwritten.
  device.setSettingValue(KVR_Brane5A::SUID_CenterButtonAction, KVR_Variant(1));
  ASSERT_TRUE(device.storeSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(device.showWrites, writes);
  EXPECT_EQ(block::getU16(device.showMemory.data(), 8), stored);

  const uint16_t chosen = static_cast<uint16_t>(stored == 0xFFFE ? 0xFFFF : 0xFFFE);
  device.setSettingValue(SUID_StartingScene, KVR_Variant(static_cast<int>(0x10000 + chosen)));
  ASSERT_TRUE(device.storeSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(device.showWrites, writes + 1);
  EXPECT_EQ(block::getU16(device.showMemory.data(), 8), chosen);
  EXPECT_EQ(device.blockWrites.size(), 2u);

  // A show that cannot be read ends the store before the block.
  device.showMemory[0] = 0x42;
  device.setSettingValue(KVR_Brane5A::SUID_CenterButtonAction, KVR_Variant(0));
  EXPECT_FALSE(device.storeSettings(true));
  EXPECT_EQ(device.blockWrites.size(), 2u);
}

TEST_F(Brane5ATest, UniverseTimingsFillTheirRecordOnly) {
  const unsigned short timings[4] = {0x0102, 0x0304, 0x0506, 0x0708};
  device.pSetSettingsSynchronized(true);
  ASSERT_TRUE(device.setUniverseTimings(2, timings));
  EXPECT_FALSE(device.areSettingsSynchronized(false));
  const uint8_t expected[] = {2, 1, 4, 3, 6, 5, 8, 7};
  EXPECT_EQ(std::memcmp(bytes() + 52, expected, 8), 0);
  const std::array<uint8_t, KVR_Brane5A::BlockSize> before = device.m_settingsBlock;
  clearError();
  EXPECT_FALSE(device.setUniverseTimings(3, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(device.m_settingsBlock, before);
}

TEST_F(Brane5ATest, KeysPeripheralsAndStateNames) {
  const std::map<std::string, uint32_t>& keys = device.getStateKeyIndexMap();
  EXPECT_EQ(keys.size(), 13u);
  EXPECT_EQ(keys.at("On/Off"), 0u);
  EXPECT_EQ(keys.at("Dim +"), 11u);
  EXPECT_EQ(keys.at("Slider"), 12u);
  EXPECT_EQ(&device.getStateKeyIndexMap(), &keys);
  EXPECT_STREQ(KVR_Brane5A::StateValueNames[8], "Led RGBColor");

  EXPECT_EQ(device.getPeripheralFirmwareCount(), 2u);
  EXPECT_EQ(device.getPeripheralName(0), "ESP82xx");
  EXPECT_EQ(device.getPeripheralName(1), "Capsens");
  clearError();
  EXPECT_EQ(device.getPeripheralName(2), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
}

TEST_F(Brane5ATest, TheTreeListsTheModelsItemsInOrder) {
  ASSERT_TRUE(device.writeEmptyShow());
  const uint32_t count = device.getSettingsCount();
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < count; ++i) ids.push_back(device.getSettingItem(i)->getID());
  const std::vector<uint32_t> expected = {0, 9, 28, 29, 30, 31, 32, 33, 34, 35, 10, 4, 3, 2, 5, 6, 7, 8};
  EXPECT_EQ(ids, expected);

  KVR_SettingItem* level = device.getSettingItemByUID(KVR_Brane5A::SUID_SceneLedLightLevel);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->getName(), "Scene LED Light Level");
  EXPECT_EQ(level->getCategoryName(), "LED indicators");
  const std::list<KVR_Variant>& levels = level->getAllowedValues();
  ASSERT_EQ(levels.size(), 256u);
  EXPECT_EQ(levels.front().toString(), "0");
  EXPECT_EQ(levels.back().toString(), "255");
  // The item works through the family.
  level->setValue(KVR_Variant(std::string("7")), false);
  EXPECT_EQ(block::getU16(bytes(), 94), 7);

  KVR_SettingItem* center = device.getSettingItemByUID(KVR_Brane5A::SUID_CenterButtonAction);
  ASSERT_NE(center, nullptr);
  EXPECT_EQ(center->getName(), "Center Button Management");
  ASSERT_EQ(center->getAllowedValues().size(), 5u);
  EXPECT_EQ(choiceName(center->getAllowedValues().back()), "disable button");
  KVR_SettingItem* mode = device.getSettingItemByUID(KVR_Brane5A::SUID_SceneParameterMode);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->getCategoryName(), "Parameters");
  EXPECT_EQ(choiceName(mode->getAllowedValues().back()), "Reset to default values after selecting a new scene");
  KVR_SettingItem* live = device.getSettingItemByUID(KVR_Brane5A::SUID_RgbLedLive);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->getName(), "RGB LED Enable (Live Ch.1-3)");
  KVR_SettingItem* white = device.getSettingItemByUID(KVR_Brane5A::SUID_White);
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(white->getCategoryName(), "RGBW");
  EXPECT_EQ(white->getAllowedValues().size(), 2u);
}

// The LAN and remote items follow the clock items while the device offers
// its Internet facet, and only then.
TEST(Brane5AInternetTest, TheInternetItemsFollowTheClockWhenOffered) {
  for (bool offered : {false, true}) {
    SCOPED_TRACE(offered ? "offered" : "not offered");
    MemoryBrane5AInternet device(Serial);
    device.internetSupported = offered;
    ASSERT_TRUE(device.reloadSettings());
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < device.getSettingsCount(); ++i) ids.push_back(device.getSettingItem(i)->getID());
    std::vector<uint32_t> expected = {0, 9, 28, 29, 30, 31, 32, 33, 34, 35, 10, 4, 3, 2, 5, 6, 7, 8};
    if (offered) expected.insert(expected.end(), {18, 17, 20, 19, 21});
    EXPECT_EQ(ids, expected);
  }
}

// The LAN and remote items live at this family's offsets, and a block handed
// to another library instance carries neither password.
TEST(Brane5AInternetTest, RemoteItemsAtTheFamilysOffsetsAndNoPasswordHandedOver) {
  MemoryBrane5AInternet device(Serial);
  device.internetSupported = true;
  ASSERT_TRUE(device.reloadSettings());
  const KVR_FamilyNetworkSettings::Layout& at = KVR_FamilyNetworkSettings::Brane5ALayout;
  device.setSettingValue(SUID_Port, KVR_Variant(2431u));
  device.setSettingValue(SUID_RemotePassword, KVR_Variant(KVR_WString("secret")));
  EXPECT_EQ(block::getU16(device.m_settingsBlock.data(), at.remotePort), 2431);
  EXPECT_EQ(device.m_settingsBlock[at.remotePasswordLength], 6);
  EXPECT_EQ(block::getText(device.m_settingsBlock.data(), at.remotePassword, 6), "secret");
  KVR_Variant port;
  device.getSettingValue(SUID_Port, port);
  EXPECT_EQ(port.toInt(), 2431);
  ASSERT_TRUE(device.storeSettings(true));
  std::vector<unsigned char> handedOver;
  ASSERT_TRUE(device.readSettingsBlockForHandOver(handedOver));
  EXPECT_EQ(block::getU16(handedOver.data(), at.remotePort), 2431);
  EXPECT_EQ(handedOver[at.remotePasswordLength], 0);
  EXPECT_EQ(std::count(handedOver.begin() + at.softwarePassword, handedOver.begin() + at.remotePassword + 32, 0), 64);
}

}  // namespace

namespace {

// The USB variant listed on a simulated bus and open, its block and show
// memory in the simulator.
class Brane5AUsbTest : public SimUsbBusFixture {
 protected:
  void SetUp() override {
    SimUsbBusFixture::SetUp();
    sim = makeDevice(SimBrane5AUsb::ProductId, 0x210, "0927C1");  // serial 600001
    sim->withFirmware([&](SimFirmware& firmware) {
      memory = SimShowMemory::install(firmware, MemoryBrane5A::ShowMemoryBytes);
      firmware.settingsBlock[KVR_Brane5A::CenterButtonOffset] = 4;
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    makeBus();
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    model = dynamic_cast<SimBrane5AUsb*>(bus->getDevice(0u));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
  }
  void TearDown() override {
    model = nullptr;
    SimUsbBusFixture::TearDown();
  }
  std::vector<uint8_t> simBlock() {
    std::vector<uint8_t> copy;
    sim->withFirmware([&](SimFirmware& firmware) { copy = firmware.settingsBlock; });
    return copy;
  }
  int centerAction() {
    KVR_Variant value;
    model->getSettingValue(KVR_Brane5A::SUID_CenterButtonAction, value);
    return value.toInt();
  }

  SimBrane5ARegistered registered;
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimShowMemory> memory;
  SimBrane5AUsb* model = nullptr;
};

TEST_F(Brane5AUsbTest, TheBlockTravelsOverTheSettingsRequest) {
  EXPECT_EQ(model->getSerialNumber(), 600001u);
  EXPECT_EQ(centerAction(), 4) << "read from the device on open";
  model->setSettingValue(KVR_Brane5A::SUID_CenterButtonAction, KVR_Variant(2));
  ASSERT_TRUE(model->storeSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(simBlock()[KVR_Brane5A::CenterButtonOffset], 2);
  EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0)), 0u) << "no restart was asked";
  EXPECT_EQ(memory->writes, 0u) << "the erased show memory is left alone";
}

TEST_F(Brane5AUsbTest, DefaultsAreWrittenThenTheDeviceRestartsAndIsReadAgain) {
  ASSERT_TRUE(model->restoreDefaultSettings(false)) << KVR_Object::getLastError();
  const std::vector<uint8_t> stored = simBlock();
  EXPECT_EQ(block::getU32(stored.data(), 0), 600001u);
  EXPECT_EQ(block::getText(stored.data(), KVR_ZelDevice::NameOffset, 10), "Brane5A");
  EXPECT_EQ(stored[KVR_Brane5A::CenterButtonOffset], 0);
  EXPECT_EQ(stored[KVR_Brane5A::SceneParameterModeOffset], 2);
  EXPECT_EQ(stored[KVR_Brane5A::LedLevelOffset], 52);
  EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0)), 1u) << sim->log().dump();
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  // The block is read again from the restarted device.
  const std::vector<SimUsbLogEntry> entries = sim->log().entries();
  const auto restart = std::find_if(entries.begin(), entries.end(), [](const SimUsbLogEntry& e) {
    return e.kind == SimUsbLogEntry::Control && e.request() == 0x32;
  });
  ASSERT_NE(restart, entries.end());
  EXPECT_TRUE(std::any_of(entries.begin(), restart, [](const SimUsbLogEntry& e) {
    return e.kind == SimUsbLogEntry::Control && e.request() == 0x02 && (e.requestType() & 0x80) == 0;
  })) << "the write comes first";
  EXPECT_TRUE(std::any_of(restart, entries.end(), [](const SimUsbLogEntry& e) {
    return e.kind == SimUsbLogEntry::Control && e.request() == 0x02 && (e.requestType() & 0x80) != 0;
  })) << sim->log().dump();
  EXPECT_EQ(centerAction(), 0);
  EXPECT_TRUE(model->areSettingsSynchronized(false));
  settle();
}

}  // namespace
