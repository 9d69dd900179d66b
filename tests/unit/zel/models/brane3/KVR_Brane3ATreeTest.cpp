#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "support/families/Brane3AVariants.h"

namespace {

using B3 = KVR_Brane3A;

std::vector<uint32_t> idsOf(MemoryBrane3A& device) {
  std::vector<uint32_t> ids;
  const uint32_t count = device.getSettingsCount();
  for (uint32_t i = 0; i < count; ++i) ids.push_back(device.getSettingItem(i)->getID());
  return ids;
}

bool has(MemoryBrane3A& device, uint32_t id) {
  return device.getSettingItemByUID(id) != nullptr;
}

TEST(Brane3ATreeTest, TheNewestFirmwareListsEveryItemInOrder) {
  MemoryBrane3A device(0x210);
  ASSERT_TRUE(device.reloadSettings());
  const std::vector<uint32_t> expected = {28, 46, 48, 47, 49, 66, 63, 62, 77, 41, 50, 52, 51, 54, 61, 55, 57, 56, 58,
                                          60, 45, 29, 30, 32, 40, 90, 75, 89, 59, 65, 44, 33, 34, 35, 36, 37, 38, 88,
                                          39, 67, 68, 69, 70, 71, 72, 73, 76, 42, 80, 82, 83, 84, 0,  4,  3,  2,  5,
                                          6,  7,  8,  11, 12, 13, 14, 15, 16, 27, 85, 18, 17, 20, 19, 21, 24, 22, 23};
  EXPECT_EQ(idsOf(device), expected);

  const struct {
    uint32_t id;
    const char* group;
    const char* name;
    KVR_Variant::VariantType type;
    int minimum;
    int maximum;
    size_t choices;
  } items[] = {
      {B3::SUID_Brane3A_FirstStartMode, "FirstStart", "F First start mode", KVR_Variant::NamedVariantType, 0, 0, 3},
      {B3::SUID_Brane3A_Language, "Language", "L Language", KVR_Variant::NamedVariantType, 0, 0, 10},
      {B3::SUID_Brane3A_SleepTime, "Graphics", "G Sleep time", KVR_Variant::IntType, 30, 99, 0},
      {B3::SUID_Brane3A_SensitiveAutoTime, "Sensitive", "S Auto time", KVR_Variant::IntType, 60, 300, 0},
      {B3::SUID_Brane3A_LtpMode, "DMX Output", "X alphab/LTP mode", KVR_Variant::NamedVariantType, 0, 0, 2},
      {B3::SUID_Brane3A_SyncBlackOut, "Ethernet", "Sync Black-Out", KVR_Variant::BoolType, 0, 0, 0},
      {SUID_Name, "About", "A Device name", KVR_Variant::StringType, 0, 0, 0},
  };
  for (const auto& c : items) {
    SCOPED_TRACE(c.name);
    KVR_SettingItem* item = device.getSettingItemByUID(c.id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getCategoryName(), c.group);
    EXPECT_EQ(item->getName(), c.name);
    EXPECT_EQ(item->getPropertyType(), c.type);
    EXPECT_EQ(item->getAllowedValues().size(), c.choices);
    if (c.type == KVR_Variant::IntType) {
      EXPECT_EQ(item->getMinValue().toInt(), c.minimum);
      EXPECT_EQ(item->getMaxValue().toInt(), c.maximum);
    }
  }
  // The items read the family's values.
  EXPECT_EQ(device.getSettingItemByUID(B3::SUID_Brane3A_SleepTime)->getValue().toInt(), 30);
  EXPECT_EQ(device.getSettingItemByUID(SUID_Name)->getValue().toString(), "Stage");
}

TEST(Brane3ATreeTest, OlderFirmwaresLeaveOutWhatTheyLack) {
  const struct {
    uint16_t firmware;
    KVR_BusType bus;
    std::vector<uint32_t> present;
    std::vector<uint32_t> absent;
    bool nameEnabled;
  } cases[] = {
      {0x101, KVR_BusType_ZelUsb, {33, 34, 2, 6}, {41, 35, 36, 17, 18, 19, 20, 21, 22, 23, 24, 7, 8}, true},
      {0x102, KVR_BusType_ZelUsb, {41}, {35, 17}, true},
      {0x103, KVR_BusType_ZelUsb, {2, 3, 4, 5, 6}, {7, 8}, true},
      {0x104, KVR_BusType_ZelUsb, {7, 8}, {}, true},
      {0x200, KVR_BusType_ZelUsb, {41, 17, 18, 19, 20, 21}, {35, 36, 22, 23, 24}, true},
      {0x201, KVR_BusType_ZelNet, {35, 36, 17}, {24}, true},
      {0x1FF, KVR_BusType_ZelNet, {41}, {35, 36, 17, 18, 19, 20, 21}, false},
      {0x1FF, KVR_BusType_ZelUsb, {41}, {17}, true},
      {0x210, KVR_BusType_ZelNet, {35, 36, 22, 23, 24}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.firmware) + " on bus " + std::to_string(c.bus));
    MemoryBrane3A device(c.firmware, 650123, c.bus);
    ASSERT_TRUE(device.reloadSettings());
    for (uint32_t id : c.present) EXPECT_TRUE(has(device, id)) << id;
    for (uint32_t id : c.absent) EXPECT_FALSE(has(device, id)) << id;
    ASSERT_TRUE(has(device, SUID_Name));
    EXPECT_EQ(device.getSettingItemByUID(SUID_Name)->isEnabled(), c.nameEnabled);
  }
}

TEST(Brane3ATreeTest, ItemsFollowTheValuesThatGovernThem) {
  MemoryBrane3A device(0x210);
  ASSERT_TRUE(device.reloadSettings());
  KVR_SettingItem* ports = device.getSettingItemByUID(B3::SUID_Brane3A_PortsEnable);
  ASSERT_NE(ports, nullptr);
  ports->setValue(KVR_Variant(false), false);
  EXPECT_FALSE(device.getSettingItemByUID(B3::SUID_Brane3A_PortsBinaryMode)->isEnabled());
  EXPECT_FALSE(device.getSettingItemByUID(B3::SUID_Brane3A_PortsReplay)->isEnabled());
  ports->setValue(KVR_Variant(true), false);
  EXPECT_TRUE(device.getSettingItemByUID(B3::SUID_Brane3A_PortsReplay)->isEnabled());

  device.getSettingItemByUID(SUID_UpnpIgdEnabled)->setValue(KVR_Variant(true), false);
  EXPECT_FALSE(device.getSettingItemByUID(SUID_PublicTcpPort)->isEnabled());
  device.getSettingItemByUID(SUID_UpnpIgdEnabled)->setValue(KVR_Variant(false), false);
  EXPECT_TRUE(device.getSettingItemByUID(SUID_PublicUdpPort)->isEnabled());
}

}  // namespace
