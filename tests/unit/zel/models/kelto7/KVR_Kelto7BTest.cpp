#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_DayMonth.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7B.h"
#include "support/TestErrors.h"
#include "support/families/Kelto7BMemory.h"
#include "unit/zel/models/kelto7/Kelto7UsbFixture.h"

namespace {

using block = KVR_FamilyBlock;
using k7b = KVR_Kelto7B;
const char* const ConfFile = "Show1\\conf.ini";
const std::vector<uint8_t> DefaultRecord = {1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0};

std::string choiceName(const KVR_Variant& value) {
  return value.to_KVR_StringVariant().getName().toUtf8String();
}

struct Kelto7BTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(device.reloadSettings());
    device.storage.operations.clear();
  }
  KVR_SettingItem* item(uint32_t id) { return device.getSettingItemByUID(id); }
  KVR_Variant value(uint32_t id) {
    KVR_Variant read;
    device.getSettingValue(id, read);
    return read;
  }
  // The record as the next store writes it.
  std::vector<uint8_t> storedRecord() {
    EXPECT_TRUE(device.storeSettings(true));
    return device.storage.files[ConfFile];
  }
  // Starts over with this file (none when empty) and an unread record.
  void reloadWith(const std::vector<uint8_t>& file) {
    device.storage.files.erase(ConfFile);
    if (!file.empty()) device.storage.files[ConfFile] = file;
    ASSERT_TRUE(device.reloadSettings());
  }

  MemoryKelto7B device{110001};
};

TEST_F(Kelto7BTest, WithoutAUsableFileEveryConfigurationSettingReadsItsDefault) {
  struct Expected {
    uint32_t id;
    int value;
  };
  const Expected defaults[] = {
      {k7b::SUID_StartingSceneEnabled, 1},
      {k7b::SUID_StartingSceneNumber, 1},
      {k7b::SUID_StartOnLastScene, 0},
      {k7b::SUID_SimulateLastDateTimeTrigger, 0},
      {k7b::SUID_TimeCalendarTriggering, 1},
      {k7b::SUID_IrTriggering, 0},
      {k7b::SUID_PortsTriggering, 1},
      {k7b::SUID_PortsReplay, 0},
      {k7b::SUID_PortsBinary, 1},
      {k7b::SUID_PagesPriority, 0},
      {k7b::SUID_SceneFadeEnabled, 1},
      {k7b::SUID_ForceSceneFadeTime, 0},
      {k7b::SUID_ForceSceneFadeTimeDuration, 0},
      {k7b::SUID_DimmerEnabled, 1},
  };
  struct Case {
    const char* name;
    bool withFiles;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"no file", true, {}},
      {"a file one byte short", true, std::vector<uint8_t>(12, 9)},
      {"no file manager", false, std::vector<uint8_t>(13, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.withFiles = c.withFiles;
    ASSERT_NO_FATAL_FAILURE(reloadWith(c.file));
    for (const Expected& e : defaults) {
      SCOPED_TRACE(e.id);
      EXPECT_EQ(value(e.id).toInt(), e.value);
    }
    EXPECT_EQ(choiceName(value(k7b::SUID_PagesPriority)), "LTP");
    EXPECT_EQ(choiceName(value(k7b::SUID_IrTriggering)), "Disabled");
    EXPECT_FALSE(item(k7b::SUID_ForceSceneFadeTimeDuration)->isEnabled());
    EXPECT_FALSE(device.isConfigurationChanged());
  }
}

TEST_F(Kelto7BTest, TheFileIsReadOnceAndItsFadeTimeShowsInTheDurationItem) {
  std::vector<uint8_t> file = DefaultRecord;
  file[6] = 0xE8;  // 1000 units of 40 ms
  file[7] = 0x03;
  file[11] = 1;
  file.push_back(0x77);  // not interpreted, kept
  ASSERT_NO_FATAL_FAILURE(reloadWith(file));
  EXPECT_EQ(value(k7b::SUID_ForceSceneFadeTimeDuration).toInt(), 40);
  EXPECT_TRUE(value(k7b::SUID_ForceSceneFadeTime).toBool());
  EXPECT_EQ(choiceName(value(k7b::SUID_PagesPriority)), "Alphabetic (A > B)");
  EXPECT_TRUE(item(k7b::SUID_ForceSceneFadeTimeDuration)->isEnabled());
  device.storage.operations.clear();
  value(k7b::SUID_DimmerEnabled);
  EXPECT_TRUE(device.storage.operations.empty()) << "read once";

  item(k7b::SUID_PortsReplay)->setValue(KVR_Variant(true), false);
  file[9] = 1;
  EXPECT_EQ(storedRecord(), file) << "written whole with the change";
}

TEST_F(Kelto7BTest, TheForcedFadeTimeDrivesItsDurationItem) {
  KVR_SettingItem* forced = item(k7b::SUID_ForceSceneFadeTime);
  KVR_SettingItem* duration = item(k7b::SUID_ForceSceneFadeTimeDuration);
  forced->setValue(KVR_Variant(true), false);
  EXPECT_TRUE(duration->isEnabled());
  EXPECT_EQ(duration->getValue().toInt(), 1);
  std::vector<uint8_t> record = storedRecord();
  ASSERT_GE(record.size(), 13u);
  EXPECT_EQ(block::getU16(record.data(), 6), 25);

  duration->setValue(KVR_Variant(2621), false);
  EXPECT_EQ(block::getU16(storedRecord().data(), 6), 65525);

  forced->setValue(KVR_Variant(false), false);
  EXPECT_FALSE(duration->isEnabled());
  EXPECT_EQ(block::getU16(storedRecord().data(), 6), 0);
}

TEST_F(Kelto7BTest, SceneSettingsShareTheirByte) {
  item(k7b::SUID_StartingSceneEnabled)->setValue(KVR_Variant(false), false);
  EXPECT_EQ(value(k7b::SUID_StartingSceneNumber).toInt(), 0);
  EXPECT_EQ(value(k7b::SUID_StartingSceneNumber).getInternalType(), KVR_Variant::UCharType);
  item(k7b::SUID_StartingSceneNumber)->setValue(KVR_Variant(300), false);
  EXPECT_EQ(storedRecord()[0], 44) << "the low byte";
  EXPECT_TRUE(value(k7b::SUID_StartingSceneEnabled).toBool());
}

TEST_F(Kelto7BTest, TheIrChoiceTurnsTheRemoteOnAndPicksTheTable) {
  device.storage.files["ir.ini"] = {1, 2, 3};
  EXPECT_EQ(value(k7b::SUID_IrTriggering).toInt(), 0);
  item(k7b::SUID_IrTriggering)->setValue(KVR_TesminSettings::irConfigurationChoice(1), false);
  EXPECT_EQ(value(k7b::SUID_IrTriggering).toInt(), 1) << "the pending choice shows";
  ASSERT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.storage.files[ConfFile][4], 1);
  EXPECT_EQ(device.storage.files["ir.ini"].size(), KVR_TesminSettings::IrTableSize);
  EXPECT_EQ(value(k7b::SUID_IrTriggering).toInt(), 1) << "now from the device's file";

  device.storage.files["ir.ini"].push_back(0);
  EXPECT_EQ(value(k7b::SUID_IrTriggering).toInt(), 2);
  item(k7b::SUID_IrTriggering)->setValue(KVR_Variant(7), false);
  EXPECT_EQ(value(k7b::SUID_IrTriggering).toInt(), 2) << "another value changes nothing";
  item(k7b::SUID_IrTriggering)->setValue(KVR_Variant(0), false);
  EXPECT_EQ(choiceName(value(k7b::SUID_IrTriggering)), "Disabled");
}

TEST_F(Kelto7BTest, StoreWritesWhatChangedAndRestartsOnce) {
  EXPECT_TRUE(device.storeSettings(false));
  EXPECT_TRUE(device.blockWrites.empty());
  EXPECT_TRUE(device.storage.operations.empty());
  EXPECT_EQ(device.restarts.load(), 0) << "nothing written, nothing to restart for";

  item(k7b::SUID_PortsBinary)->setValue(KVR_Variant(false), false);
  ASSERT_TRUE(device.storeSettings(false));
  EXPECT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.storage.operations, std::vector<std::string>{std::string("write ") + ConfFile});
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_TRUE(device.storeSettings(false));
  EXPECT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.restarts.load(), 1);

  // A refused file write stops the store and keeps the change for the next.
  item(k7b::SUID_PortsBinary)->setValue(KVR_Variant(true), false);
  device.storage.failing[ConfFile] = static_cast<KVR_ErrorCode>(34);
  EXPECT_FALSE(device.storeSettings(false));
  EXPECT_TRUE(device.isConfigurationChanged());
  EXPECT_EQ(device.restarts.load(), 1);
  device.storage.failing.clear();
  ASSERT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.storage.files[ConfFile][10], 1);
  EXPECT_FALSE(device.isConfigurationChanged());
}

TEST_F(Kelto7BTest, ABlockOfAnotherDeviceIsRefusedWhole) {
  std::array<uint8_t, k7b::BlockSize> foreign = device.block();
  block::putU32(foreign.data(), 0, 110002);
  clearError();
  EXPECT_FALSE(device.KVR_ZelDevice::writeSettingsBlock<k7b::BlockSize>(foreign));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
  EXPECT_TRUE(device.blockWrites.empty());

  std::vector<unsigned char> received(k7b::BlockSize - 1, 0);
  EXPECT_FALSE(device.applyConfigurationBlock(received));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  received.assign(k7b::BlockSize, 0);
  block::putU32(received.data(), 0, 110003);
  block::putU32(received.data(), 48, 90);
  ASSERT_TRUE(device.applyConfigurationBlock(received));
  EXPECT_EQ(device.getSerialNumber(), 110003u);
  EXPECT_EQ(value(SUID_TimeZone).toInt(), 90);
}

TEST_F(Kelto7BTest, BlockSettingsLiveAtTheirOffsets) {
  KVR_DayMonth summer;
  summer.day = 31;
  summer.month = 3;
  device.setSettingValue(SUID_SimpleSummerDST, KVR_Variant(summer));
  device.setSettingValue(SUID_TimeZone, KVR_Variant(-720));
  device.setSettingValue(SUID_Longitude, KVR_Variant(-73.95));
  device.setSettingValue(SUID_Dhcp, KVR_Variant(true));
  device.setSettingValue(SUID_Gateway, KVR_Variant(KVR_HostAddress(192, 168, 1, 254)));
  const unsigned short timings[4] = {1, 4224, 384, 7};
  ASSERT_TRUE(device.setUniverseTimings(2, timings));
  clearError();
  EXPECT_FALSE(device.setUniverseTimings(3, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  device.setName("Stage");

  ASSERT_TRUE(device.storeSettings(true));
  ASSERT_EQ(device.blockWrites.size(), 1u);
  const std::vector<uint8_t>& sent = device.blockWrites[0];
  EXPECT_EQ(sent[40], 31);
  EXPECT_EQ(sent[41], 3);
  EXPECT_EQ(static_cast<int32_t>(block::getU32(sent.data(), 48)), -720);
  EXPECT_DOUBLE_EQ(block::getDouble(sent.data(), 64), -73.95);
  EXPECT_EQ(sent[97], 1);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 106, sent.begin() + 110), (std::vector<uint8_t>{192, 168, 1, 254}));
  EXPECT_EQ(block::getU16(sent.data(), 88 + 6), 7);
  EXPECT_EQ(block::getText(sent.data(), KVR_ZelDevice::NameOffset, 10), "Stage");

  EXPECT_EQ(value(SUID_Name).toString(), "Stage");
  EXPECT_EQ(value(SUID_Gateway).to_KVR_HostAddress().toString(), "192.168.1.254");
  KVR_Variant kept(5);
  const uint32_t unanswered[] = {SUID_Ntp, SUID_NtpEnable, SUID_Mac, SUID_DnsServer, SUID_StartingScene, 42};
  for (uint32_t id : unanswered) {
    SCOPED_TRACE(id);
    device.getSettingValue(id, kept);
    EXPECT_EQ(kept.toInt(), 5);
  }
  // The clock fields are reached the same way on any block of this layout.
  std::array<uint8_t, k7b::BlockSize> other{};
  ASSERT_TRUE(k7b::setLocationSettingValue(other.data(), SUID_TimeZone, KVR_Variant(720)));
  EXPECT_EQ(block::getU32(other.data(), 48), 720u);
  EXPECT_FALSE(k7b::getLocationSettingValue(other.data(), SUID_Ntp, kept));
}

TEST_F(Kelto7BTest, DefaultsGoToTheDeviceWithTheDefaultRecord) {
  item(k7b::SUID_ForceSceneFadeTime)->setValue(KVR_Variant(true), false);
  ASSERT_TRUE(device.restoreDefaultSettings(true));
  ASSERT_EQ(device.blockWrites.size(), 1u);
  const std::vector<uint8_t>& sent = device.blockWrites[0];
  EXPECT_EQ(block::getU32(sent.data(), 0), 110001u);
  EXPECT_EQ(block::getText(sent.data(), KVR_ZelDevice::NameOffset, 10), "Kelto_7B");
  EXPECT_EQ(device.storage.files[ConfFile], DefaultRecord);
  EXPECT_EQ(device.restarts.load(), 0);
  EXPECT_EQ(value(SUID_TimeZone).toInt(), -300) << "memory shows the defaults";
  EXPECT_FALSE(item(k7b::SUID_ForceSceneFadeTimeDuration)->isEnabled());
  EXPECT_EQ(device.getName().toUtf8String(), "Kelto_7B");

  const int reads = device.blockReads.load();
  ASSERT_TRUE(device.restoreDefaultSettings(false));
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_EQ(device.blockReads.load(), reads + 1) << "read back after the restart";
}

TEST_F(Kelto7BTest, TheTreeListsTheFamilyItemsInOrder) {
  const std::vector<std::string> names = {"Name",
                                          "Scene",
                                          "Scene Number",
                                          "Last Scene",
                                          "Simulate the last date/time trigger",
                                          "Time/Calendar",
                                          "IR",
                                          "Ports",
                                          "Ports Replay",
                                          "Ports Binary",
                                          "Pages Priority",
                                          "Scene Fade",
                                          "Force Scene fade Time",
                                          "Force Scene fade Time duration",
                                          "Dimmer"};
  ASSERT_EQ(device.getSettingsCount(), names.size()) << "no clock or Ethernet facet here";
  for (uint32_t index = 0; index < names.size(); ++index) {
    const KVR_SettingItem* entry = device.getSettingItem(index);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getName(), names[index]);
    EXPECT_EQ(entry->getID(), index == 0 ? 0u : 27u + index);
  }
  const KVR_SettingItem* duration = item(k7b::SUID_ForceSceneFadeTimeDuration);
  EXPECT_EQ(duration->getUnit(), " sec");
  EXPECT_EQ(duration->getMaxValue().toInt(), 2621);
  EXPECT_EQ(item(k7b::SUID_StartingSceneNumber)->getMaxValue().toInt(), 40);
  EXPECT_EQ(item(k7b::SUID_IrTriggering)->getAllowedValues().size(), 3u);
  EXPECT_EQ(item(k7b::SUID_PagesPriority)->getCategoryName(), "Pages Priority");
}

}  // namespace

namespace {

using Kelto7BUsbTest = Kelto7UsbFixture<SimUsbKelto7B>;

TEST_F(Kelto7BUsbTest, TheConfigurationFileTravelsThroughTheDevicesFileStore) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(simkelto7::Kelto7BProductId, "01B3F9"));
  store.putFile(ConfFile, {1, 1, 1, 1, 0, 1, 0xE8, 0x03, 0, 0, 1, 1, 0});
  ASSERT_TRUE(device->reloadSettings());
  EXPECT_EQ(device->getSettingItemByUID(k7b::SUID_ForceSceneFadeTimeDuration)->getValue().toInt(), 40);

  device->getSettingItemByUID(k7b::SUID_PagesPriority)->setValue(KVR_Variant(0), false);
  device->getSettingItemByUID(SUID_TimeZone)->setValue(KVR_Variant(-300), false);
  ASSERT_TRUE(device->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0, {0x00})), 1u) << sim->log().dump();
  EXPECT_EQ(store.files()[ConfFile], (std::vector<uint8_t>{1, 1, 1, 1, 0, 1, 0xE8, 0x03, 0, 0, 1, 0, 0}));
  EXPECT_EQ(static_cast<int32_t>(block::getU32(simBlock(k7b::BlockSize).data(), 48)), -300);
  settle();

  // The restarted device answers with what was stored.
  ASSERT_TRUE(device->reloadSettings());
  EXPECT_EQ(choiceName(device->getSettingItemByUID(k7b::SUID_PagesPriority)->getValue()), "LTP");
  EXPECT_EQ(device->getSettingItemByUID(SUID_TimeZone)->getValue().toInt(), -300);
}

}  // namespace
