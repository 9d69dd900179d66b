#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/zel/common/KVR_UsbModelPattern.h"
#include "support/FirmwareFakes.h"

namespace {

TEST(KVR_UsbModelPatternTest, IndexOfFindsTheFirstEqualChoice) {
  const std::vector<KVR_Variant> choices = {KVR_Variant(KVR_WString(u"Last scene played")),
                                            KVR_Variant(KVR_WString(u"Scene 1")), KVR_Variant(KVR_WString(u"Scene 2")),
                                            KVR_Variant(KVR_WString(u"Scene 1"))};
  EXPECT_EQ(KVR_Variant_indexOf(choices, KVR_Variant(KVR_WString(u"Last scene played"))), 0u);
  EXPECT_EQ(KVR_Variant_indexOf(choices, KVR_Variant(KVR_WString(u"Scene 2"))), 2u);
  EXPECT_EQ(KVR_Variant_indexOf(choices, KVR_Variant(KVR_WString(u"Scene 1"))), 1u);
  EXPECT_EQ(KVR_Variant_indexOf(choices, KVR_Variant(KVR_WString(u"Scene 9"))), 0xFFFFFFFFu);
  EXPECT_EQ(KVR_Variant_indexOf({}, KVR_Variant(KVR_WString(u"Scene 1"))), 0xFFFFFFFFu);
}

TEST(KVR_UsbModelPatternTest, ChannelAnswersRefuseChannelsAboveTwo) {
  static const uint8_t image[4] = {1, 2, 3, 4};
  const std::array<uint32_t, 3> sizes = {12120, 12120, 14444};
  const std::array<const uint8_t*, 3> images = {image, image, nullptr};
  for (KVR_FirmwareChannel channel : {0, 1, 2}) {
    KVR_Object::setErrorD(KVR_Error_NotSet, "", false, __FILE__, __LINE__);
    EXPECT_EQ(KVR_ModelChannelAnswer(sizes, channel), sizes[channel]);
    EXPECT_EQ(KVR_ModelChannelName(channel), KVR_FirmwareChannelName(channel));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSet);
  }
  for (KVR_FirmwareChannel channel : {3, -1, 1000}) {
    KVR_Object::setErrorD(KVR_Error_NotSet, "", false, __FILE__, __LINE__);
    EXPECT_EQ(KVR_ModelChannelAnswer(sizes, channel), 0u) << channel;
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    EXPECT_EQ(KVR_ModelChannelAnswer(images, channel), nullptr);
    EXPECT_EQ(KVR_ModelChannelName(channel), "");
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  }
}

// A model's image table: answered from the registry, bytes loaded once.
TEST(KVR_UsbModelPatternTest, FirmwareHolderAnswersFromTheRegistry) {
  const std::string holder = "KVR_PatternTest_Firmware";
  // A key block of another length than 0, 33 or 128 is refused whole.
  EXPECT_FALSE(KVR_ModelFirmwareHolder::registerImages(
      holder, {{0, 0x111, 1350035491, 12120, 128}, {1, 0x111, 1350035491, 12120, 64}}));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  KVR_FirmwareImageRegistry::ImageInfo info;
  EXPECT_FALSE(KVR_FirmwareImageRegistry::getInstance().getImageInfo(holder, 0, info));

  ASSERT_TRUE(KVR_ModelFirmwareHolder::registerImages(
      holder, {{0, 0x111, 1350035491, 300, 128}, {1, 0x111, 1350035491, 300, 128}, {2, 0x112, 1510151408, 400, 0}}));
  KVR_ModelFirmwareHolder firmware(holder);
  EXPECT_EQ(firmware.getImageSize(2), 400u);
  EXPECT_EQ(firmware.getVersion(2), 0x112u);
  EXPECT_EQ(firmware.getDate(0), 1350035491u);
  EXPECT_EQ(firmware.getDate(2), 1510151408u);

  EXPECT_EQ(firmware.getImageSize(3), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(firmware.getImage(3), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);

  // No image file: the registry's error.
  EXPECT_EQ(firmware.getImage(0), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_FileNotFound);

  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  const std::vector<uint8_t> image = patternBytes(300, 3), block = patternBytes(128, 9), plain = patternBytes(400, 5);
  ASSERT_TRUE(registry.registerImageBytes(holder, 0, image, block));
  ASSERT_TRUE(registry.registerImageBytes(holder, 2, plain, {}));
  const uint8_t* loaded = firmware.getImage(0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(loaded, loaded + 300), image);
  const uint8_t* loadedBlock = firmware.getBlock(0);
  ASSERT_NE(loadedBlock, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(loadedBlock, loadedBlock + 128), block);
  ASSERT_NE(firmware.getImage(2), nullptr);
  EXPECT_EQ(firmware.getBlock(2), nullptr);
  // The holder keeps what it loaded: the pointer stays the same.
  registry.unregisterImageBytes(holder, 0);
  EXPECT_EQ(firmware.getImage(0), loaded);
  registry.unregisterImageBytes(holder, 2);
}

}  // namespace
