#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kavrone/zel/common/KVR_TesminSettings.h"
#include "support/TestErrors.h"
#include "support/families/Kelto7BMemory.h"

namespace {

using tesmin = KVR_TesminSettings;

// The infrared key table as the maker documents it: every record begins
// with 00 2C 11 05 05 05, followed by these 27 bytes.
std::vector<uint8_t> documentedKeyTable() {
  const char* const tails[] = {
      "06 06 05 05 06 11 10 11 10 11 10 11 05 05 11 05 05 06 06 05 10 11 05 11 11 10 11",
      "06 05 05 05 06 11 10 10 10 11 11 11 05 05 06 06 05 05 06 06 10 11 11 11 11 10 10",
      "06 05 05 05 06 10 10 10 11 11 11 11 10 06 06 05 05 06 06 05 05 11 11 11 11 10 10",
      "06 06 05 05 06 11 10 10 10 11 10 11 05 11 06 05 05 06 11 05 11 06 10 11 10 11 06",
      "06 06 05 05 06 11 10 11 10 11 10 11 05 10 06 05 05 06 06 05 10 06 11 11 11 10 11",
      "06 06 05 05 06 11 10 10 10 11 10 11 10 11 05 05 06 06 05 05 05 06 11 11 11 10 11",
      "06 05 05 05 06 11 10 10 10 11 11 11 10 06 06 05 05 06 11 05 05 11 10 11 10 11 05",
      "06 06 05 05 06 11 10 10 10 11 10 11 05 11 11 05 06 06 05 05 11 06 05 11 11 10 11",
      "06 06 05 05 06 11 10 11 10 11 10 11 10 11 10 06 06 05 05 05 06 06 05 11 11 10 11",
      "06 06 05 05 06 11 10 11 10 11 10 11 10 05 11 05 06 06 10 05 06 11 05 11 10 11 06",
      "06 06 05 05 06 11 10 10 10 11 10 11 05 11 06 10 06 06 05 05 11 06 10 06 11 10 11",
      "06 05 05 05 06 11 10 10 10 11 10 11 10 11 05 11 06 05 05 05 06 06 10 06 11 10 10",
      "06 06 05 05 06 11 10 11 10 11 10 11 10 05 06 10 06 06 10 05 06 11 11 06 10 11 06",
      "06 05 05 05 06 11 10 10 10 11 10 11 10 06 11 11 06 05 10 06 06 10 06 06 10 11 05",
      "06 06 05 05 06 11 10 11 10 11 10 11 05 11 11 11 06 05 05 05 11 05 05 06 11 10 11",
      "06 05 05 05 06 10 10 10 11 11 11 11 10 11 10 11 05 05 05 06 05 05 05 06 11 10 10",
      "06 05 05 05 06 11 10 10 10 11 10 11 05 11 06 05 11 06 05 05 11 06 10 11 05 10 11",
      "06 06 05 05 06 11 10 10 10 11 10 11 10 11 05 05 11 05 05 05 06 06 10 11 05 10 11",
      "06 06 05 05 06 11 10 10 10 11 10 11 10 11 05 05 06 06 10 05 06 06 10 11 10 11 06",
      "06 06 05 05 06 11 10 10 10 11 10 11 05 05 06 06 05 05 11 05 10 11 10 11 10 11 06",
      "06 05 05 05 06 11 10 10 10 11 10 11 05 05 11 05 05 06 11 05 11 11 05 11 10 11 06",
      "06 05 05 05 06 11 10 10 10 11 10 11 05 05 06 11 05 06 11 05 11 11 11 06 10 11 06",
      "06 05 05 05 06 10 11 10 11 11 11 11 05 05 11 10 06 06 10 05 11 10 06 06 10 11 05",
      "06 06 05 05 06 11 10 10 10 11 10 11 05 05 06 06 10 06 11 05 11 11 11 11 05 11 06",
      "06 06 05 05 06 11 10 11 10 11 10 11 10 06 06 05 11 06 10 05 06 11 11 11 05 11 06",
      "05 06 05 05 06 10 10 10 10 11 10 10 05 11 11 05 11 05 05 05 10 05 05 11 05 10 10",
      "05 05 05 05 06 10 10 10 10 11 11 10 05 11 06 10 11 05 05 05 10 05 11 05 05 10 10",
      "06 06 05 05 06 11 10 11 10 11 10 11 10 11 10 06 11 05 05 06 06 05 05 11 05 10 11",
      "06 06 05 05 06 11 10 10 10 11 10 11 10 11 05 11 11 05 05 06 06 05 11 06 05 10 11",
      "06 05 05 05 06 11 10 10 10 11 10 11 10 06 11 05 11 05 10 06 06 10 06 11 05 11 06",
      "06 06 05 05 06 11 10 10 10 11 10 11 10 06 06 10 11 05 10 06 06 10 11 05 05 11 06",
      "06 05 05 05 06 11 10 10 10 11 11 11 05 05 11 05 11 06 10 05 11 10 06 11 05 11 06",
      "06 05 05 05 06 11 10 10 10 11 10 11 05 05 06 11 11 06 10 05 11 10 11 05 05 11 06",
      "05 06 05 05 06 10 10 10 10 11 10 10 05 11 11 11 10 05 05 05 11 05 06 05 05 10 10",
      "05 05 05 05 06 10 10 10 10 11 11 10 10 10 10 11 10 05 05 06 05 05 06 05 05 10 10",
      "06 05 05 05 06 11 10 10 10 11 10 11 10 06 11 11 11 05 11 06 05 11 06 05 05 11 06",
      "06 05 05 05 06 11 10 10 10 11 10 11 05 05 11 10 11 05 10 06 11 11 06 05 05 11 06",
      "05 05 05 05 06 10 10 10 10 11 10 10 05 05 05 06 10 06 05 05 10 10 10 11 05 10 10",
      "06 06 05 05 06 11 10 11 10 11 10 11 10 05 11 05 11 05 05 05 06 11 05 11 05 10 11",
      "06 06 05 05 06 11 10 11 10 11 10 11 05 10 06 10 11 05 10 06 11 05 11 05 05 11 06",
      "06 06 05 05 06 11 10 11 10 11 10 11 10 11 10 11 10 05 11 05 05 06 06 05 05 11 06",
  };
  std::vector<uint8_t> table;
  for (const char* tail : tails) {
    for (uint8_t lead : {0x00, 0x2C, 0x11, 0x05, 0x05, 0x05}) table.push_back(lead);
    std::istringstream bytes(tail);
    unsigned value = 0;
    while (bytes >> std::hex >> value) table.push_back(static_cast<uint8_t>(value));
  }
  return table;
}

std::vector<uint8_t> builtInTable() {
  return std::vector<uint8_t>(tesmin::builtInIrTable(), tesmin::builtInIrTable() + tesmin::IrTableSize);
}

std::string nameOf(const KVR_Variant& choice) {
  return choice.to_KVR_StringVariant().getName().toUtf8String();
}

struct TesminSettingsTest : ::testing::Test {
  std::vector<std::string>& operations() { return device.storage.operations; }
  std::map<std::string, std::vector<unsigned char>>& files() { return device.storage.files; }

  MemoryKelto7B device{110001};
  KVR_TesminSettings& ir = device;
};

TEST_F(TesminSettingsTest, TheBuiltInTableIsTheMakersKeyTable) {
  const std::vector<uint8_t> documented = documentedKeyTable();
  ASSERT_EQ(documented.size(), 1353u);
  EXPECT_EQ(builtInTable(), documented);

  ASSERT_TRUE(ir.setDefaultIrConfiguration(true));
  bool changed = false;
  ASSERT_TRUE(ir.applyIrConfiguration(changed));
  EXPECT_TRUE(changed);
  EXPECT_FALSE(ir.isIrConfigurationPending());
  EXPECT_EQ(files()["ir.ini"], documented) << "the file is the table, byte for byte";
}

TEST_F(TesminSettingsTest, OnlyTheExactTableCountsAsTheBuiltInOne) {
  std::vector<uint8_t> longer = builtInTable();
  longer.push_back(0);
  std::vector<uint8_t> shorter = builtInTable();
  shorter.pop_back();
  std::vector<uint8_t> changedByte = builtInTable();
  changedByte[700] ^= 1;
  struct Case {
    const char* name;
    bool withFiles;
    bool present;
    std::vector<uint8_t> file;
    bool isDefault;
  };
  const Case cases[] = {
      {"the table", true, true, builtInTable(), true},
      {"one byte longer", true, true, longer, false},
      {"one byte shorter", true, true, shorter, false},
      {"one byte differs", true, true, changedByte, false},
      {"no file", true, false, {}, false},
      {"no file manager", false, true, builtInTable(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.withFiles = c.withFiles;
    files().clear();
    if (c.present) files()["ir.ini"] = c.file;
    KVR_SET_ERROR(KVR_Error_TryAgain, "");
    EXPECT_EQ(ir.isDefaultIrConfiguration(), c.isDefault);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain) << "an answer, not an error";
  }

  // A pending choice answers before the device's file.
  files()["ir.ini"] = builtInTable();
  device.withFiles = true;
  operations().clear();
  EXPECT_FALSE(ir.setDefaultIrConfiguration(false));
  EXPECT_FALSE(ir.isDefaultIrConfiguration());
  EXPECT_TRUE(operations().empty());
}

TEST_F(TesminSettingsTest, APendingChoiceIsWrittenOnlyWhenItAsksForTheBuiltInTable) {
  bool changed = false;
  EXPECT_TRUE(ir.applyIrConfiguration(changed)) << "nothing pending";
  EXPECT_FALSE(changed);

  // Custom after default, without a store between: nothing to write, the
  // device keeps its own table.
  const std::vector<uint8_t> own = {1, 2, 3};
  files()["ir.ini"] = own;
  ir.setDefaultIrConfiguration(true);
  ir.setDefaultIrConfiguration(false);
  EXPECT_TRUE(ir.applyIrConfiguration(changed));
  EXPECT_FALSE(changed);
  EXPECT_FALSE(ir.isIrConfigurationPending());
  EXPECT_TRUE(operations().empty());
  EXPECT_EQ(files()["ir.ini"], own);
}

TEST_F(TesminSettingsTest, AFailedWriteKeepsTheRequestForTheNextStore) {
  ir.setDefaultIrConfiguration(true);
  bool changed = false;

  device.withFiles = false;
  clearError();
  EXPECT_FALSE(ir.applyIrConfiguration(changed));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_TRUE(ir.isIrConfigurationPending());

  device.withFiles = true;
  device.storage.failing["ir.ini"] = static_cast<KVR_ErrorCode>(34);
  EXPECT_FALSE(ir.applyIrConfiguration(changed));
  EXPECT_EQ(KVR_Object::getLastError(), static_cast<KVR_ErrorCode>(34));
  EXPECT_TRUE(ir.isIrConfigurationPending());
  EXPECT_TRUE(ir.isDefaultIrConfiguration()) << "the user's choice still shows";
  EXPECT_FALSE(changed);

  device.storage.failing.clear();
  EXPECT_TRUE(ir.applyIrConfiguration(changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(files()["ir.ini"], builtInTable());
}

TEST(TesminChoicesTest, NamesAndValuesOfBothLists) {
  const std::vector<std::string> irNames = {"Disabled", "Enabled (default configuration)",
                                            "Enabled (custom configuration)"};
  int value = 0;
  for (const KVR_Variant& choice : tesmin::getIrConfigurationChoices()) {
    ASSERT_LT(value, 3);
    EXPECT_EQ(nameOf(choice), irNames[value]);
    EXPECT_EQ(choice.toInt(), value);
    EXPECT_EQ(choice, tesmin::irConfigurationChoice(value));
    ++value;
  }
  EXPECT_EQ(value, 3);
  const std::list<KVR_Variant> pages = tesmin::getPagesPriorityChoices();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(nameOf(pages.front()), "LTP");
  EXPECT_EQ(nameOf(pages.back()), "Alphabetic (A > B)");
  EXPECT_EQ(pages.back().toInt(), 1);

  for (const KVR_Variant& empty :
       {tesmin::irConfigurationChoice(3), tesmin::irConfigurationChoice(-1), tesmin::pagesPriorityChoice(2)}) {
    EXPECT_EQ(empty, KVR_Variant(KVR_NamedVariant()));
    EXPECT_EQ(nameOf(empty), "");
  }
}

}  // namespace
