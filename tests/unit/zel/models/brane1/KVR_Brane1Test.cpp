// The settings both Brane1 families keep in the device file "Show1\conf.ini"
// and the clock and network fields of their blocks, on the in-memory Brane1A
// variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_DayMonth.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "support/TestErrors.h"
#include "support/families/Brane1Memory.h"

namespace {

using B1 = KVR_Brane1;
const std::string ConfName = KVR_FamilyConfFile::FileName;

struct Brane1Fixture : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(device.reloadSettings()); }
  int namedValue(uint32_t id) { return device.value(id).to_KVR_StringVariant().toInt(); }
  MemoryBrane1A device{420001};
};

using Brane1ConfTest = Brane1Fixture;

TEST_F(Brane1ConfTest, WithoutTheFileTheDefaultsAnswerAndNothingIsWritten) {
  ASSERT_TRUE(device.confFile().empty());
  EXPECT_TRUE(device.value(B1::SUID_PortsTriggering).toBool());
  EXPECT_FALSE(device.value(B1::SUID_LockEnable).toBool());
  EXPECT_EQ(device.conf(B1::ConfLockOn), 0) << "the lock is off by default";
  const int code = device.value(B1::SUID_LockCode).toInt();
  EXPECT_GE(code, 0);
  EXPECT_LE(code, 9999) << "the default code has four digits";
  EXPECT_EQ(device.value(B1::SUID_SceneStopDelay).toInt(), 20);
  EXPECT_TRUE(device.storeSettings(false));
  EXPECT_EQ(device.confWrites(), 0u);
  EXPECT_TRUE(device.blockWrites.empty());
  EXPECT_EQ(device.restarts.load(), 0);
}

TEST_F(Brane1ConfTest, AShortFileGivesTheDefaultsAndALongerOneIsWrittenBackWhole) {
  device.storage.files[ConfName] = std::vector<uint8_t>(33, 0);
  ASSERT_TRUE(device.reloadSettings());
  EXPECT_TRUE(device.value(B1::SUID_PortsTriggering).toBool()) << "33 bytes are not a record";

  std::vector<uint8_t> longer(40, 0);
  longer[39] = 0xEE;
  device.storage.files[ConfName] = longer;
  ASSERT_TRUE(device.reloadSettings());
  EXPECT_FALSE(device.value(B1::SUID_PortsTriggering).toBool()) << "read from the file";
  device.setSettingValue(B1::SUID_PortsTriggering, KVR_Variant(true));
  ASSERT_TRUE(device.storeSettings(true));
  const std::vector<uint8_t> written = device.confFile();
  ASSERT_EQ(written.size(), 40u);
  EXPECT_EQ(written[15], 1);
  EXPECT_EQ(written[39], 0xEE);
}

TEST_F(Brane1ConfTest, StartingSceneNumberAndItsFlagShareOneByte) {
  device.setSettingValue(B1::SUID_StartSceneNumber, KVR_Variant(5));
  EXPECT_TRUE(device.value(B1::SUID_StartScene).toBool());
  EXPECT_EQ(device.value(B1::SUID_StartSceneNumber).toInt(), 5);
  device.setSettingValue(B1::SUID_StartScene, KVR_Variant(false));
  EXPECT_EQ(device.value(B1::SUID_StartSceneNumber).toInt(), 0);
  device.setSettingValue(B1::SUID_StartScene, KVR_Variant(true));
  EXPECT_EQ(device.value(B1::SUID_StartSceneNumber).toInt(), 1);
}

TEST_F(Brane1ConfTest, TheForcedFadeIsKeptInTwentyFifthsAndWrapsAtSixteenBits) {
  device.setSettingValue(B1::SUID_ForceFadeDuration, KVR_Variant(3));
  EXPECT_EQ(device.conf(20), 0x4B);
  EXPECT_EQ(device.conf(21), 0x00);
  EXPECT_TRUE(device.value(B1::SUID_ForceFadeTime).toBool());
  EXPECT_EQ(device.value(B1::SUID_ForceFadeDuration).toInt(), 3);

  device.setSettingValue(B1::SUID_ForceFadeTime, KVR_Variant(true));
  EXPECT_EQ(device.confU16(20), 25) << "back to one second";

  struct Case {
    int seconds;
    uint16_t stored;
  };
  for (const Case& c : {Case{2621, 65525}, Case{2622, 14}}) {
    device.setSettingValue(B1::SUID_ForceFadeDuration, KVR_Variant(c.seconds));
    EXPECT_EQ(device.confU16(20), c.stored) << c.seconds;
  }
  device.setSettingValue(B1::SUID_ForceFadeTime, KVR_Variant(false));
  EXPECT_FALSE(device.value(B1::SUID_ForceFadeTime).toBool());
  EXPECT_EQ(device.value(B1::SUID_ForceFadeDuration).toInt(), 0);
}

TEST_F(Brane1ConfTest, TheInfraredChoiceIsPendingUntilStored) {
  device.setSettingValue(B1::SUID_IrRemote, KVR_Variant(1));
  EXPECT_EQ(device.conf(B1::ConfIrEnabled), 1);
  EXPECT_EQ(namedValue(B1::SUID_IrRemote), 1);
  // A failed write of the key table keeps the request for the next store.
  device.storage.failing[KVR_TesminSettings::IrFileName] = KVR_Error_CommunicationError;
  clearError();
  EXPECT_FALSE(device.storeSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  EXPECT_EQ(namedValue(B1::SUID_IrRemote), 1);
  device.storage.failing.clear();
  ASSERT_TRUE(device.storeSettings(true)) << KVR_Object::getLastError();
  const std::vector<unsigned char>& table = device.storage.files[KVR_TesminSettings::IrFileName];
  ASSERT_EQ(table.size(), KVR_TesminSettings::IrTableSize);
  EXPECT_TRUE(std::equal(table.begin(), table.end(), KVR_TesminSettings::builtInIrTable()));
  EXPECT_EQ(namedValue(B1::SUID_IrRemote), 1) << "the stored table is the built-in one";

  // The user's own table needs no write: the stored one stays.
  device.setSettingValue(B1::SUID_IrRemote, KVR_Variant(2));
  EXPECT_EQ(namedValue(B1::SUID_IrRemote), 2);
  device.storage.operations.clear();
  ASSERT_TRUE(device.storeSettings(true));
  EXPECT_EQ(std::count(device.storage.operations.begin(), device.storage.operations.end(),
                       std::string("write ") + KVR_TesminSettings::IrFileName),
            0);
  EXPECT_EQ(device.confFile()[B1::ConfIrEnabled], 1);

  device.setSettingValue(B1::SUID_IrRemote, KVR_Variant(7));
  EXPECT_EQ(device.conf(B1::ConfIrEnabled), 1) << "no such choice";
  device.setSettingValue(B1::SUID_IrRemote, KVR_Variant(0));
  EXPECT_EQ(namedValue(B1::SUID_IrRemote), 0);
  EXPECT_EQ(device.value(B1::SUID_IrRemote).to_KVR_StringVariant().getName().toUtf8String(), "Disabled");
}

TEST_F(Brane1ConfTest, InvertedNarrowAndSharedBytes) {
  device.setSettingValue(B1::SUID_HundredInTheMiddle, KVR_Variant(true));
  EXPECT_EQ(device.conf(B1::ConfHundredOff), 0);
  device.setSettingValue(B1::SUID_HundredInTheMiddle, KVR_Variant(false));
  EXPECT_EQ(device.conf(B1::ConfHundredOff), 1);
  EXPECT_FALSE(device.value(B1::SUID_HundredInTheMiddle).toBool());

  device.setSettingValue(B1::SUID_LockCode, KVR_Variant(70000));
  EXPECT_EQ(device.value(B1::SUID_LockCode).toInt(), 70000 & 0xFFFF);
  device.setSettingValue(B1::SUID_SceneStopDelay, KVR_Variant(300));
  EXPECT_EQ(device.value(B1::SUID_SceneStopDelay).toInt(), 300 & 0xFF);
  device.setSettingValue(B1::SUID_PagesPriority, KVR_Variant(1));
  EXPECT_EQ(device.value(B1::SUID_PagesPriority).to_KVR_StringVariant().getName().toUtf8String(), "Alphabetic (A > B)");

  // The blackout function is the scene-stop byte; switching it off also
  // clears the blackout at start. Byte 2 belongs to no setting.
  device.setSettingValue(B1::SUID_BlackoutAtStart, KVR_Variant(true));
  device.setSettingValue(B1::SUID_BlackoutFunction, KVR_Variant(false));
  EXPECT_FALSE(device.value(B1::SUID_SceneStop).toBool());
  EXPECT_FALSE(device.value(B1::SUID_BlackoutAtStart).toBool());
  EXPECT_EQ(device.conf(2), 1);
  EXPECT_TRUE(device.confChanged());
}

TEST_F(Brane1ConfTest, FunctionsEnableTheirDependentItemsOnlyOnTheUsbBus) {
  struct Rule {
    uint32_t function;
    uint32_t dependent;
  };
  const Rule rules[] = {{B1::SUID_LockEnable, B1::SUID_LockCode},
                        {B1::SUID_ScenePause, B1::SUID_ScenePauseDelay},
                        {B1::SUID_SceneStop, B1::SUID_SceneStopDelay},
                        {B1::SUID_SceneReset, B1::SUID_SceneResetDelay},
                        {B1::SUID_BlackoutFunction, B1::SUID_BlackoutAtStart},
                        {B1::SUID_ForceFadeTime, B1::SUID_ForceFadeDuration}};
  for (KVR_BusType bus : {KVR_BusType_ZelUsb, KVR_BusType_ZelNet}) {
    device.busType = bus;
    device.clearSettingItems();
    for (const Rule& rule : rules) {
      SCOPED_TRACE(testing::Message() << "bus " << bus << " function " << rule.function);
      KVR_SettingItem* function = device.item(rule.function);
      KVR_SettingItem* dependent = device.item(rule.dependent);
      ASSERT_TRUE(function && dependent);
      function->setValue(KVR_Variant(false), false);
      EXPECT_FALSE(dependent->isEnabled());
      function->setValue(KVR_Variant(true), false);
      EXPECT_EQ(dependent->isEnabled(), bus == KVR_BusType_ZelUsb);
    }
  }
}

TEST_F(Brane1ConfTest, TheForcedFadeItemFollowsTheLoadedFile) {
  std::vector<uint8_t> file(B1::defaultConf(), B1::defaultConf() + B1::ConfSize);
  for (uint16_t ticks : {uint16_t{0}, uint16_t{50}}) {
    KVR_FamilyBlock::putU16(file.data(), B1::ConfForcedFade, ticks);
    device.storage.files[ConfName] = file;
    ASSERT_NE(device.item(B1::SUID_ForceFadeDuration), nullptr);
    ASSERT_TRUE(device.reloadSettings());
    EXPECT_EQ(device.item(B1::SUID_ForceFadeDuration)->isEnabled(), ticks != 0);
  }
}

TEST_F(Brane1ConfTest, ReloadReadsTheFileAgainAndDropsChangesNotStored) {
  device.setSettingValue(B1::SUID_PortsReplay, KVR_Variant(true));
  std::vector<uint8_t> file(B1::defaultConf(), B1::defaultConf() + B1::ConfSize);
  file[0] = 1;
  device.storage.files[ConfName] = file;
  ASSERT_TRUE(device.reloadSettings());
  EXPECT_FALSE(device.value(B1::SUID_PortsReplay).toBool());
  EXPECT_TRUE(device.value(B1::SUID_BlackoutAtStart).toBool());
  EXPECT_FALSE(device.confChanged());
}

TEST_F(Brane1ConfTest, ClockAndNetworkFieldsSitAtTheBrane1Offsets) {
  device.setSettingValue(SUID_Address, KVR_Variant(KVR_HostAddress(10, 1, 2, 3)));
  EXPECT_EQ(std::vector<uint8_t>(device.block() + 46, device.block() + 50), (std::vector<uint8_t>{10, 1, 2, 3}));
  EXPECT_EQ(device.value(SUID_Address).to_KVR_HostAddress().toIPv4Address(), 0x0A010203u);
  device.setSettingValue(SUID_Dhcp, KVR_Variant(true));
  EXPECT_EQ(device.block()[45], 1);
  device.setSettingValue(SUID_TimeZone, KVR_Variant(-720));
  EXPECT_EQ(static_cast<int32_t>(KVR_FamilyBlock::getU32(device.block(), 64)), -720);
  KVR_DayMonth winter;
  winter.day = 30;
  winter.month = 10;
  device.setSettingValue(SUID_SimpleWinterDST, KVR_Variant(winter));
  EXPECT_EQ(device.block()[42], 30);
  EXPECT_EQ(device.block()[43], 10);
  device.setSettingValue(SUID_Longitude, KVR_Variant(-73.95));
  EXPECT_DOUBLE_EQ(KVR_FamilyBlock::getDouble(device.block(), 80), -73.95);

  for (uint32_t id : {uint32_t{SUID_Ntp}, uint32_t{SUID_NtpEnable}, uint32_t{SUID_Mac}, uint32_t{SUID_DnsServer},
                      uint32_t{B1::LastSettingId + 1}}) {
    KVR_Variant untouched(77);
    device.getSettingValue(id, untouched);
    EXPECT_EQ(untouched.toInt(), 77) << id;
  }
}

}  // namespace
