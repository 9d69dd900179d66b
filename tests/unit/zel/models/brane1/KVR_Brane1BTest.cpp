// The Brane1B family on its in-memory variant: the line timings of its two
// universes, which settings mark the block changed, the block length, its
// tree and its limits.
#include <gtest/gtest.h>

#include <vector>

#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "support/TestErrors.h"
#include "support/families/Brane1Memory.h"

namespace {

using B1 = KVR_Brane1;
using block = KVR_FamilyBlock;
constexpr uint32_t Serial = 420003;

struct Brane1BFixture : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(device.reloadSettings()); }
  MemoryBrane1B device{Serial};
};

using Brane1BTest = Brane1BFixture;

TEST_F(Brane1BTest, UniverseTimingsTwoToFourGoToTheirSixBytes) {
  const std::vector<uint8_t> before(device.block(), device.block() + KVR_Brane1B::BlockSize);
  const unsigned short timings[4] = {7, 4224, 384, 0};
  ASSERT_TRUE(device.setUniverseTimings(1, timings));
  EXPECT_FALSE(device.areSettingsSynchronized(false));
  std::vector<uint8_t> expected = before;
  const uint8_t written[] = {0x80, 0x10, 0x80, 0x01, 0x00, 0x00};
  std::copy(written, written + 6, expected.begin() + 98);
  EXPECT_EQ(std::vector<uint8_t>(device.block(), device.block() + KVR_Brane1B::BlockSize), expected);

  clearError();
  EXPECT_FALSE(device.setUniverseTimings(2, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(std::vector<uint8_t>(device.block(), device.block() + KVR_Brane1B::BlockSize), expected);

  ASSERT_TRUE(device.storeSettings(true));
  ASSERT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(device.blockWrites[0].size(), KVR_Brane1B::BlockSize);
  EXPECT_EQ(device.blockWrites[0][98], 0x80);
}

TEST_F(Brane1BTest, OnlyBlockSettingsMarkTheBlockChanged) {
  device.setSettingValue(B1::SUID_PortsTriggering, KVR_Variant(false));
  EXPECT_TRUE(device.areSettingsSynchronized(false));
  EXPECT_TRUE(device.confChanged());
  ASSERT_TRUE(device.storeSettings(false));
  EXPECT_TRUE(device.blockWrites.empty());
  EXPECT_EQ(device.confWrites(), 1u);
  EXPECT_EQ(device.restarts.load(), 1) << "the record alone is a change the device runs with";

  device.setSettingValue(SUID_Address, KVR_Variant(KVR_HostAddress(10, 0, 0, 2)));
  EXPECT_FALSE(device.areSettingsSynchronized(false));
  device.setSettingValue(SUID_Name, KVR_Variant(std::string("Stage")));
  ASSERT_TRUE(device.storeSettings(true));
  ASSERT_EQ(device.blockWrites.size(), 1u);
  EXPECT_EQ(block::getText(device.blockWrites[0].data(), 12, 10), "Stage");
}

TEST_F(Brane1BTest, AReceivedBlockOfTheBrane1ALengthIsRefused) {
  std::vector<unsigned char> received(96, 0);
  EXPECT_FALSE(device.applyConfigurationBlock(received));
  received.assign(KVR_Brane1B::BlockSize, 0);
  block::putU32(received.data(), 0, Serial);
  block::putU16(received.data(), 92, 4224);
  EXPECT_TRUE(device.applyConfigurationBlock(received));
  EXPECT_EQ(block::getU16(device.block(), 92), 4224);
}

TEST_F(Brane1BTest, TheTreeHasNoPasswordOrLastSceneYetBothIdsAnswer) {
  std::vector<uint32_t> family;
  for (uint32_t i = 0; i < device.getSettingsCount(); ++i) {
    KVR_SettingItem* item = device.getSettingItem(i);
    if (item->getCategoryName() != "Ethernet") family.push_back(item->getID());
  }
  EXPECT_EQ(family.size(), 34u);
  EXPECT_EQ(device.item(SUID_Password), nullptr);
  EXPECT_EQ(device.item(B1::SUID_StartLastScene), nullptr);
  EXPECT_EQ(device.item(B1::SUID_SaveChanges)->getName(), "Savedimmer/speed/color change");

  device.setSettingValue(B1::SUID_StartLastScene, KVR_Variant(true));
  EXPECT_TRUE(device.value(B1::SUID_StartLastScene).toBool());
  EXPECT_EQ(device.conf(30), 1);
  EXPECT_EQ(device.value(SUID_Password).toString(), "secret");
}

TEST_F(Brane1BTest, DefaultsCarryTheStandardTimingsOfBothUniverses) {
  ASSERT_TRUE(device.restoreDefaultSettings(true));
  ASSERT_EQ(device.blockWrites.size(), 1u);
  const std::vector<uint8_t>& sent = device.blockWrites[0];
  for (uint32_t universe = 0; universe < 2; ++universe) {
    SCOPED_TRACE(universe);
    EXPECT_EQ(block::getU16(sent.data(), 92 + 6 * universe), 4224);
    EXPECT_EQ(block::getU16(sent.data(), 94 + 6 * universe), 384);
    EXPECT_EQ(block::getU16(sent.data(), 96 + 6 * universe), 0);
  }
  EXPECT_EQ(block::getText(sent.data(), 12, 10), "Brane_KE1");
  EXPECT_EQ(block::getU16(device.block(), 98), 4224) << "memory shows the defaults";
}

TEST_F(Brane1BTest, SampledLimitsMatchTheBrane1A) {
  MemoryBrane1A brane1A(Serial);
  const KVR_SsaSpecification& a = brane1A;
  const KVR_SsaSpecification& b = device;
  EXPECT_EQ(b.getStandAloneType(), a.getStandAloneType());
  EXPECT_EQ(b.getShowMemorySize(), a.getShowMemorySize());
  EXPECT_EQ(b.getMaxSceneCount(), a.getMaxSceneCount());
  EXPECT_EQ(b.getMaxTimeTriggerCount(), a.getMaxTimeTriggerCount());
  EXPECT_EQ(b.getMaxChannelCount(), a.getMaxChannelCount());
  EXPECT_EQ(b.getMaxPortTriggerCount(), a.getMaxPortTriggerCount());
  EXPECT_EQ(b.getEndianness(), a.getEndianness());
  EXPECT_EQ(b.getVersion(), a.getVersion());
  EXPECT_EQ(b.getScenesPerPage(), a.getScenesPerPage());
  EXPECT_EQ(b.getMaxPageCount(), a.getMaxPageCount());
  EXPECT_EQ(b.getMaxZoneCount(), a.getMaxZoneCount());
  EXPECT_EQ(b.getSupportedFrequencies(), a.getSupportedFrequencies());
  EXPECT_EQ(b.isEmptyPageOrSceneAllowed(), a.isEmptyPageOrSceneAllowed());
  EXPECT_EQ(device.getIndexesPerPage(), brane1A.getIndexesPerPage());
}

}  // namespace
