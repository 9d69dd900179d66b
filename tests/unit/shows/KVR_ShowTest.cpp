/*
 * Covers the state a show holds beside its scenes: channel settings, high precision pairs, sync
 * mode, custom files, and the trigger lists gathered from the scenes. Tests fill a TestShow, then
 * read the gathered or prepared result. prepareChannelsForExport() must run before colour range
 * indexes and 16-bit marks are read, since it derives them from the settings and pairs.
 */
#include <gtest/gtest.h>

#include <map>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "kavrone/shows/KVR_TtSpecificDaySpecificHour.h"
#include "support/shows/TestShow.h"

namespace {

TEST(KVR_ShowTest, ANewShowHasItsDefaults) {
  TestShow show(512, 1);
  EXPECT_EQ(show.getChannelsCount(), 512U);
  // The constructor takes the first channel counted from 0, while getter and setter count from 1:
  // 1 goes in, 2 comes out.
  EXPECT_EQ(show.getFirstChannel(), 2U);
  EXPECT_EQ(show.getName(), "default");
  EXPECT_EQ(show.getSyncMode(), KVR_Show::NoSync);
  EXPECT_EQ(show.getSyncGroupId(), 0U);
  EXPECT_TRUE(show.getAuthorizedReIndex_xmlSource());
  show.setFisrtChannel(1);
  EXPECT_EQ(show.getFirstChannel(), 1U);

  show.setChannelsCount(3);
  show.channelSetting(2).setChannelType(31);
  // Growing keeps the settings already made and gives the new channels default ones.
  show.setChannelsCount(5);
  EXPECT_EQ(show.channelSetting(2).getChannelType(), 31);
  EXPECT_EQ(show.channelSetting(4).getChannelType(), 0);

  // The special numbers begin at 0xFFFD, with 0xFFFC just below them. A value wider than 16 bits
  // is accepted as an argument too.
  EXPECT_TRUE(KVR_Show::isSpecialIndex(0xFFFD));
  EXPECT_TRUE(KVR_Show::isSpecialIndex(0x1FFFE));
  EXPECT_FALSE(KVR_Show::isSpecialIndex(0xFFFC));
}

TEST(KVR_ShowTest, GathersPortTriggersByTriggerAndScene) {
  TestShow show;
  show.addScene(0)->setPortTrigger(2);
  show.addScene(4)->setPortTrigger(3);
  show.addScene(5)->setPortTrigger(300);
  show.addScene(7)->setPortTrigger(3);
  show.addScene(8);

  std::vector<uint16_t> list = show.getPortTriggerList();
  // The entry at trigger - 1 holds the scene: trigger 2 gives scene 0, and trigger 3 gives 7,
  // because the later scene replaces 4. An unused trigger also reads 0, and 300 does not appear.
  // The V3 list keeps both scenes of trigger 3 and includes 300.
  EXPECT_EQ(list, (std::vector<uint16_t>{0, 0, 7}));
  std::multimap<uint16_t, uint16_t> expected{{2, 0}, {3, 4}, {3, 7}, {300, 5}};
  EXPECT_EQ(show.getPortTriggerListV3(), expected);
}

TEST(KVR_ShowTest, GatheredTimeTriggersCarryTheirSceneNumbers) {
  TestShow show;
  auto* first = new KVR_TtEveryDaySpecificHour(1);
  auto* second = new KVR_TtSpecificDaySpecificHour(101, 2);
  auto* third = new KVR_TtEveryDaySpecificHour(3);
  // Scene 9 is added before scene 2 to show that the list follows scene numbers, and within a
  // scene the order of adding.
  show.addScene(9)->addTimeTrigger(third);
  show.addScene(2)->addTimeTrigger(first);
  show.scenes[2]->addTimeTrigger(second);

  std::vector<KVR_TimeTrigger*> list = show.getTimeTriggerList();
  ASSERT_EQ(list, (std::vector<KVR_TimeTrigger*>{first, second, third}));
  EXPECT_EQ(first->getSceneIndex(), 2U);
  EXPECT_EQ(second->getSceneIndex(), 2U);
  EXPECT_EQ(third->getSceneIndex(), 9U);
  // A null entry counts as 0 bytes; the daily trigger takes 5 and the one with a day takes 7.
  EXPECT_EQ(KVR_Show::getTimeTriggersMemorySize({first, nullptr, second}, KVR_TimeTrigger::TwoBytesFormat), 5U + 7U);
}

TEST(KVR_ShowTest, HighPrecisionPairsNeedChannelsOfTheShow) {
  TestShow small(10);
  // Channels count from 0, so a show of 10 ends at 9 and the pair is dropped without effect.
  small.addHighPrecisionChannel(10, 11);
  EXPECT_FALSE(small.isHighPrecisionChannel(10));

  TestShow show(12);
  show.addHighPrecisionChannel(10, 11);
  EXPECT_TRUE(show.isMsbChannel(10));
  EXPECT_TRUE(show.isLsbChannel(11));
  // Pairing 10 again redirects its map entry to 5, but 11 keeps its LSB mark.
  show.addHighPrecisionChannel(10, 5);
  EXPECT_TRUE(show.isLsbChannel(5));
  EXPECT_TRUE(show.isLsbChannel(11));
  EXPECT_EQ(show.getMsbMap().at(10), 5U);

  // 4 and 5 are not a pair, so nothing changes. Removing the real pair clears 10 and 5 and leaves
  // the mark on 11.
  show.removeHighPrecisionChannel(4, 5);
  EXPECT_TRUE(show.isLsbChannel(5));
  show.removeHighPrecisionChannel(10, 5);
  EXPECT_FALSE(show.isMsbChannel(10));
  EXPECT_FALSE(show.isLsbChannel(5));
  EXPECT_TRUE(show.isLsbChannel(11));
}

TEST(KVR_ShowTest, ExportNumbersColourRangesAndMarksPairs) {
  TestShow show(5);
  // The first and third range are equal and share index 0 under the name seen first, "A". The
  // second gets index 1.
  const uint32_t ranges[][2] = {{0, 100}, {5, 50}, {0, 100}};
  for (unsigned i = 0; i < 3; ++i) {
    show.channelSetting(i).setChannelType(31);
    show.channelSetting(i).setColorMin(ranges[i][0]);
    show.channelSetting(i).setColorMax(ranges[i][1]);
    show.channelSetting(i).setName(KVR_WString(std::string(1, static_cast<char>('A' + i))));
  }
  show.channelSetting(3).setChannelType(26);
  show.channelSetting(3).setDeviceWithWhiteChannel(true);
  show.channelSetting(3).setFadeFlag(true);
  show.addHighPrecisionChannel(3, 4);

  ASSERT_TRUE(show.prepareChannelsForExport());
  EXPECT_EQ(show.channelSetting(0).getExtraChannelID(), 0);
  EXPECT_EQ(show.channelSetting(1).getExtraChannelID(), 1);
  EXPECT_EQ(show.channelSetting(2).getExtraChannelID(), 0);
  // This 1 is no colour range index: the list still holds two entries, and the channel has type 26
  // with the white flag set.
  EXPECT_EQ(show.channelSetting(3).getExtraChannelID(), 1);
  ASSERT_EQ(show.getColorRangeList().size(), 2U);
  EXPECT_EQ(show.getColorRangeList()[0].name.toUtf8String(), "A");
  EXPECT_EQ(show.getColorRangeList()[1].name.toUtf8String(), "B");
  EXPECT_EQ(show.getColorRangeList()[1].colorMin, 5U);
  EXPECT_FALSE(show.channelSetting(2).is16BitChannel());
  EXPECT_TRUE(show.channelSetting(3).is16BitChannel());
  EXPECT_TRUE(show.channelSetting(4).is16BitChannel());
  // The first byte combines the flags to 0x51, the second is the channel type.
  EXPECT_EQ(show.channelSetting(3).exportAttributesV3(), (std::array<uint8_t, 2>{0x40 | 0x10 | 0x01, 26}));
}

TEST(KVR_ShowTest, ExportRefusesMoreColourRangesThanIndexes) {
  TestShow show(65536);
  for (unsigned i = 0; i < 65536; ++i) {
    show.channelSetting(i).setChannelType(31);
    show.channelSetting(i).setColorMax(i);
  }
  // Clears the last error, so the 54 below must come from this export.
  KVR_Object::setErrorD(0, "", false, "", 0);
  EXPECT_FALSE(show.prepareChannelsForExport());
  EXPECT_EQ(KVR_Object::getLastError(), 54);

  // Channel 65535 now has the same range as channel 0. That leaves 65535 distinct ranges, with
  // 65534 as the highest index.
  show.channelSetting(65535).setColorMax(0);
  EXPECT_TRUE(show.prepareChannelsForExport());
  EXPECT_EQ(show.getColorRangeList().size(), 65535U);
  EXPECT_EQ(show.channelSetting(65534).getExtraChannelID(), 65534);
}

TEST(KVR_ShowTest, ACopyKeepsTheChannelsButNotTheNameOrPairs) {
  TestShow show(4, 7);
  show.setName("A");
  show.addHighPrecisionChannel(0, 1);
  show.channelSetting(2).setDimmerFlag(true);
  show.setSyncMode(KVR_Show::SyncSlave, 4);
  std::vector<uint8_t> file{1, 2};
  show.addCustomFile("logo.bmp", &file);
  // The same name again, through the overload taking pointer and size; the count below stays at 1.
  show.addCustomFile("logo.bmp", nullptr, 0);

  // The cast selects the constructor taking a KVR_Show; without it the implicit copy constructor
  // of TestShow could be chosen.
  TestShow copy(static_cast<const KVR_Show&>(show));
  EXPECT_EQ(copy.getName(), "");
  EXPECT_EQ(copy.getFirstChannel(), 8U);
  EXPECT_TRUE(copy.getMsbMap().empty());
  EXPECT_TRUE(copy.channelSetting(2).hasDimmerFlag());
  EXPECT_EQ(copy.getSyncMode(), KVR_Show::SyncSlave);
  EXPECT_EQ(copy.getSyncGroupId(), 4U);
  EXPECT_EQ(copy.getCustomFileCount(), 1U);
  EXPECT_TRUE(copy.hasCustomFile("logo.bmp"));
  EXPECT_TRUE(copy.getAuthorizedReIndex_xmlSource());
}

TEST(KVR_ShowTest, CleaningResetsChannelsAndPairsOnly) {
  TestShow show(2);
  show.setName("kept");
  show.channelSetting(0).setChannelType(27);
  show.addHighPrecisionChannel(0, 1);
  show.addScene(1);
  show.deleteAndCleanContents();
  EXPECT_EQ(show.getName(), "kept");
  // The number of channels survives; their settings return to the defaults.
  EXPECT_EQ(show.getChannelsCount(), 2U);
  EXPECT_EQ(show.channelSetting(0).getChannelType(), 0);
  EXPECT_FALSE(show.isHighPrecisionChannel(0));
  EXPECT_TRUE(show.scenes.empty());
}

}  // namespace
