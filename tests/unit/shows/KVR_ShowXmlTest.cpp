/*
 * Sends shows through XML and back, and checks which documents the reader accepts. toXml() builds
 * the tree, the support code serialises, validates and parses it, and fromXml() fills a second
 * show that is compared with the first. Scenes must exist in the target before reading, because
 * triggers are attached to them by number. Two checks can refuse a text: parse() rejects malformed
 * input and document types, while fromXml() rejects content that does not fit a show.
 */
#include <gtest/gtest.h>

#include <string>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_TtBetween2dayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "kavrone/shows/KVR_TtSpecificDaySpecificHour.h"
#include "shows/KVR_ShowXml.h"
#include "support/shows/ShowXmlCheck.h"
#include "support/shows/TestShow.h"

namespace {

// A show with a bit of everything the base writes.
void fill(TestShow& show) {
  // Non-ASCII letters, markup characters and quotes in one name, so a missing escape or a wrong
  // encoding breaks the round trip.
  show.setName("Bühne & <Co> \"live\"");
  show.setFisrtChannel(17);
  show.setSyncMode(KVR_Show::SyncMaster, 5);
  for (unsigned i = 0; i < show.getChannelsCount(); ++i) {
    KVR_ChannelSetting& channel = show.channelSetting(i);
    // Values derived from i differ from channel to channel, so swapped or shifted settings are
    // noticed: channel 2 gets type 22 and the range 2000 to 2999.
    channel.setChannelType(static_cast<sslChannelType>(20 + i));
    channel.setFadeFlag(i % 2 == 0);
    channel.setColorMin(i * 1000);
    channel.setColorMax(i * 1000 + 999);
    KVR_WString name;
    name.fromUtf8String("Kanal " + std::to_string(i) + " ü&");
    channel.setName(name);
  }
  show.addHighPrecisionChannel(0, 1);
  // Here the LSB lies below the MSB, so a reader cannot assume ascending pairs. Channel 4 must
  // exist, so the show needs at least 5 channels; pairs outside it are dropped.
  show.addHighPrecisionChannel(4, 2);
  show.addScene(0)->setPortTrigger(9);
  show.addScene(1)->setPortTrigger(3);
  // Trigger 3 is used by two scenes, which a list with one scene per trigger could not carry
  // through.
  show.addScene(2)->setPortTrigger(3);
  show.scenes[0]->addTimeTrigger(new KVR_TtEveryDaySpecificHour(KVR_TtEveryDaySpecificHour::BeforeSunset(2, 0)));
  show.scenes[2]->addTimeTrigger(new KVR_TtSpecificDaySpecificHour(1225, 1200));
  auto* repeated = new KVR_TtBetween2dayBetween2hourRepeatedly;
  repeated->setStartingDay(601);
  repeated->setEndingDay(831);
  repeated->setRepeatHour(15);
  show.scenes[2]->addTimeTrigger(repeated);
}

// The same scene numbers, empty, so the triggers find their scenes.
void sameScenes(const TestShow& from, TestShow& to) {
  // Copies the numbers alone; triggers have to arrive through the document.
  for (const auto& [number, scene] : from.scenes) to.addScene(number);
}

TEST(KVR_ShowXmlTest, TheShowBaseRoundTripsWithoutLoss) {
  TestShow show(6);
  fill(show);
  std::string text = showxml::serialize(show.toXml());
  std::string errors;
  ASSERT_TRUE(showxml::validates(text, &errors)) << errors << "\n" << text;
  // Shows that validates() can fail at all: a name on its own does not make a complete show.
  EXPECT_FALSE(showxml::validates("<show><name>x</name></show>"));

  // The target starts out different, with 2 channels and the flag off, so the 6 channels and the
  // true flag must come from the document.
  TestShow read(2);
  sameScenes(show, read);
  read.setAuthorizedReIndex_xmlSource(false);
  showxml::Document document = showxml::parse(text);
  ASSERT_TRUE(read.fromXml(xmlDocGetRootElement(document.get())));
  EXPECT_TRUE(showxml::sameShowBase(show, read));
  EXPECT_TRUE(read.getAuthorizedReIndex_xmlSource());
  EXPECT_EQ(read.getPortTriggerListV3(), show.getPortTriggerListV3());
  for (const auto& [number, scene] : show.scenes) {
    EXPECT_TRUE(showxml::sameScene(*scene, *read.scenes[number])) << number;
  }
}

TEST(KVR_ShowXmlTest, SyncModesRoundTrip) {
  struct Case {
    KVR_Show::SyncMode mode;
    unsigned group;
    unsigned readGroup;
  } cases[] = {{KVR_Show::SyncSlave, 9, 9}, {KVR_Show::NoSync, 4, 0}, {KVR_Show::SyncMaster, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TestShow show(1);
    show.setSyncMode(c.mode, c.group);
    std::string text = showxml::serialize(show.toXml());
    ASSERT_TRUE(showxml::validates(text));
    TestShow read(1);
    // Preset to a mode and group that no case uses together, so a reader that leaves either one
    // alone is caught.
    read.setSyncMode(KVR_Show::SyncSlave, 77);
    showxml::Document document = showxml::parse(text);
    ASSERT_TRUE(read.fromXml(xmlDocGetRootElement(document.get())));
    EXPECT_EQ(read.getSyncMode(), c.mode);
    EXPECT_EQ(read.getSyncGroupId(), c.readGroup);
  }
}

// Each document is a valid show but for one child.
TEST(KVR_ShowXmlTest, InvalidContentIsRefused) {
  // The child is wrapped in a show element and read into a target with 4 channels and scene 1.
  // That makes LSB 9 and scene 5 absent, while scene 1 is valid in the cases that fail for another
  // reason.
  struct Case {
    const char* what;
    const char* child;
  } cases[] = {
      {"a huge channel count", "<channelCount>65535</channelCount>"},
      {"a channel count that is not a number", "<channelCount>12abc</channelCount>"},
      {"more channels than the count",
       "<channelCount>1</channelCount><channelsSettings><channel/><channel/></channelsSettings>"},
      {"something else among the channels", "<channelsSettings><pair/></channelsSettings>"},
      {"a pair of absent channels",
       "<highPrecisionChannels><pair><msb>0</msb><lsb>9</lsb></pair>"
       "</highPrecisionChannels>"},
      {"a slave without its group", "<syncMode>SyncSlave</syncMode>"},
      {"an unknown sync mode", "<syncMode SyncGroupId='1'>Sync</syncMode>"},
      {"a flag that is not true or false", "<authorizedReIndex_xmlSource>1</authorizedReIndex_xmlSource>"},
      {"an unknown time trigger",
       "<triggers><timeTriggers><timeTrigger type='Hourly'><scene>1</scene>"
       "</timeTrigger></timeTriggers></triggers>"},
      {"a time trigger of an absent scene",
       "<triggers><timeTriggers><timeTrigger type='EveryDay'>"
       "<scene>5</scene></timeTrigger></timeTriggers></triggers>"},
      {"a port trigger of an absent scene",
       "<triggers><portTriggers><portTrigger type='scene'><value>1</value>"
       "<index>5</index></portTrigger></portTriggers></triggers>"},
      {"a port trigger without its number",
       "<triggers><portTriggers><portTrigger type='scene'>"
       "<index>1</index></portTrigger></portTriggers></triggers>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = std::string("<show>") + c.child + "</show>";
    showxml::Document document = showxml::parse(text);
    // The text is well formed, so the refusal has to come from fromXml() and not from the parser.
    ASSERT_TRUE(document);
    TestShow read(4);
    read.addScene(1);
    // Without this reset, the 27 left by the previous case would satisfy the check below.
    KVR_Object::setErrorD(0, "", false, "", 0);
    EXPECT_FALSE(read.fromXml(xmlDocGetRootElement(document.get())));
    EXPECT_EQ(KVR_Object::getLastError(), 27);
    // A refused document must not attach a trigger or switch the sync mode. In the slave case this
    // means the group is checked before the mode is stored.
    EXPECT_EQ(read.scenes[1]->getTimeTriggerCount(), 0U);
    EXPECT_EQ(read.getSyncMode(), KVR_Show::NoSync);
  }
}

// Entities are neither loaded nor expanded: a document with a document type
// is refused before its entities are read.
TEST(KVR_ShowXmlTest, DocumentsAreParsedWithoutEntitiesOrNetwork) {
  // The cases are nested entities, where &c; would grow to 10 * 10 * 10 = 1000 letters, an entity
  // that names a file, an external document type, an undeclared entity and an unclosed element.
  const char* refused[] = {
      "<?xml version='1.0'?><!DOCTYPE show [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
      "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>]><show><name>&c;</name></show>",
      "<?xml version='1.0'?><!DOCTYPE show [<!ENTITY x SYSTEM 'file:///etc/hostname'>]><show><name>&x;</name></show>",
      "<!DOCTYPE show SYSTEM 'http://127.0.0.1:9/show.dtd'><show/>",
      "<show><name>&undefined;</name></show>",
      "<show>",
  };
  for (const char* text : refused) EXPECT_FALSE(showxml::parse(text)) << text;
  // The predefined &amp; and numeric character references need no declaration and must keep
  // working.
  EXPECT_TRUE(showxml::parse("<show><name>R&amp;D &#x263A;</name></show>"));
}

TEST(KVR_ShowXmlTest, NarrowNamesThatAreNotUtf8StayReadable) {
  // A lone 0xE9 is not valid UTF-8, so it is read as Latin-1 and becomes C3 A9. Bytes that are
  // valid already pass unchanged, which avoids encoding them twice. XML 1.0 does not allow 0x01,
  // so U+FFFD, the bytes EF BF BD, takes its place.
  EXPECT_EQ(KVR_ShowXml::utf8ForXml(std::string("caf\xe9")), "caf\xc3\xa9");
  EXPECT_EQ(KVR_ShowXml::utf8ForXml(std::string("caf\xc3\xa9")), "caf\xc3\xa9");
  EXPECT_EQ(KVR_ShowXml::utf8ForXml(std::string("a\x01z")), "a\xef\xbf\xbdz");

  TestShow show(1);
  // Both conversions in one name. It comes back as the converted text, so for such names the round
  // trip does not restore the original bytes.
  show.setName("caf\xe9\x02");
  std::string text = showxml::serialize(show.toXml());
  TestShow read(1);
  showxml::Document document = showxml::parse(text);
  ASSERT_TRUE(document) << text;
  ASSERT_TRUE(read.fromXml(xmlDocGetRootElement(document.get())));
  EXPECT_EQ(read.getName(), "caf\xc3\xa9\xef\xbf\xbd");
}

}  // namespace
