/*
 * Covers the show as a whole: positions of pages and zones, building a sampled show from a
 * computed one, the show records of the different versions, and the order in which the file set is
 * written. A recording writer keeps names, contents and progress reports in memory, so nothing
 * depends on a disk. Versions 0 and 1 use fixed records with limited regions, while 2 and 3 write
 * a file per page and zone. The record tests share one small show and change it step by step, so
 * later checks in a test depend on the earlier calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_PageSceneIndex.h"
#include "kavrone/shows/KVR_SimpleSceneIndex.h"
#include "kavrone/shows/KVR_SsaPage.h"
#include "kavrone/shows/KVR_SsaSceneCsaSceneBind.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "kavrone/shows/KVR_SsaSpecification.h"
#include "kavrone/shows/KVR_SsaZone.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "support/shows/RecordingWriter.h"
#include "support/shows/ShowXmlCheck.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// Gives 7 on each channel at any time. The default 200 ms make 5 frames at 25 Hz, and a duration
// of 0 makes a scene that the show skips when writing.
class ConstScene : public KVR_AbstractSsaScene {
 public:
  explicit ConstScene(KVR_SsaShow* show, unsigned duration = 200)
      : KVR_Object("ConstScene"), KVR_AbstractSsaScene(show), duration(duration) {}
  // Frees the time triggers that the tests allocate and add to the scene.
  ~ConstScene() override { deleteAndCleanContents(); }
  unsigned getDurationCycle() const override { return duration; }
  uint8_t getValueAt(unsigned, uint64_t) override { return 7; }
  unsigned duration;
};

// Reads two bytes, low byte first; the caller has to make sure that both exist.
uint16_t u16(const Bytes& data, size_t at) {
  return static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
}
uint32_t u32(const Bytes& data, size_t at) {
  // The high word is widened before the shift, since shifting a promoted int by 16 could overflow
  // for words from 0x8000 up.
  return u16(data, at) | (static_cast<uint32_t>(u16(data, at + 2)) << 16);
}

// Setting page 3 in an empty show creates positions 0 to 2 as null. A position past the end also
// reads as null, so only the count tells the two apart.
TEST(KVR_SsaShowTest, PagePositionsGrowWithNullsAndAreSearchedByPointer) {
  KVR_SsaShow show;
  EXPECT_EQ(show.getFrequency(), 25u);
  EXPECT_EQ(show.getChannelsCount(), 512u);
  EXPECT_TRUE(show.getDataCompression());
  EXPECT_EQ(show.getMaxSceneIndex(), 0u);
  KVR_SsaPage page(&show), stray(&show);
  show.setPage(3, &page);
  EXPECT_EQ(show.getPagesCount(), 4u);
  EXPECT_EQ(show.getPage(0), nullptr);
  EXPECT_EQ(show.getPage(7), nullptr);
  EXPECT_EQ(show.getIndexOfPage(&page), 3u);
  EXPECT_EQ(show.getIndexOfPage(&stray), 4294967295u);
  // Removal closes the gap: the page moves from position 3 to 2, and any index taken before is
  // stale.
  show.removePage(0);
  EXPECT_EQ(show.getIndexOfPage(&page), 2u);
  KVR_SsaZone zone(&show, true);
  show.setZone(2, &zone);
  // Pairs pages and zones by position, here page 2 with zone 2.
  show.setIdentityPageAndZone();
  EXPECT_EQ(page.getAffectedZone(), &zone);
}

class KVR_SsaFromCsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Key 0xFFFE is there to be left out: the sampled show built from these scenes has three of
    // the four.
    for (unsigned key : {1u, 2u, 9u, 0xFFFEu}) {
      auto* scene = new KVR_CsaScene(&csa);
      auto* step = new KVR_CsaStep(&csa);
      step->setWaitTime(1000);
      scene->addStep(step);
      csa.setScene(key, scene);
    }
  }
  // The scenes and steps allocated in SetUp are released through the show that holds them.
  void TearDown() override { csa.deleteAndCleanContents(); }
  KVR_CsaShow csa{8, 1};
};

TEST_F(KVR_SsaFromCsaTest, ScenesKeepTheirNumbersOnThePagesOfTheIndex) {
  // Scenes 1 and 2 fall on page 0 and scene 9 on page 1. The show ends up with two pages, not the
  // eight that the index allows for, and a single zone.
  KVR_PageSceneIndex paged(64, 8, 8);
  KVR_SsaShow show(csa, paged, 40);
  EXPECT_EQ(show.getFrequency(), 40u);
  EXPECT_EQ(show.getSceneCount(), 3u);
  EXPECT_EQ(show.getScene(0xFFFE), nullptr);
  ASSERT_EQ(show.getPagesCount(), 2u);
  ASSERT_EQ(show.getZonesCount(), 1u);
  EXPECT_EQ(show.getScene(1)->getAffectedPage(), show.getPage(0));
  EXPECT_EQ(show.getScene(2)->getAffectedPage(), show.getPage(0));
  EXPECT_EQ(show.getScene(9)->getAffectedPage(), show.getPage(1));
  EXPECT_EQ(show.getPage(1)->getAffectedZone(), show.getZone(0));
  EXPECT_TRUE(show.getZone(0)->isAffectedChannel(7));

  // The simple index puts all scenes on one page, so scene 9 shares page 0 with the others.
  KVR_SimpleSceneIndex simple(64);
  KVR_SsaShow flat(csa, simple, 25);
  EXPECT_EQ(flat.getPagesCount(), 1u);
  EXPECT_EQ(flat.getScene(9)->getAffectedPage(), flat.getPage(0));

  // Channel count changes reach the zones and the computed scenes.
  show.setChannelsCount(10);
  // The zone had all 8 channels on; the channels added by growing to 10 start switched off.
  EXPECT_EQ(show.getZone(0)->getListLength(), 10u);
  EXPECT_FALSE(show.getZone(0)->isAffectedChannel(9));
  // The sampled show works on the steps of the computed show itself, so resizing one alters the
  // other.
  EXPECT_EQ(csa.getScene(1)->getStep(0)->getChannelsCount(), 10u);
}

// Only elements are listed; the text nodes that hold line breaks and indentation are skipped.
std::vector<std::string> childNames(const xmlNode* element) {
  std::vector<std::string> names;
  for (const xmlNode* child = element->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) names.emplace_back(reinterpret_cast<const char*>(child->name));
  return names;
}

// Returns null when there is no such child, so a caller has to check or pass the result to
// something that accepts null.
const xmlNode* firstChild(const xmlNode* element, const char* name) {
  for (const xmlNode* child = element->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST name)) return child;
  return nullptr;
}

std::string textOf(const xmlNode* element) {
  // libxml2 returns an allocated copy with the entities resolved, or null for a null node. The
  // text is copied before the buffer is freed, and null becomes an empty string.
  xmlChar* content = xmlNodeGetContent(element);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// The map must hold just the listed children, in that order, and the type attribute, whichever
// version is written. Device ID, white channel and temperature flag are set too, so that a leak
// into the map would show.
TEST_F(KVR_SsaFromCsaTest, ShowMapChannelsAreAsTheDevicesReadThemAndTheProjectFileKeepsTheRest) {
  for (unsigned i = 0; i < csa.getChannelsCount(); ++i) {
    KVR_ChannelSetting& channel = csa.channelSetting(i);
    channel.setChannelType(static_cast<sslChannelType>(24 + i));
    channel.setTemperatureFlag(i % 2 == 0);
    channel.setDeviceWithWhiteChannel(i % 3 == 0);
    channel.setDeviceId(static_cast<uint16_t>(i / 2));
    channel.setFadeFlag(i == 1);
  }
  KVR_WString name;
  // The ampersand and angle brackets need escaping in XML; comparing the parsed text proves that
  // the name survives.
  name.fromUtf8String("R&D <Spot>");
  csa.channelSetting(2).setName(name);

  const Names deviceChildren{"colorMax", "colorMin", "name", "dimmerFlag", "fadeFlag"};
  KVR_SimpleSceneIndex simple(64);
  KVR_SsaShow show(csa, simple, 25);
  for (KVR_SsaFileVersion version :
       {KVR_SsaFileVersion{0}, KVR_SsaFileVersion{1}, KVR_SsaFileVersion{2}, KVR_SsaFileVersion{3}}) {
    SCOPED_TRACE(static_cast<int>(version));
    RecordingWriter writer;
    ASSERT_TRUE(show.writeShow(writer, version));
    const Bytes& file = writer.files["show_map.xml"];
    showxml::Document map = showxml::parse(std::string(file.begin(), file.end()));
    ASSERT_TRUE(map);
    const xmlNode* settings = firstChild(xmlDocGetRootElement(map.get()), "channelsSettings");
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(childNames(settings), Names(csa.getChannelsCount(), "channel"));
    unsigned position = 0;
    for (const xmlNode* channel = settings->children; channel; channel = channel->next) {
      // Skipped text nodes must not count, or position would no longer match the channel index.
      if (channel->type != XML_ELEMENT_NODE) continue;
      EXPECT_EQ(childNames(channel), deviceChildren) << position;
      std::vector<std::string> attributes;
      for (const xmlAttr* attribute = channel->properties; attribute; attribute = attribute->next)
        attributes.emplace_back(reinterpret_cast<const char*>(attribute->name));
      EXPECT_EQ(attributes, Names{"type"}) << position;
      xmlChar* type = xmlGetProp(channel, BAD_CAST "type");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(type)), std::to_string(24 + position));
      xmlFree(type);
      EXPECT_EQ(textOf(firstChild(channel, "name")), position == 2 ? "R&D <Spot>" : "") << position;
      EXPECT_EQ(textOf(firstChild(channel, "fadeFlag")), position == 1 ? "true" : "false") << position;
      ++position;
    }
  }

  // The show's project file still carries every field of every channel.
  std::string project = showxml::serialize(csa.toXmlNode());
  showxml::Document document = showxml::parse(project);
  ASSERT_TRUE(document);
  // Starts with 2 channels, so reading has to resize the show to the stored 8.
  KVR_CsaShow read(2, 1);
  ASSERT_TRUE(read.fromXmlNode(xmlDocGetRootElement(document.get())));
  ASSERT_EQ(read.getChannelsCount(), csa.getChannelsCount());
  for (unsigned i = 0; i < csa.getChannelsCount(); ++i)
    EXPECT_TRUE(showxml::sameChannel(csa.channelSetting(i), read.channelSetting(i))) << i;
  read.deleteAndCleanContents();
}

// 10 channels, two pages on zone 0, port triggers 1 and 3.
class KVR_SsaRecordTest : public ::testing::Test {
 protected:
  // One page object fills positions 0 and 1, which gives two pages with equal content. Scene b
  // keeps no page.
  void SetUp() override {
    show.addZone(&zone);
    page.setAffectedZone(&zone);
    show.addPage(&page);
    show.addPage(&page);
    a.setPortTrigger(1);
    b.setPortTrigger(3);
    show.setScene(4, &a);
    show.setScene(6, &b);
    a.setAffectedPage(&page);
  }
  // Declared first because the zone, the page and the scenes take its address; it is therefore
  // also destroyed last.
  KVR_SsaShow show{25, 10};
  KVR_SsaZone zone{&show, true};
  KVR_SsaPage page{&show};
  ConstScene a{&show}, b{&show};
};

TEST_F(KVR_SsaRecordTest, VariableShowRecordsPlaceThePortList) {
  Bytes rev1;
  ASSERT_TRUE(show.exportParameterToByteArray_Rev1(rev1));
  EXPECT_EQ(u16(rev1, 0), 16);
  EXPECT_EQ(u32(rev1, 12), 28u);
  EXPECT_EQ(u16(rev1, 16), 3);
  ASSERT_EQ(rev1.size(), 36u);
  // One byte for each of the two page positions, then a two-byte scene number per port trigger
  // from 1 to the highest: scene 4, 0 for the unused trigger 2, scene 6.
  EXPECT_EQ(Bytes(rev1.begin() + 28, rev1.end()), (Bytes{0, 0, 4, 0, 0, 0, 6, 0}));

  show.addHighPrecisionChannel(2, 3);
  Bytes rev2;
  ASSERT_TRUE(show.exportParameterToByteArray_Rev2(rev2));
  EXPECT_EQ(u32(rev2, 12), 30u);
  // The pair of channels 2 and 3 is counted here and listed as two words ahead of the page bytes.
  EXPECT_EQ(u16(rev2, 18), 1);
  ASSERT_EQ(rev2.size(), 20u + 80 + 4 + 2 + 6);
  EXPECT_EQ(Bytes(rev2.begin() + 100, rev2.end()), (Bytes{2, 0, 3, 0, 0, 0, 4, 0, 0, 0, 6, 0}));
}

// The first byte combines a frequency code with the version: 40 Hz adds 0x40, 30 Hz adds 0x10, 25
// Hz adds nothing, and version 1 adds 0x02. So 30 Hz in version 1 gives 0x13.
TEST_F(KVR_SsaRecordTest, FixedShowRecordsCodeFrequencyChannelsAndTriggers) {
  struct Case {
    unsigned frequency;
    KVR_SsaFileVersion version;
    size_t size;
    uint8_t first;
  };
  for (const Case& c : {Case{25, 0, 2882, 0x01}, Case{25, 1, 3416, 0x03}, Case{40, 0, 2882, 0x41},
                        Case{40, 1, 3416, 0x43}, Case{30, 1, 3416, 0x13}}) {
    show.setFrequency(c.frequency);
    Bytes data;
    ASSERT_TRUE(show.exportParameterToByteArrayWithStaticFormat(data, c.version));
    ASSERT_EQ(data.size(), c.size);
    EXPECT_EQ(data[0], c.first);
    // 0xFFFF stands in the time trigger field while no scene has such a trigger.
    EXPECT_EQ(u16(data, c.version == 0 ? 12 : 14), 0xFFFF);
    // Port triggers count from 1 and take two bytes each, so trigger 3 is 4 bytes into the table.
    EXPECT_EQ(u16(data, (c.version == 0 ? 574 : 576) + 4), 6);
  }
  // 33 Hz has no code in the fixed record, so the export is refused.
  show.setFrequency(33);
  Bytes data;
  EXPECT_FALSE(show.exportParameterToByteArrayWithStaticFormat(data, 0));
  EXPECT_EQ(KVR_Object::getLastError(), 48u);

  KVR_SsaShow wide(25, 512);
  ASSERT_TRUE(wide.exportParameterToByteArrayWithStaticFormat(data, 0));
  EXPECT_EQ(data[2], 255);

  show.setFrequency(25);
  // Once a trigger exists, the word at 14 holds an offset counted from byte 16 instead of 0xFFFF,
  // and scene number 4 is found there.
  a.addTimeTrigger(new KVR_TtEveryDaySpecificHour(8, 30));
  ASSERT_TRUE(show.exportParameterToByteArrayWithStaticFormat(data, 1));
  EXPECT_EQ(data[13], 1);
  EXPECT_NE(u16(data, 14), 0xFFFF);
  EXPECT_EQ(data[16 + u16(data, 14)], 4);  // the record ends with the two-byte scene number
}

TEST_F(KVR_SsaRecordTest, ShowsThatDoNotFitTheFixedRegionsAreRefused) {
  Bytes data{1};
  // The count is of positions, not of pages: the null ones between 1 and 6 use up room as well.
  show.setPage(6, &page);  // 7 page positions, version 0 holds 6
  EXPECT_FALSE(show.exportParameterToByteArrayWithStaticFormat(data, 0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_TRUE(show.exportParameterToByteArrayWithStaticFormat(data, 1));
  show.removePage(6);

  b.setPortTrigger(256);
  EXPECT_FALSE(show.exportParameterToByteArrayWithStaticFormat(data, 1));
  // 255 is the last trigger that fits; its entry starts at 576 + 2 * 254 = 1084.
  b.setPortTrigger(255);
  EXPECT_TRUE(show.exportParameterToByteArrayWithStaticFormat(data, 1));
  EXPECT_EQ(u16(data, 576 + 2 * 254), 6);

  // Version 1 has room for 1024 channels, so this is one too many.
  show.setChannelsCount(1025);
  EXPECT_FALSE(show.exportParameterToByteArrayWithStaticFormat(data, 1));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);

  // The same zone is added again and again, which still counts as new positions: 1 + 255 = 256.
  // The channel count goes back to 10 so that the zones alone cause the refusal, seen in the
  // different error.
  for (int i = 0; i < 255; ++i) show.addZone(&zone);
  show.setChannelsCount(10);
  EXPECT_FALSE(show.exportParameterToByteArrayWithStaticFormat(data, 1));
  EXPECT_EQ(KVR_Object::getLastError(), 49u);
}

// The first byte of the sync record is 1 for the master and 0 for the slave. The area file has one
// byte per page position in version 2 but a fixed 25 in version 1, with 0xFF where there is no
// page.
TEST_F(KVR_SsaRecordTest, SmallFilesOfTheSet) {
  show.setSyncMode(KVR_Show::SyncSlave, 7);
  EXPECT_EQ(show.exportSyncToByteArray(), (Bytes{0, 0, 7, 0, 0, 0}));
  show.setSyncMode(KVR_Show::SyncMaster, 7);
  EXPECT_EQ(show.exportSyncToByteArray(), (Bytes{1, 0, 7, 0, 0, 0}));
  Bytes color;
  ASSERT_TRUE(show.prepareChannelsForExport());
  ASSERT_TRUE(show.exportColorToByteArray(color));
  EXPECT_EQ(color, (Bytes{4, 0, 1, 0, 0, 0}));

  page.setSynchronisationEnabled(true);
  page.setSynchronisationID(5);
  show.setPage(2, nullptr);
  Bytes area;
  ASSERT_TRUE(show.exportAreaToByteArray(area, 2));
  EXPECT_EQ(area, (Bytes{5, 5, 0xFF}));
  area.clear();
  ASSERT_TRUE(show.exportAreaToByteArray(area, 1));
  ASSERT_EQ(area.size(), 25u);
  EXPECT_EQ(area[1], 5);
  EXPECT_EQ(area[24], 0xFF);
  Bytes rev1;
  ASSERT_TRUE(show.exportParameterToByteArray_Rev1(rev1));
  // The empty third position still gets its byte, 0, so the page bytes stay aligned with the
  // positions.
  EXPECT_EQ(Bytes(rev1.begin() + 28, rev1.begin() + 31), (Bytes{0, 0, 0}));
}

TEST_F(KVR_SsaRecordTest, WriteSequenceOrderAndProgress) {
  ConstScene invalid(&show, 0);
  show.setScene(5, &invalid);
  // The 9 is three steps for each of three scenes; the one without duration is counted even though
  // it produces no files.
  EXPECT_EQ(show.writeShowMaxProgress(nullptr), 2u + 7 + 9 + 1);
  std::vector<uint8_t> custom{1, 2};
  show.addCustomFile("custom.bin", &custom);
  show.setSyncMode(KVR_Show::SyncSlave, 7);
  a.addTimeTrigger(new KVR_TtEveryDaySpecificHour(8, 30));

  struct Case {
    KVR_SsaFileVersion version;
    Names order;
  };
  // Scene 5 has no duration and is missing from both lists. Version 1 has no page, zone, color or
  // time files. In both, custom files come first and the show record comes last.
  const std::vector<Case> cases = {
      {3,
       {"custom.bin", "Scene_4.sdv", "Scene_4.sdp2", "Scene_6.sdv", "Scene_6.sdp2", "color.sdp2", "page_0.sdp2",
        "page_1.sdp2", "zone_0.sdp2", "time.sdp2", "area.ini", "show_map.xml", "timestamp.sdp2", "Sync.ini",
        "Show.sdp2"}},
      {1,
       {"custom.bin", "Scene_4.sdv", "Scene_4.sdp", "Scene_6.sdv", "Scene_6.sdp", "area.ini", "show_map.xml",
        "timestamp.sdp2", "Sync.ini", "Show.sdp"}},
  };
  for (const Case& c : cases) {
    RecordingWriter writer;
    ASSERT_TRUE(show.writeShow(writer, c.version));
    EXPECT_EQ(writer.order, c.order) << c.version;
    // The closing report reaches the maximum for both versions, although version 1 writes fewer
    // files.
    unsigned max = show.writeShowMaxProgress(nullptr);
    EXPECT_EQ(writer.reports.back(), (RecordingWriter::Report{max, max, "Done"}));
    EXPECT_EQ(writer.files["timestamp.sdp2"].size(), 8u);
    std::string map(writer.files["show_map.xml"].begin(), writer.files["show_map.xml"].end());
    // The map still counts the scene that was skipped.
    EXPECT_NE(map.find("<Scenes count=\"3\">"), std::string::npos);
    EXPECT_NE(map.find("<Page name=\"\" affectedZone=\"0\" userActionAllowed=\"yes\">"), std::string::npos);
  }

  // Version 2 without sync or time triggers: no color.sdp2, time.sdp2, Sync.ini.
  show.setSyncMode(KVR_Show::NoSync, 0);
  // Drops the time trigger of the scene, which is what removes time.sdp2; the scene itself stays
  // usable.
  a.deleteAndCleanContents();
  RecordingWriter writer;
  ASSERT_TRUE(show.writeShow(writer, 2));
  EXPECT_EQ(writer.order,
            (Names{"custom.bin", "Scene_4.sdv", "Scene_4.sdp2", "Scene_6.sdv", "Scene_6.sdp2", "page_0.sdp2",
                   "page_1.sdp2", "zone_0.sdp2", "area.ini", "show_map.xml", "timestamp.sdp2", "Show.sdp2"}));

  RecordingWriter broken;
  // Writing stops at the first failure: page_1.sdp2 is the last file recorded and neither the map
  // nor the show record follows.
  broken.failing.insert("zone_0.sdp2");
  EXPECT_FALSE(show.writeShow(broken, 2));
  EXPECT_EQ(broken.order.back(), "page_1.sdp2");
}

TEST_F(KVR_SsaRecordTest, VersionZeroNeeds25FramesAndAnEvenChannelCount) {
  show.setFrequency(30);
  RecordingWriter writer;
  // The version is spelled out because a plain 0 is also a null pointer constant and could match
  // the overload that takes a specification.
  EXPECT_FALSE(show.writeShow(writer, KVR_SsaFileVersion{0}));
  EXPECT_EQ(KVR_Object::getLastError(), 48u);
  EXPECT_TRUE(writer.order.empty());

  show.setFrequency(25);
  // An odd count is rounded up from 511 to 512 by the write itself. This changes the show and its
  // zone for good, not just the files.
  show.setChannelsCount(511);
  ASSERT_TRUE(show.writeShow(writer, KVR_SsaFileVersion{0}));
  EXPECT_EQ(show.getChannelsCount(), 512u);
  EXPECT_EQ(zone.getListLength(), 512u);
  EXPECT_EQ(writer.files["Show.sdp"][2], 255);
  // The zone began with 10 channels, so the last flag, for the channel added by rounding, is off.
  EXPECT_EQ(writer.files["Scene_4.sdp"][511], 0);
}

TEST_F(KVR_SsaRecordTest, SpecificationChoosesTheFileSet) {
  // The function hands over a new object, which the smart pointer releases.
  std::unique_ptr<KVR_SsaSpecification> spec(KVR_GetSampledStandAloneSpecificationsForDevice(41));
  ASSERT_TRUE(spec);
  ASSERT_EQ(spec->getSsaFileVersion(), 2u);
  RecordingWriter writer;
  ASSERT_TRUE(show.writeShow(writer, spec.get()));
  EXPECT_EQ(writer.order.back(), "Show.sdp2");
  EXPECT_EQ(writer.files.count("page_1.sdp2"), 1u);
  // The maximum is asked for with the same specification that the write used, so that both count
  // the same steps.
  unsigned max = show.writeShowMaxProgress(spec.get());
  EXPECT_EQ(writer.reports.back(), (RecordingWriter::Report{max, max, "Done"}));
  // The typed null selects the overload that takes a specification, which refuses it instead of
  // falling back to a version.
  EXPECT_FALSE(show.writeShow(writer, static_cast<KVR_SsaSpecification*>(nullptr)));
}

}  // namespace
