#include <gtest/gtest.h>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_ChannelSetting.h"
#include "support/shows/ShowXmlCheck.h"

namespace {

TEST(KVR_ChannelSettingTest, TwoColoursAreStoredAsTheirDeviceValues) {
  struct Case {
    uint32_t given;
    uint32_t stored;
  } cases[] = {{0xB2FFFE, 0xB2D8FF}, {0xFEFFB2, 0xFFD8B2}, {0xB2FFFF, 0xB2FFFF}, {0, 0}};
  for (const Case& c : cases) {
    KVR_ChannelSetting setting;
    setting.setColorMin(c.given);
    setting.setColorMax(c.given);
    EXPECT_EQ(setting.getColorMin(), c.stored) << c.given;
    EXPECT_EQ(setting.getColorMax(), c.stored) << c.given;
  }
}

TEST(KVR_ChannelSettingTest, OneByteAttributeOfTheV2Image) {
  struct Case {
    sslChannelType type;
    bool fade, dimmer, temperature;
    uint8_t attribute;
  } cases[] = {{25, false, false, false, 0x20},
               {26, true, true, false, 0xD0},
               {27, false, false, true, 0x0C},
               {31, true, false, false, 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    KVR_ChannelSetting setting;
    setting.setChannelType(c.type);
    setting.setFadeFlag(c.fade);
    setting.setDimmerFlag(c.dimmer);
    setting.setTemperatureFlag(c.temperature);
    EXPECT_EQ(setting.exportAttributeV2(), c.attribute);

    KVR_ChannelSetting read;
    read.setChannelType(31);
    read.loadAttributeV2(c.attribute);
    EXPECT_EQ(read.getChannelType(), c.type);
    EXPECT_EQ(read.hasFadeFlag(), c.fade);
    EXPECT_EQ(read.hasDimmerFlag(), c.dimmer);
    EXPECT_EQ(read.hasTemperatureFlag(), c.temperature);
  }
}

TEST(KVR_ChannelSettingTest, TwoByteAttributesNumberTheFixturesAgain) {
  const uint8_t toggles[] = {0, 0, 1, 1, 0};
  const uint16_t ids[] = {0, 0, 1, 1, 2};
  uint16_t counter = 0;
  for (int i = 0; i < 5; ++i) {
    uint8_t bytes[2] = {static_cast<uint8_t>(0x80 | 0x10 | (toggles[i] << 5) | 0x01), 25};
    KVR_ChannelSetting setting;
    setting.loadAttributesV3(bytes, counter);
    EXPECT_EQ(setting.getDeviceId(), ids[i]) << i;
    EXPECT_TRUE(setting.hasDimmerFlag());
    EXPECT_FALSE(setting.hasFadeFlag());
    EXPECT_TRUE(setting.is16BitChannel());
    EXPECT_TRUE(setting.isDeviceWithWhiteChannel());
    EXPECT_EQ(setting.getChannelType(), 25);
  }
}

TEST(KVR_ChannelSettingTest, SampledParameterCarriesTheExtraChannelIdLowByteFirst) {
  KVR_ChannelSetting setting;
  setting.setChannelType(300);
  setting.setFadeFlag(true);
  setting.setDeviceWithWhiteChannel(true);
  setting.applyWhiteChannelFlag();
  EXPECT_EQ(setting.exportSsaParameter(), (std::array<uint8_t, 8>{0x80, 300 & 0xFF, 1, 0, 0, 0, 0, 0}));
}

TEST(KVR_ChannelSettingTest, XmlKeepsEveryField) {
  KVR_ChannelSetting setting;
  setting.setChannelType(-5);
  setting.setColorMin(0x102030);
  setting.setColorMax(0xFFFFFFFF);
  KVR_WString name;
  name.fromUtf8String("R&D <Spot> é€ \"1\"");
  setting.setName(name);
  setting.setDimmerFlag(true);
  setting.setTemperatureFlag(true);
  setting.setDeviceWithWhiteChannel(true);
  setting.setDeviceId(513);

  KVR_ChannelSetting read;
  ASSERT_TRUE(showxml::roundTrip(setting, read));
  EXPECT_TRUE(showxml::sameChannel(setting, read));
}

TEST(KVR_ChannelSettingTest, XmlThatIsNotOfTheWrittenFormIsRefused) {
  const char* documents[] = {
      "<channel type='3'><dimmerFlag>True</dimmerFlag></channel>",
      "<channel type='three'/>",
      "<channel type='3'><colorMax>-1</colorMax></channel>",
      "<channel type='3'><colorMin>4294967296</colorMin></channel>",
      "<channel type='3'><name>a<b/></name></channel>",
      "<channel type='3'><deviceId>65536</deviceId></channel>",
      "<step type='3'/>",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    showxml::Document parsed = showxml::parse(document);
    ASSERT_TRUE(parsed);
    KVR_ChannelSetting setting;
    setting.setChannelType(9);
    KVR_Object::setErrorD(0, "", false, "", 0);
    EXPECT_FALSE(setting.fromXmlNode(xmlDocGetRootElement(parsed.get())));
    EXPECT_EQ(KVR_Object::getLastError(), 27);
    EXPECT_EQ(setting.getChannelType(), 9);
    EXPECT_FALSE(setting.hasDimmerFlag());
  }

  // A missing type reads as 0; missing children leave their fields.
  showxml::Document parsed = showxml::parse("<channel><fadeFlag>true</fadeFlag></channel>");
  KVR_ChannelSetting setting;
  setting.setChannelType(9);
  setting.setColorMax(12);
  ASSERT_TRUE(setting.fromXmlNode(xmlDocGetRootElement(parsed.get())));
  EXPECT_EQ(setting.getChannelType(), 0);
  EXPECT_TRUE(setting.hasFadeFlag());
  EXPECT_EQ(setting.getColorMax(), 12U);
}

}  // namespace
