#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_DayMonth.h"
#include "kavrone/runtime/values/KVR_SettingItemChanger.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/common/KVR_FamilyConfFile.h"
#include "support/TestErrors.h"
#include "support/families/MemoryZelTransport.h"

namespace {

using block = KVR_FamilyBlock;

// A family of the smallest shape: a 64-byte block with the clock fields at
// 32 and its store, restore and import done the common way.
class PatternFamily : public KVR_SettingItemChanger, public virtual KVR_ZelDevice {
 public:
  static constexpr uint32_t BlockSize = 64;
  static constexpr block::ClockLayout Clock{32, -1, -1, 36, 38, -1, 40};

  void getSettingValue(uint32_t id, KVR_Variant& value) override {
    block::getClockSetting(m_settingsBlock.data(), Clock, id, value);
  }
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override {
    block::setClockSetting(m_settingsBlock.data(), Clock, id, value);
    pSettingsChanged();
    return true;
  }
  bool storeSettings(bool noRestart) override {
    return pStoreSettingsBlock(m_settingsBlock.data(), BlockSize, noRestart);
  }
  bool restoreDefaultSettings(bool noRestart) override {
    return pRestoreDefaultSettingsBlock(defaults().data(), BlockSize, m_settingsBlock.data(), noRestart);
  }
  bool applyConfigurationBlock(const std::vector<unsigned char>& received) override {
    return pAcceptConfigurationBlock(received, m_settingsBlock.data(), BlockSize);
  }
  uint32_t getSettingsBlockSize() const override { return BlockSize; }
  uint32_t getMinSerialNumber() const override { return 1; }
  uint32_t getMaxSerialNumber() const override { return 999999; }
  void createSettingItems() override {}

  static std::array<uint8_t, BlockSize> defaults() {
    std::array<uint8_t, BlockSize> bytes{};
    bytes.fill(0xCA);
    std::memset(bytes.data() + KVR_ZelDevice::NameOffset, 0, 20);
    std::memcpy(bytes.data() + KVR_ZelDevice::NameOffset, "Default", 7);
    block::putU32(bytes.data(), 32, static_cast<uint32_t>(-300));
    return bytes;
  }

  using KVR_ZelDevice::pSetSerialNumber;
  std::array<uint8_t, BlockSize> m_settingsBlock{};
};

class MemoryPattern : public PatternFamily, public MemoryZelTransport {
 public:
  explicit MemoryPattern(uint32_t serial) : KVR_Object("MemoryPattern") {
    setDeviceBlock(serial, BlockSize);
    block::putU32(deviceBlock.data(), 4, 0x11111111);
    block::putU32(deviceBlock.data(), 8, 0x22222222);
    std::memcpy(deviceBlock.data() + KVR_ZelDevice::NameOffset, "Desk", 4);
    std::memcpy(deviceBlock.data() + KVR_ZelDevice::PasswordOffset, "pw", 2);
    deviceBlock[50] = 0x5A;
  }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 21; }
  using KVR_Device::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    if (type == KVR_InterfaceType_FileManager && withFiles) return files();
    return KVR_ZelDevice::getInterface(type);
  }
  bool withFiles = true;

 protected:
  void takeReadBlock(const std::vector<uint8_t>& read) override {
    std::memcpy(m_settingsBlock.data(), read.data(), BlockSize);
  }
};

struct PatternFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(device.reloadSettings());
    ASSERT_TRUE(device.areSettingsSynchronized(false));
  }
  MemoryPattern device{350001};
};

using FamilyPatternTest = PatternFixture;

TEST_F(FamilyPatternTest, TheGuardedWriterChecksTheIdentityAndPutsTheDeviceFieldsBack) {
  struct Case {
    const char* name;
    uint32_t offset;
    uint32_t value;
    bool written;
  };
  const Case cases[] = {
      {"the block as read", 50, 0x5A, true},
      {"a serial of all 0xFF", 0, 0xFFFFFFFF, false},
      {"another identity word 1", 4, 0x11111112, false},
      {"another identity word 2 is replaced", 8, 0, true},
      {"another name record is replaced", KVR_ZelDevice::NameOffset, 0x41414141, true},
  };
  device.setName("Later");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.blockWrites.clear();
    std::array<uint8_t, PatternFamily::BlockSize> copy = device.m_settingsBlock;
    block::putU32(copy.data(), c.offset, c.value);
    const std::array<uint8_t, PatternFamily::BlockSize> before = copy;
    clearError();
    EXPECT_EQ(device.KVR_ZelDevice::writeSettingsBlock<PatternFamily::BlockSize>(copy), c.written);
    EXPECT_EQ(copy, before) << "the caller's block is never changed";
    if (!c.written) {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
      EXPECT_TRUE(device.blockWrites.empty());
      continue;
    }
    ASSERT_EQ(device.blockWrites.size(), 1u);
    const std::vector<uint8_t>& sent = device.blockWrites[0];
    EXPECT_EQ(block::getU32(sent.data(), 8), 0x22222222u);
    EXPECT_EQ(block::getText(sent.data(), KVR_ZelDevice::NameOffset, 10), "Later");
    EXPECT_EQ(block::getText(sent.data(), KVR_ZelDevice::PasswordOffset, 10), "pw");
    EXPECT_EQ(sent[50], 0x5A);
  }
}

TEST_F(FamilyPatternTest, StoreWritesOnlyWhatChangedAndRestartsUnlessAsked) {
  EXPECT_TRUE(device.storeSettings(true));
  EXPECT_TRUE(device.blockWrites.empty()) << "nothing changed since the read";

  device.setSettingValue(SUID_TimeZone, KVR_Variant(60));
  EXPECT_FALSE(device.areSettingsSynchronized(false));
  ASSERT_TRUE(device.storeSettings(false));
  EXPECT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_TRUE(device.areSettingsSynchronized(false));
  EXPECT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.blockWrites.size(), 1u);

  // A refused write leaves the settings unsynchronised and nothing restarts.
  device.setSettingValue(SUID_TimeZone, KVR_Variant(120));
  device.writeError = KVR_Error_KvrTimeout;
  EXPECT_FALSE(device.storeSettings(false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_FALSE(device.areSettingsSynchronized(false));
  EXPECT_EQ(device.restarts.load(), 1);
}

TEST_F(FamilyPatternTest, DefaultsKeepTheIdentityAndBecomeWhatMemoryShows) {
  ASSERT_TRUE(device.restoreDefaultSettings(true));
  ASSERT_EQ(device.blockWrites.size(), 1u);
  const std::vector<uint8_t>& sent = device.blockWrites[0];
  EXPECT_EQ(block::getU32(sent.data(), 0), 350001u);
  EXPECT_EQ(block::getU32(sent.data(), 4), 0x11111111u);
  EXPECT_EQ(block::getU32(sent.data(), 8), 0x22222222u);
  EXPECT_EQ(block::getText(sent.data(), KVR_ZelDevice::NameOffset, 10), "Default");
  EXPECT_EQ(block::getText(sent.data(), KVR_ZelDevice::PasswordOffset, 10), "");
  EXPECT_EQ(device.restarts.load(), 0);
  EXPECT_EQ(device.getName().toUtf8String(), "Default");
  KVR_Variant zone;
  device.getSettingValue(SUID_TimeZone, zone);
  EXPECT_EQ(zone.toInt(), -300);
  EXPECT_TRUE(device.storeSettings(true));
  EXPECT_EQ(device.blockWrites.size(), 1u) << "memory and device agree";

  // With a restart the block is read back from the restarted device.
  const int reads = device.blockReads.load();
  ASSERT_TRUE(device.restoreDefaultSettings(false));
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_EQ(device.blockReads.load(), reads + 1);
}

TEST_F(FamilyPatternTest, AReceivedBlockIsTakenWholeOrRefusedWhenShort) {
  std::vector<unsigned char> received(PatternFamily::BlockSize - 1, 0);
  device.setSettingValue(SUID_TimeZone, KVR_Variant(5));
  EXPECT_FALSE(device.applyConfigurationBlock(received));
  EXPECT_FALSE(device.areSettingsSynchronized(false));
  received.assign(PatternFamily::BlockSize + 4, 0);
  block::putU32(received.data(), 0, 350002);
  block::putU32(received.data(), 32, 90);
  ASSERT_TRUE(device.applyConfigurationBlock(received));
  EXPECT_TRUE(device.areSettingsSynchronized(false));
  EXPECT_EQ(device.getSerialNumber(), 350002u);
  KVR_Variant zone;
  device.getSettingValue(SUID_TimeZone, zone);
  EXPECT_EQ(zone.toInt(), 90);
}

TEST(FamilyBlockTest, ClockFieldsRoundTripAtTheirEdges) {
  std::array<uint8_t, 64> bytes{};
  const block::ClockLayout layout{0, 4, 12, 20, 22, 24, 56};
  for (int zone : {-720, 720, 0}) {
    ASSERT_TRUE(block::setClockSetting(bytes.data(), layout, SUID_TimeZone, KVR_Variant(zone)));
    KVR_Variant read;
    ASSERT_TRUE(block::getClockSetting(bytes.data(), layout, SUID_TimeZone, read));
    EXPECT_EQ(read.toInt(), zone);
  }
  KVR_DayMonth summer;
  summer.day = 31;
  summer.month = 3 + 256;  // cut to its low byte
  ASSERT_TRUE(block::setClockSetting(bytes.data(), layout, SUID_SimpleSummerDST, KVR_Variant(summer)));
  EXPECT_EQ(bytes[20], 31);
  EXPECT_EQ(bytes[21], 3);
  ASSERT_TRUE(block::setClockSetting(bytes.data(), layout, SUID_Latitude, KVR_Variant(40.75)));
  KVR_Variant latitude;
  ASSERT_TRUE(block::getClockSetting(bytes.data(), layout, SUID_Latitude, latitude));
  EXPECT_DOUBLE_EQ(latitude.toDouble(), 40.75);

  const std::string name32(32, 'n');
  bytes[56] = 7;
  ASSERT_TRUE(block::setClockSetting(bytes.data(), layout, SUID_Ntp, KVR_Variant(name32 + "tail")));
  EXPECT_EQ(bytes[56], 7) << "the field ends where the NTP enable byte begins";
  KVR_Variant ntp;
  ASSERT_TRUE(block::getClockSetting(bytes.data(), layout, SUID_Ntp, ntp));
  EXPECT_EQ(ntp.toString(), name32) << "read whole, unterminated";
  KVR_Variant enabled;
  ASSERT_TRUE(block::getClockSetting(bytes.data(), layout, SUID_NtpEnable, enabled));
  EXPECT_TRUE(enabled.toBool());
  ASSERT_TRUE(block::setClockSetting(bytes.data(), layout, SUID_Ntp, KVR_Variant(std::string("pool"))));
  EXPECT_EQ(bytes[24 + 4], 0) << "a shorter name is padded";

  const block::ClockLayout none{};
  KVR_Variant untouched(5);
  EXPECT_FALSE(block::getClockSetting(bytes.data(), none, SUID_TimeZone, untouched));
  EXPECT_EQ(untouched.toInt(), 5);
  EXPECT_FALSE(block::setClockSetting(bytes.data(), layout, SUID_Name, KVR_Variant(1)));
}

TEST(FamilyBlockTest, PeripheralsAndTheNotSetChoice) {
  const char* const names[] = {"ESP82xx", "Capsens"};
  EXPECT_EQ(block::peripheralName(names, 2, 1), "Capsens");
  clearError();
  EXPECT_EQ(block::peripheralName(names, 2, 2), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  const KVR_NamedVariant notSet = block::notSetChoice();
  EXPECT_EQ(notSet.getName().toUtf8String(), "Not Set");
  EXPECT_EQ(notSet.toInt(), 65533);
}

TEST_F(FamilyPatternTest, TheConfFileLoadsOnceAndFallsBackToItsDefault) {
  const uint8_t defaults[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    bool withFiles;
    std::vector<uint8_t> file;  // empty: no file
    bool isDefault;
    std::vector<uint8_t> contents;
  };
  const std::vector<uint8_t> fallback(defaults, defaults + 4);
  const Case cases[] = {
      {"no file manager", false, {9, 9, 9, 9}, true, fallback},
      {"no file", true, {}, true, fallback},
      {"a shorter file", true, {9, 9, 9}, true, fallback},
      {"a file of the record's length", true, {9, 8, 7, 6}, false, {9, 8, 7, 6}},
      {"a longer file is kept whole", true, {9, 8, 7, 6, 5, 4}, false, {9, 8, 7, 6, 5, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.withFiles = c.withFiles;
    device.storage.files.clear();
    device.storage.operations.clear();
    if (!c.file.empty()) device.storage.files[KVR_FamilyConfFile::FileName] = c.file;
    KVR_FamilyConfFile conf(defaults, 4);
    KVR_SET_ERROR(KVR_Error_TryAgain, "");
    conf.ensureLoaded(device);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain) << "a fallback is no error of the caller's";
    EXPECT_EQ(conf.isDefault(), c.isDefault);
    EXPECT_EQ(conf.contents(), c.contents);
    conf.ensureLoaded(device);
    EXPECT_LE(device.storage.operations.size(), 1u) << "loaded once";
    conf.data()[0] = 0x42;
    conf.markChanged();
    if (!c.withFiles) {
      EXPECT_FALSE(conf.write(device));
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
      continue;
    }
    ASSERT_TRUE(conf.write(device));
    EXPECT_FALSE(conf.isChanged());
    std::vector<uint8_t> expected = c.contents;
    expected[0] = 0x42;
    EXPECT_EQ(device.storage.files[KVR_FamilyConfFile::FileName], expected);
  }
}

}  // namespace
