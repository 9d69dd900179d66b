#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_DayMonth.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7C.h"
#include "support/TestErrors.h"
#include "support/families/Kelto7CMemory.h"
#include "unit/zel/models/kelto7/Kelto7UsbFixture.h"

namespace {

using block = KVR_FamilyBlock;
using k7c = KVR_Kelto7C;

struct Kelto7CTest : ::testing::Test {
  void SetUp() override {
    block::putU32(device.deviceBlock.data(), 4, 0x0BADCAFE);
    block::putU32(device.deviceBlock.data(), 64, 120);
    ASSERT_TRUE(device.reloadSettings());
    ASSERT_TRUE(device.areSettingsSynchronized(false));
  }
  KVR_Variant value(uint32_t id) {
    KVR_Variant read;
    device.getSettingValue(id, read);
    return read;
  }

  MemoryKelto7C device{120001};
};

TEST_F(Kelto7CTest, DefaultsAreAlwaysWrittenAndRestartOnlyWhenAsked) {
  ASSERT_TRUE(device.restoreDefaultSettings(true)) << "synchronised settings are no reason to skip it";
  ASSERT_EQ(device.blockWrites.size(), 1u);
  const std::vector<uint8_t>& sent = device.blockWrites[0];
  ASSERT_EQ(sent.size(), k7c::BlockSize);
  EXPECT_EQ(block::getU32(sent.data(), 0), 120001u);
  EXPECT_EQ(block::getU32(sent.data(), 4), 0x0BADCAFEu);
  EXPECT_EQ(block::getText(sent.data(), KVR_ZelDevice::NameOffset, 10), "DEFAULT");
  EXPECT_EQ(block::getText(sent.data(), KVR_ZelDevice::PasswordOffset, 10), "");
  EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 32, sent.begin() + 36), (std::vector<uint8_t>{31, 3, 27, 10}));
  for (uint32_t universe = 0; universe < 3; ++universe) {
    SCOPED_TRACE(universe);
    const uint32_t at = 36 + 8 * universe;
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + at, sent.begin() + at + 8),
              (std::vector<uint8_t>{100, 0, 18, 0, 2, 0, 1, 0}));
  }
  EXPECT_EQ(block::getU32(sent.data(), 64), 60u);
  EXPECT_DOUBLE_EQ(block::getDouble(sent.data(), 72), 43.6);
  EXPECT_DOUBLE_EQ(block::getDouble(sent.data(), 80), 3.883);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 92, sent.begin() + 106),
            (std::vector<uint8_t>{0, 0, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1}));
  EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 106, sent.end()), std::vector<uint8_t>(9, 0));
  EXPECT_EQ(device.restarts.load(), 0);
  EXPECT_EQ(value(SUID_TimeZone).toInt(), 60) << "memory shows the defaults";

  ASSERT_TRUE(device.restoreDefaultSettings(true));
  EXPECT_EQ(device.blockWrites.size(), 2u) << "written again";

  const int reads = device.blockReads.load();
  ASSERT_TRUE(device.restoreDefaultSettings(false));
  EXPECT_EQ(device.blockWrites.size(), 3u);
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_EQ(device.blockReads.load(), reads + 1) << "read back after the restart";
}

TEST_F(Kelto7CTest, StoreWritesOnlyAfterAChangeAndRestartsUnlessAsked) {
  EXPECT_TRUE(device.storeSettings(true));
  EXPECT_TRUE(device.blockWrites.empty());

  // No name item: id 0 reads nothing and changes no byte.
  KVR_Variant untouched(std::string("kept"));
  device.getSettingValue(SUID_Name, untouched);
  EXPECT_EQ(untouched.toString(), "kept");
  // The DNS server has no field, yet the next store writes the block.
  const std::array<uint8_t, k7c::BlockSize> before = device.block();
  device.setSettingValue(SUID_DnsServer, KVR_Variant(KVR_HostAddress(8, 8, 8, 8)));
  EXPECT_EQ(device.block(), before);
  EXPECT_FALSE(device.areSettingsSynchronized(false));
  ASSERT_TRUE(device.storeSettings(true));
  ASSERT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.blockWrites[0], device.deviceBlock) << "the block as it was read";
  EXPECT_EQ(device.restarts.load(), 0);

  device.setSettingValue(SUID_TimeZone, KVR_Variant(-720));
  ASSERT_TRUE(device.storeSettings(false));
  EXPECT_EQ(device.blockWrites.size(), 2u);
  EXPECT_EQ(device.restarts.load(), 1);
  EXPECT_EQ(static_cast<int32_t>(block::getU32(device.blockWrites[1].data(), 64)), -720);
}

TEST_F(Kelto7CTest, BlockSettingsLiveAtTheirOffsets) {
  EXPECT_EQ(value(SUID_TimeZone).toInt(), 120) << "as read";
  KVR_DayMonth winter;
  winter.day = 27;
  winter.month = 10;
  device.setSettingValue(SUID_SimpleWinterDST, KVR_Variant(winter));
  device.setSettingValue(SUID_Latitude, KVR_Variant(40.75));
  device.setSettingValue(SUID_EthernetEnabled, KVR_Variant(true));
  device.setSettingValue(SUID_Address, KVR_Variant(KVR_HostAddress(10, 0, 0, 7)));
  device.setSettingValue(SUID_Mask, KVR_Variant(0xFFFF0000u));
  const unsigned short timings[4] = {100, 18, 2, 1};
  ASSERT_TRUE(device.setUniverseTimings(1, timings));
  clearError();
  EXPECT_FALSE(device.setUniverseTimings(3, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);

  const std::array<uint8_t, k7c::BlockSize>& bytes = device.block();
  EXPECT_EQ(bytes[34], 27);
  EXPECT_EQ(bytes[35], 10);
  EXPECT_DOUBLE_EQ(block::getDouble(bytes.data(), 72), 40.75);
  EXPECT_EQ(bytes[92], 1);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 94, bytes.begin() + 102),
            (std::vector<uint8_t>{10, 0, 0, 7, 255, 255, 0, 0}));
  EXPECT_EQ(block::getU16(bytes.data(), 44), 100);
  EXPECT_EQ(value(SUID_Address).to_KVR_HostAddress().toString(), "10.0.0.7");
  EXPECT_TRUE(value(SUID_EthernetEnabled).toBool());
  EXPECT_FALSE(value(SUID_Dhcp).toBool());

  KVR_Variant kept(5);
  for (uint32_t id : {SUID_Ntp, SUID_NtpEnable, SUID_Mac, SUID_DnsServer, SUID_StartingScene}) {
    SCOPED_TRACE(id);
    device.getSettingValue(id, kept);
    EXPECT_EQ(kept.toInt(), 5);
  }
  EXPECT_EQ(device.getPeripheralFirmwareCount(), 0u);
  EXPECT_EQ(device.getPeripheralName(0), "");
}

TEST_F(Kelto7CTest, TheTreeHoldsTheClockAndEthernetItemsOnly) {
  std::vector<uint32_t> ids;
  for (uint32_t index = 0; index < device.getSettingsCount(); ++index)
    ids.push_back(device.getSettingItem(index)->getID());
  const std::vector<uint32_t> expected = {4, 3, 2, 5, 6, 11, 12, 13, 14, 15};
  EXPECT_EQ(ids, expected);
  // The clock facet works through them.
  int zone = 0;
  double latitude = 0;
  double longitude = 0;
  ASSERT_TRUE(device.getSunriseSunsetParam(zone, latitude, longitude));
  EXPECT_EQ(zone, 120);
  EXPECT_FALSE(device.isNtpSupported());
}

TEST_F(Kelto7CTest, ReceivedBlocksAreCheckedForLength) {
  std::vector<unsigned char> received(k7c::BlockSize - 1, 0);
  clearError();
  EXPECT_FALSE(device.applyConfigurationBlock(received));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  received.assign(k7c::BlockSize, 0);
  block::putU32(received.data(), 0, 120001);
  block::putU32(received.data(), 64, 30);
  ASSERT_TRUE(device.applyConfigurationBlock(received));
  EXPECT_EQ(value(SUID_TimeZone).toInt(), 30);
  EXPECT_TRUE(device.areSettingsSynchronized(false));
}

}  // namespace

namespace {

using Kelto7CUsbTest = Kelto7UsbFixture<SimUsbKelto7C>;

TEST_F(Kelto7CUsbTest, TheBlockTravelsOverTheDeviceAndRestartsIt) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(simkelto7::Kelto7CProductId, "01D4C1"));
  ASSERT_TRUE(device->restoreDefaultSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0, {0x00})), 1u) << sim->log().dump();
  std::vector<uint8_t> held = simBlock(k7c::BlockSize);
  EXPECT_EQ(block::getU32(held.data(), 0), 0x1D4C1u);
  EXPECT_EQ(block::getText(held.data(), KVR_ZelDevice::NameOffset, 10), "DEFAULT");
  EXPECT_EQ(device->getName().toUtf8String(), "DEFAULT") << "read back after the restart";
  settle();

  sim->log().clear();
  device->getSettingItemByUID(SUID_Gateway)->setValue(KVR_Variant(KVR_HostAddress(10, 1, 2, 3)), false);
  ASSERT_TRUE(device->storeSettings(false)) << KVR_Object::getLastError();
  EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0, {0x00})), 1u);
  held = simBlock(k7c::BlockSize);
  EXPECT_EQ(std::vector<uint8_t>(held.begin() + 102, held.begin() + 106), (std::vector<uint8_t>{10, 1, 2, 3}));
  settle();
  EXPECT_TRUE(device->storeSettings(false));
  EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0, {0x00})), 1u) << "nothing changed since";
}

}  // namespace
