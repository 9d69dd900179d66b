/*
 * Checks the static RDM lookup tables and the functions that turn their entries into text. The
 * first test pins table sizes, both ends of the ordered maps and a few single entries; the second
 * feeds parameter ids and stored data types to the formatting functions. Nothing is sent and no
 * state is kept, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "kavrone/dmx/rdm/KVR_RdmConstant.h"

namespace {

TEST(KVR_RdmConstantTest, TablesHoldTheStandardEntries) {
  EXPECT_EQ(KVR_RdmConstant::ccMap.size(), 7u);
  EXPECT_EQ(KVR_RdmConstant::responseMap.size(), 4u);
  EXPECT_EQ(KVR_RdmConstant::categoryMap.size(), 61u);
  EXPECT_EQ(KVR_RdmConstant::parameterMap.size(), 49u);
  EXPECT_EQ(KVR_RdmConstant::sensorUnitMap.size(), 29u);
  EXPECT_EQ(KVR_RdmConstant::sensorUnitPrefixMap.size(), 21u);

  EXPECT_EQ(KVR_RdmConstant::categoryMap.begin()->second, "PRODUCT_CATEGORY_NOT_DECLARED");
  EXPECT_EQ(KVR_RdmConstant::categoryMap.at(0x0509), "PRODUCT_CATEGORY_DIMMER_CS_LED");
  EXPECT_EQ(KVR_RdmConstant::categoryMap.rbegin()->second, "PRODUCT_CATEGORY_OTHER");
  EXPECT_EQ(KVR_RdmConstant::responseMap.at(3), "RESPONSE_TYPE_ACK_OVERFLOW");

  // Ids 1 to 3 belong to discovery and must stay out of the table; that is why 0x0001 is formatted
  // as "Unknown<0x1>" in the next test.
  for (uint16_t discovery = 1; discovery <= 3; ++discovery) {
    EXPECT_EQ(KVR_RdmConstant::parameterMap.count(discovery), 0u);
  }
  const KVR_RdmConstant::PIDstruct& status = KVR_RdmConstant::parameterMap.at(0x0031);
  EXPECT_EQ(status.name, "STATUS_ID_DESCRIPTION");
  EXPECT_EQ(status.getDataType, static_cast<uint32_t>(KVR_Variant::UShortType));
  const KVR_RdmConstant::PIDstruct& start = KVR_RdmConstant::parameterMap.at(0x00F0);
  EXPECT_TRUE(start.mandatory && start.getAllowed && start.setAllowed);
  EXPECT_EQ(KVR_RdmConstant::parameterMap.at(0x0082).setDataType, static_cast<uint32_t>(KVR_Variant::StringType));
  EXPECT_FALSE(KVR_RdmConstant::parameterMap.at(0x1001).getAllowed);

  // With 29 entries and a highest key of 28, the units fill 0 to 28 without a hole.
  EXPECT_EQ(KVR_RdmConstant::sensorUnitMap.rbegin()->first, 28);
  // The literal is split because a hex escape takes as many hex digits as follow: joined up, the C
  // would be read as part of \xB0.
  EXPECT_EQ(KVR_RdmConstant::sensorUnitMap.at(1).symbol,
            "\xC2\xB0"
            "C");
  EXPECT_EQ(KVR_RdmConstant::sensorUnitMap.at(22).symbol, "\xC2\xB0");
  // 27 keys from 0 to 0x1A less these six gives the 21 entries counted above.
  for (uint8_t gap = 0x0B; gap <= 0x10; ++gap) EXPECT_EQ(KVR_RdmConstant::sensorUnitPrefixMap.count(gap), 0u);
  EXPECT_EQ(KVR_RdmConstant::sensorUnitPrefixMap.rbegin()->first, 0x1A);
  EXPECT_EQ(KVR_RdmConstant::sensorUnitPrefixMap.at(0x13).factor, ".10(^3)");
}

TEST(KVR_RdmConstantTest, NameTexts) {
  // Unknown ids print in lower-case hex without leading zeros.
  EXPECT_EQ(KVR_RdmConstant::formatRdmPidClass(0x00FF), "Unknown<0xff>");
  EXPECT_EQ(KVR_RdmConstant::formatRdmPidClass(0x8001), "Unknown<0x8001>");
  EXPECT_EQ(KVR_RdmConstant::formatRdmPidClass(0x0001), "Unknown<0x1>");
  EXPECT_EQ(KVR_RdmConstant::formatRdmPidClass(0x0051), "PARAMETERS_DESCRIPTION");

  const auto type = [](uint16_t pid) {
    return static_cast<KVR_Variant::VariantType>(KVR_RdmConstant::parameterMap.at(pid).getDataType);
  };
  EXPECT_EQ(KVR_RdmConstant::argTypeToString(type(0x00E1)), "uint8_t");
  EXPECT_EQ(KVR_RdmConstant::argTypeToString(type(0x0060)), "NONE");
  const std::pair<KVR_Variant::VariantType, const char*> names[] = {
      {KVR_Variant::BoolType, "Bool"},       {KVR_Variant::IntType, "NONE"},
      {KVR_Variant::UInt32Type, "uint32_t"}, {KVR_Variant::UShortType, "uint16_t"},
      {KVR_Variant::UInt64Type, "uint64_t"}, {KVR_Variant::StringType, "KVR_String"},
      {KVR_Variant::WStringType, "NONE"}};
  for (const auto& [t, name] : names) EXPECT_EQ(KVR_RdmConstant::argTypeToString(t), name);
}

}  // namespace
