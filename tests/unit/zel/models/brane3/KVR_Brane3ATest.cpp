/*
 * Checks how a Brane3A device held in memory stores its settings, which are split between a binary
 * block of up to 236 bytes and a separate record file. A test opens a device of a chosen firmware
 * through the fixture, sets values by id, and then looks at the raw bytes: the block as memory
 * holds it in mirror(), the blocks sent in blockWrites, and the record in storage.files.
 * storeSettings carries changes from memory to the device, so a byte in the mirror says nothing
 * yet about what was sent. Firmware numbers matter throughout, because they decide the block
 * length and which field a setting uses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "support/TestErrors.h"
#include "support/families/Brane3AVariants.h"
#include "support/shows/ShowXmlCheck.h"

namespace {

using block = KVR_FamilyBlock;
using B3 = KVR_Brane3A;
// Names the record in storage.files and storage.failing, and in the "write ..." entries that
// writesOf counts.
const std::string ConfName = KVR_FamilyConfFile::FileName;

// A device of one firmware version, its settings read.
struct Brane3AFixture : ::testing::Test {
  // Returns a device that has already read its settings. A failed load is reported with EXPECT
  // because ASSERT needs a function returning void, so the test goes on with the device even then.
  std::unique_ptr<MemoryBrane3A> open(uint16_t firmware, KVR_BusType bus = KVR_BusType_ZelUsb) {
    auto device = std::make_unique<MemoryBrane3A>(firmware, 650123, bus);
    // Must run before reloadSettings, so that the bytes it plants are what the device reads.
    if (prepare) prepare(*device);
    EXPECT_TRUE(device->reloadSettings());
    EXPECT_TRUE(device->areSettingsSynchronized(false));
    // Forgets the file operations of loading, so that writesOf counts what the test itself causes.
    device->storage.operations.clear();
    return device;
  }
  // The record of "Show1\conf.ini" as the device keeps it, with one byte changed.
  static std::vector<uint8_t> confWith(uint32_t offset, uint8_t value) {
    // Starts from the default record, so the byte at offset is the sole difference. The offset is
    // not checked and must lie within the record.
    std::vector<uint8_t> record = B3::defaultConfRecord();
    record[offset] = value;
    return record;
  }
  static std::string choiceName(const KVR_Variant& value) {
    return value.to_KVR_StringVariant().getName().toUtf8String();
  }
  static KVR_Variant get(MemoryBrane3A& device, uint32_t id) {
    KVR_Variant value;
    device.getSettingValue(id, value);
    return value;
  }
  // Matches the whole entry, so a read of the same file, or a write to another one, is not
  // counted.
  static size_t writesOf(MemoryBrane3A& device, const std::string& name) {
    return std::count(device.storage.operations.begin(), device.storage.operations.end(), "write " + name);
  }

  // Stays in force for every later open() of the same test until it is replaced or set to nullptr.
  // It does not reach other tests, as gtest builds a new fixture for each.
  std::function<void(MemoryBrane3A&)> prepare;
};

using Brane3ATest = Brane3AFixture;

// The versions sit on both sides of each step: 0x119 still takes 140 bytes and 0x11A takes 204,
// 0x209 takes 204 and 0x20A takes the full 236. The shorter lengths end at field borders: 140 is
// where the passwords start and 204 where the time-server name starts.
TEST_F(Brane3ATest, TheBlockGoesOutAsLongAsTheFirmwareTakesIt) {
  const struct {
    uint16_t firmware;
    size_t length;
  } cases[] = {{0x101, 140}, {0x119, 140}, {0x11A, 204}, {0x209, 204}, {0x20A, 236}, {0x300, 236}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firmware);
    auto device = open(c.firmware);
    // A negative offset is kept as a 32-bit two's complement number at byte 64, so -720 is stored
    // as 0xFFFFFD30.
    device->setSettingValue(SUID_TimeZone, KVR_Variant(-720));
    ASSERT_TRUE(device->storeSettings(true)) << KVR_Object::getLastError();
    ASSERT_EQ(device->blockWrites.size(), 1u);
    EXPECT_EQ(device->blockWrites[0].size(), c.length);
    EXPECT_EQ(block::getU32(device->blockWrites[0].data(), 64), static_cast<uint32_t>(-720));
    EXPECT_EQ(device->restarts.load(), 0);
  }

  // Firmware 0x100 takes no block at all. Both calls must fail before touching anything, so
  // neither the block nor the record may have been written.
  auto old = open(0x100);
  old->setSettingValue(SUID_TimeZone, KVR_Variant(5));
  // The last error outlives the call that set it. Clearing it first proves that the code checked
  // below comes from this call.
  clearError();
  EXPECT_FALSE(old->storeSettings(false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  clearError();
  EXPECT_FALSE(old->restoreDefaultSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_TRUE(old->blockWrites.empty());
  EXPECT_EQ(writesOf(*old, ConfName), 0u);
}

TEST_F(Brane3ATest, StoreWritesOnlyWhatChangedAndRestartsOnlyThen) {
  auto device = open(0x210);
  ASSERT_TRUE(device->storeSettings(false));
  EXPECT_TRUE(device->blockWrites.empty());
  EXPECT_EQ(writesOf(*device, ConfName), 0u);
  EXPECT_EQ(device->restarts.load(), 0) << "nothing changed, nothing restarts";

  // A setting of the record does not touch the block.
  device->setSettingValue(B3::SUID_Brane3A_SleepTime, KVR_Variant(45));
  // The synchronized state speaks for the block alone. It stays true here although the record
  // still has a change waiting, so it cannot tell whether storeSettings has work to do.
  EXPECT_TRUE(device->areSettingsSynchronized(false));
  ASSERT_TRUE(device->storeSettings(false));
  EXPECT_TRUE(device->blockWrites.empty());
  EXPECT_EQ(writesOf(*device, ConfName), 1u);
  EXPECT_EQ(device->restarts.load(), 1);
  const std::vector<uint8_t>& file = device->storage.files[ConfName];
  ASSERT_EQ(file.size(), B3::ConfSize);
  EXPECT_EQ(block::getU32(file.data(), 76), 45u);
  ASSERT_TRUE(device->storeSettings(false));
  EXPECT_EQ(writesOf(*device, ConfName), 1u) << "written once";
  EXPECT_EQ(device->restarts.load(), 1);

  // A failed file write keeps the record marked; the block written before
  // stays written.
  device->setSettingValue(SUID_Latitude, KVR_Variant(51.5));
  device->setSettingValue(B3::SUID_Brane3A_SleepTime, KVR_Variant(50));
  // Makes writes of the record fail while the block still goes through.
  device->storage.failing[ConfName] = KVR_Error_CommunicationError;
  EXPECT_FALSE(device->storeSettings(true));
  // The block is sent before the record, so it counts as written although the store as a whole
  // failed.
  EXPECT_EQ(device->blockWrites.size(), 1u);
  EXPECT_TRUE(device->areSettingsSynchronized(false));
  device->storage.failing.clear();
  ASSERT_TRUE(device->storeSettings(true));
  // Still one block: the retry sends just the part that failed, the record with its 50 at byte 76.
  EXPECT_EQ(device->blockWrites.size(), 1u);
  EXPECT_EQ(block::getU32(device->storage.files[ConfName].data(), 76), 50u);
}

// Port 2430 is skipped in the direction of the change: coming from 2429 it becomes 2431, coming
// from 2500 it becomes 2429. Larger numbers are cut to 16 bits, so 0x10000 + 80 ends as 80.
TEST_F(Brane3ATest, ThePortNeverBecomesTheReservedOne) {
  const struct {
    unsigned stored;
    unsigned asked;
    uint16_t expected;
  } cases[] = {{2429, 2430, 2431}, {2500, 2430, 2429}, {0, 2431, 2431}, {0, 0x10000 + 80, 80}};
  auto device = open(0x210);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    // Sets the port that the next call is compared with. Without it the result would depend on the
    // case before.
    device->setSettingValue(SUID_Port, KVR_Variant(c.stored));
    device->setSettingValue(SUID_Port, KVR_Variant(c.asked));
    EXPECT_EQ(block::getU16(device->mirror().data(), 94), c.expected);
    EXPECT_EQ(get(*device, SUID_Port).toUint32(), c.expected);
  }
}

// The offsets are those of the record, not of the block. A byte that matches no choice falls back
// instead of failing: language 6 reads as "English", while 10 is a real value and reads as
// "Korean".
TEST_F(Brane3ATest, ChoicesStoreTheirValueAndUnknownBytesReadAsTheFirst) {
  const struct {
    uint32_t id;
    uint32_t offset;
    uint8_t stored;
    const char* reads;
  } stored[] = {
      {B3::SUID_Brane3A_Language, 109, 6, "English"},        {B3::SUID_Brane3A_Language, 109, 10, "Korean"},
      {B3::SUID_Brane3A_SceneTrigger, 89, 3, "TimeDelay"},   {B3::SUID_Brane3A_SceneTrigger, 89, 4, "TimeDelay"},
      {B3::SUID_Brane3A_SceneTrigger, 89, 1, "SceneButton"}, {B3::SUID_Brane3A_ModeDefault, 54, 3, "SpeedFunc"},
  };
  for (const auto& c : stored) {
    SCOPED_TRACE(c.reads);
    // Holds c by reference, which is valid as long as open() runs within the same turn of the
    // loop.
    prepare = [&](MemoryBrane3A& device) { device.storage.files[ConfName] = confWith(c.offset, c.stored); };
    auto device = open(0x210);
    EXPECT_EQ(choiceName(get(*device, c.id)), c.reads);
  }
  // The last lambda refers to a loop variable that no longer exists, so it has to go before the
  // next open() calls it.
  prepare = nullptr;

  auto device = open(0x210);
  // What reaches the record is the value of the choice, 7 at byte 109, not its name.
  device->setSettingValue(B3::SUID_Brane3A_Language, KVR_NamedVariant(KVR_WString("Chinese"), KVR_Variant(7)));
  EXPECT_EQ(choiceName(get(*device, B3::SUID_Brane3A_Language)), "Chinese");
  ASSERT_TRUE(device->storeSettings(true));
  EXPECT_EQ(device->storage.files[ConfName][109], 7);
}

// One setting id is served by two fields: four address bytes at 136 before 0x210, a text of 32
// bytes at 204 from there on. Both are filled beforehand, so a read from the wrong field shows at
// once.
TEST_F(Brane3ATest, TheTimeServerIsAnAddressBefore0x210AndANameFrom0x210) {
  prepare = [](MemoryBrane3A& device) {
    const uint8_t address[4] = {192, 168, 1, 9};
    std::copy(address, address + 4, device.deviceBlock.begin() + 136);
    block::putText(device.deviceBlock.data(), 204, 32, "time.example.org");
  };
  auto before = open(0x20F);
  EXPECT_EQ(get(*before, SUID_Ntp).toString(), "192.168.1.9");
  before->setSettingValue(SUID_Ntp, KVR_Variant(std::string("10.0.0.2")));
  EXPECT_EQ(std::vector<uint8_t>(before->mirror().begin() + 136, before->mirror().begin() + 140),
            (std::vector<uint8_t>{10, 0, 0, 2}));
  before->setSettingValue(SUID_Ntp, KVR_Variant(std::string()));
  EXPECT_EQ(get(*before, SUID_Ntp).toString(), "10.0.0.2") << "an empty server stores nothing";
  // Setting the address must leave the name field alone, though the 0x20F block already has room
  // for it.
  EXPECT_EQ(block::getText(before->mirror().data(), 204, 32), "time.example.org");

  auto from = open(0x210);
  EXPECT_EQ(get(*from, SUID_Ntp).toString(), "time.example.org");
  // Fills the field to its last byte, leaving no room for a terminating zero. Reading must
  // therefore stop at 32 by itself, and the "cut" after it is dropped.
  const std::string name32(32, 'n');
  from->setSettingValue(SUID_Ntp, KVR_Variant(name32 + "cut"));
  EXPECT_EQ(get(*from, SUID_Ntp).toString(), name32);
  EXPECT_EQ(from->mirror()[136], 192) << "the address field is not the name's";

  // The clock's time-server operation refuses a server without an address.
  from->ensureSettingItems();
  EXPECT_FALSE(from->setNtp(true, ""));
  EXPECT_EQ(get(*from, SUID_Ntp).toString(), name32);
  // A refused call changes neither the server nor the enable flag; a successful one sets both, the
  // flag in byte 132.
  EXPECT_FALSE(get(*from, SUID_NtpEnable).toBool());
  EXPECT_TRUE(from->setNtp(true, "127.0.0.1"));
  EXPECT_EQ(get(*from, SUID_Ntp).toString(), "127.0.0.1");
  EXPECT_EQ(from->mirror()[132], 1);
}

// The mode and the scene number depend on each other: "Scene StartupEnable" needs a scene to
// start, "Scene OFF" has none. Changing the mode must adjust the number and the enabled state of
// the scene item as well.
TEST_F(Brane3ATest, FirstStartModeKeepsTheSceneNumberInStep) {
  prepare = [](MemoryBrane3A& device) {
    std::vector<uint8_t> record = confWith(32, 0);
    block::putU32(record.data(), 48, 0);
    device.storage.files[ConfName] = record;
  };
  auto device = open(0x210);
  device->ensureSettingItems();
  // Fetched once and kept, so the later isEnabled() check shows that changing the mode updates
  // this very item.
  KVR_SettingItem* scene = device->getSettingItemByUID(B3::SUID_Brane3A_FirstStartScene);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(choiceName(get(*device, B3::SUID_Brane3A_FirstStartMode)), "Scene OFF");
  EXPECT_FALSE(scene->isEnabled());

  device->setSettingValue(B3::SUID_Brane3A_FirstStartMode, KVR_Variant(2));
  EXPECT_EQ(choiceName(get(*device, B3::SUID_Brane3A_FirstStartMode)), "Scene StartupEnable");
  EXPECT_TRUE(scene->isEnabled());
  // The number was 0, which names no scene, so switching the mode on raised it to 1.
  EXPECT_EQ(get(*device, B3::SUID_Brane3A_FirstStartScene).toInt(), 1);
  device->setSettingValue(B3::SUID_Brane3A_FirstStartMode, KVR_Variant(1));
  EXPECT_EQ(choiceName(get(*device, B3::SUID_Brane3A_FirstStartMode)), "Scene Recover");
  device->setSettingValue(B3::SUID_Brane3A_FirstStartMode, KVR_Variant(0));
  EXPECT_EQ(choiceName(get(*device, B3::SUID_Brane3A_FirstStartMode)), "Scene OFF");
  EXPECT_EQ(get(*device, B3::SUID_Brane3A_FirstStartScene).toInt(), 0);
  ASSERT_TRUE(device->storeSettings(true));
  EXPECT_EQ(device->storage.files[ConfName][32], 0);
}

// The software password occupies bytes 140 to 171 and the remote one 172 to 203, each with its
// length in a separate byte, 134 and 98.
TEST_F(Brane3ATest, PasswordsStayWithinTheirFieldsAndNeverLeave) {
  prepare = [](MemoryBrane3A& device) {
    device.deviceBlock[134] = 200;  // software password length as a broken device reports it
    std::fill(device.deviceBlock.begin() + 140, device.deviceBlock.begin() + 204, 'p');
    std::fill(device.deviceBlock.begin() + 204, device.deviceBlock.begin() + 236, 's');
    std::memcpy(device.deviceBlock.data() + KVR_ZelDevice::PasswordOffset, "head", 4);
  };
  auto device = open(0x210);
  // The stated length of 200 would run from 140 to 340, past the end of the block. Reading limits
  // it to the 32 bytes of the field.
  EXPECT_EQ(get(*device, SUID_SoftwarePassword).toWString().toUtf8String(), std::string(32, 'p'));

  const std::string long40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  device->setSettingValue(SUID_RemotePassword, KVR_Variant(KVR_WString(long40)));
  EXPECT_EQ(device->mirror()[98], 32);
  EXPECT_EQ(std::string(device->mirror().begin() + 172, device->mirror().begin() + 204), long40.substr(0, 32));
  EXPECT_EQ(device->mirror()[204], 's') << "the field ends at 204";
  EXPECT_EQ(get(*device, SUID_RemotePassword).toWString().toUtf8String(), long40.substr(0, 32));
  // A shorter one leaves nothing of the longer behind.
  KVR_WString accented;
  // Three characters but five bytes in UTF-8. The length byte counts bytes, so 5 is expected, and
  // byte 177 (172 + 5) is the first one that must have been zeroed.
  accented.fromUtf8String("\xC3\xA9t\xC3\xA9");
  device->setSettingValue(SUID_RemotePassword, KVR_Variant(accented));
  EXPECT_EQ(device->mirror()[98], 5);
  EXPECT_EQ(device->mirror()[177], 0);
  EXPECT_EQ(get(*device, SUID_RemotePassword).toWString(), accented);

  // The block handed to another instance carries no password.
  std::vector<unsigned char> handed;
  ASSERT_TRUE(device->readSettingsBlockForHandOver(handed));
  ASSERT_EQ(handed.size(), B3::BlockSize);
  EXPECT_TRUE(std::all_of(handed.begin() + 140, handed.begin() + 204, [](unsigned char b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(handed.begin() + 22, handed.begin() + 32, [](unsigned char b) { return b == 0; }));
  // Clearing stops where the passwords end; the time-server name is handed over.
  EXPECT_EQ(handed[204], 's');
  // Nor does the export.
  const std::string exported = showxml::serialize(device->toXmlNode());
  // Proves that the setting is in the export at all. Otherwise the missing "pppp" could just mean
  // that it was left out.
  EXPECT_NE(exported.find("Software Password"), std::string::npos);
  EXPECT_EQ(exported.find("pppp"), std::string::npos);
}

// Starts with unsaved changes in both the block and the record, so the defaults have to replace
// them rather than merge with them.
TEST_F(Brane3ATest, DefaultsAreWrittenAndBecomeWhatMemoryShows) {
  auto device = open(0x11A);
  device->setSettingValue(SUID_TimeZone, KVR_Variant(-300));
  device->setSettingValue(B3::SUID_Brane3A_SleepTime, KVR_Variant(60));
  ASSERT_TRUE(device->restoreDefaultSettings(true)) << KVR_Object::getLastError();
  ASSERT_EQ(device->blockWrites.size(), 1u);
  const std::vector<uint8_t>& sent = device->blockWrites[0];
  ASSERT_EQ(sent.size(), 204u);
  const std::array<uint8_t, B3::BlockSize> defaults = B3::defaultSettingsBlock();
  // The header is not copied from the defaults: the device keeps its serial number, where the
  // default block has 0xFFFFFFFF. From byte 32 on, the sent block equals the defaults.
  EXPECT_EQ(block::getU32(sent.data(), 0), 650123u);
  EXPECT_EQ(block::getU32(sent.data(), 4), 0x11111111u);
  EXPECT_EQ(block::getText(sent.data(), KVR_ZelDevice::NameOffset, 10), "DEFAULT");
  EXPECT_TRUE(std::equal(sent.begin() + 32, sent.end(), defaults.begin() + 32));
  EXPECT_EQ(device->storage.files[ConfName], B3::defaultConfRecord());
  EXPECT_EQ(device->restarts.load(), 0);

  EXPECT_EQ(get(*device, SUID_TimeZone).toInt(), 60);
  EXPECT_EQ(get(*device, B3::SUID_Brane3A_SleepTime).toInt(), 30);
  EXPECT_EQ(device->getName().toUtf8String(), "DEFAULT");
  // A restart is allowed here, but with nothing left to write there is none.
  ASSERT_TRUE(device->storeSettings(false));
  EXPECT_EQ(device->blockWrites.size(), 1u) << "memory and device agree";
  EXPECT_EQ(writesOf(*device, ConfName), 1u);
  EXPECT_EQ(device->restarts.load(), 0);

  const std::vector<uint8_t> record = B3::defaultConfRecord();
  EXPECT_EQ(block::getU32(record.data(), 0), 0x113u);
  EXPECT_EQ(record[111], 23);
  EXPECT_EQ(record[9], 4);
  EXPECT_EQ(block::getU32(record.data(), 56), 120u);
  EXPECT_EQ(block::getU32(defaults.data(), 0), 0xFFFFFFFFu);
  EXPECT_EQ(std::vector<uint8_t>(defaults.begin() + 124, defaults.begin() + 128), (std::vector<uint8_t>{8, 8, 8, 8}));
  // Timings start at byte 36 with eight bytes for each universe, so 36 + 16 + 2 is the second
  // timing of universe 2.
  EXPECT_EQ(block::getU16(defaults.data(), 36 + 16 + 2), 18u);

  // With a restart the block and the record are read back.
  const int reads = device->blockReads.load();
  ASSERT_TRUE(device->restoreDefaultSettings(false));
  EXPECT_EQ(device->restarts.load(), 1);
  EXPECT_EQ(device->blockReads.load(), reads + 1);
}

// Universes count from 0, so 2 is accepted and 3 is out of bounds. A refused call must leave both
// the mirror and the synchronized state as they were.
TEST_F(Brane3ATest, TimingsAndReceivedBlocks) {
  auto device = open(0x210);
  const std::array<uint8_t, B3::BlockSize> before = device->mirror();
  const unsigned short timings[4] = {7, 4224, 384, 0};
  clearError();
  EXPECT_FALSE(device->setUniverseTimings(3, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(device->mirror(), before);
  EXPECT_TRUE(device->areSettingsSynchronized(false));
  ASSERT_TRUE(device->setUniverseTimings(2, timings));
  EXPECT_FALSE(device->areSettingsSynchronized(false));
  std::array<uint8_t, B3::BlockSize> expected = before;
  // Four 16-bit numbers, low byte first: 4224 is 0x1080 and becomes 0x80, 0x10; 384 is 0x0180 and
  // becomes 0x80, 0x01. They belong at 36 + 2 * 8 = 52.
  const uint8_t bytes[8] = {7, 0, 0x80, 0x10, 0x80, 0x01, 0, 0};
  std::copy(bytes, bytes + 8, expected.begin() + 52);
  EXPECT_EQ(device->mirror(), expected);

  // One byte short is enough to be refused, with the unsaved timings left in place.
  std::vector<unsigned char> received(B3::BlockSize - 1, 0);
  clearError();
  EXPECT_FALSE(device->applyConfigurationBlock(received));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(device->mirror(), expected);
  received.assign(B3::BlockSize, 0);
  block::putU32(received.data(), 0, 650124);
  block::putU32(received.data(), 64, 90);
  ASSERT_TRUE(device->applyConfigurationBlock(received));
  // A received block counts as the device's own state, so it replaces the unsaved timings and
  // leaves nothing to store. Its first four bytes also give the serial number.
  EXPECT_TRUE(device->areSettingsSynchronized(false));
  EXPECT_EQ(device->getSerialNumber(), 650124u);
  EXPECT_EQ(get(*device, SUID_TimeZone).toInt(), 90);
}

TEST_F(Brane3ATest, FirmwareDecidesClockLevelUpnpAndShowFiles) {
  const struct {
    uint16_t firmware;
    int level;
    bool upnp;
    uint32_t showVersion;
  } cases[] = {{0x100, 1, false, 0x202},
               {0x102, 1, false, 0x203},
               {0x103, 2, false, 0x203},
               {0x20F, 2, false, 0x203},
               {0x210, 2, true, 0x203}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firmware);
    // Built without open(), as these answers follow from the firmware alone and need no settings
    // read.
    MemoryBrane3A device(c.firmware);
    EXPECT_EQ(device.getDstRuleLevel(), c.level);
    EXPECT_EQ(device.isUpnpIgdSupported(), c.upnp);
    EXPECT_EQ(device.isGetUpnpInformationsSupported(), c.upnp);
    EXPECT_EQ(device.getVersion(), c.showVersion);
    EXPECT_EQ(device.getMaxSceneCount(), 500u);
    EXPECT_EQ(device.getMaxPageCount(), 10u);
    // The size in memory is the same for every firmware, even where a shorter block is sent.
    EXPECT_EQ(device.getSettingsBlockSize(), 236u);
  }
}

TEST_F(Brane3ATest, NetworkAndInternetFieldsKeepTheirLayout) {
  auto device = open(0x210);
  device->setSettingValue(SUID_Address, KVR_Variant(KVR_HostAddress(192, 168, 1, 20)));
  // The number is stored with its high byte first, as 1, 2, 3, 4, unlike the timings, which go low
  // byte first.
  device->setSettingValue(SUID_DnsServer, KVR_Variant(0x01020304u));
  device->setSettingValue(SUID_Mac, KVR_Variant(std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // Three bytes are no hardware address; the call is ignored and the six set before remain.
  device->setSettingValue(SUID_Mac, KVR_Variant(std::vector<uint8_t>{9, 9, 9}));
  device->setSettingValue(SUID_EthernetEnabled, KVR_Variant(true));
  device->setSettingValue(SUID_UpnpIgdEnabled, KVR_Variant(true));
  device->setSettingValue(SUID_LanUsageEnabled, KVR_Variant(true));
  // Wider than a port, so the upper bits are lost: 0x12345 becomes 0x2345.
  device->setSettingValue(SUID_PublicUdpPort, KVR_Variant(0x12345u));
  const std::array<uint8_t, B3::BlockSize>& b = device->mirror();
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 106, b.begin() + 110), (std::vector<uint8_t>{192, 168, 1, 20}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 124, b.begin() + 128), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 118, b.begin() + 124), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(b[104], 1);
  // Compares whole bytes, so a setter that also changed a neighbouring bit would fail here.
  EXPECT_EQ(b[133], 0x02);
  EXPECT_EQ(b[135], 0x01);
  EXPECT_EQ(block::getU16(b.data(), 100), 0x2345u);
  EXPECT_EQ(get(*device, SUID_Address).to_KVR_HostAddress().toString(), "192.168.1.20");
  EXPECT_EQ(get(*device, SUID_DnsServer).toUint32(), 0x01020304u);
  // UPnP on, but no answer from the device: the stored port.
  EXPECT_EQ(get(*device, SUID_PublicUdpPort).toUint32(), 0x2345u);
  EXPECT_TRUE(get(*device, SUID_UpnpIgdEnabled).toBool());
  EXPECT_FALSE(get(*device, SUID_InternetEnabled).toBool());
  // With the device's answer, the router's ports.
  device->upnpAnswers = true;
  device->upnp.publicTcpPort = 8080;
  device->upnp.publicUdpPort = 9090;
  EXPECT_EQ(get(*device, SUID_PublicTcpPort).toUint32(), 8080u);
  EXPECT_EQ(get(*device, SUID_PublicUdpPort).toUint32(), 9090u);
  // With UPnP off the stored port is back although the router's answer is still there, so reading
  // 9090 never overwrote it.
  device->setSettingValue(SUID_UpnpIgdEnabled, KVR_Variant(false));
  EXPECT_EQ(get(*device, SUID_PublicUdpPort).toUint32(), 0x2345u);
}

}  // namespace
