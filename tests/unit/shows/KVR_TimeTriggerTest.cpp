/*
 * Exercises time triggers in three forms: byte record, display text and XML. A table of factories
 * yields one filled trigger per kind, and the record and XML tests send each kind through a write
 * and a read and compare the two objects. Narrower tests pin exact bytes, the range of the scene
 * index, refused input, and the coding of days and hours as 16-bit numbers. Refusals are judged by
 * the return value, by the static last error and by the target keeping its former values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_TtBetween2DaySpecificHour.h"
#include "kavrone/shows/KVR_TtBetween2dayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtEveryDayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "kavrone/shows/KVR_TtSpecificDayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtSpecificDaySpecificHour.h"
#include "support/shows/ShowXmlCheck.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Tt = KVR_TimeTrigger;
using Sun = KVR_TtEveryDaySpecificHour;

// One trigger of each kind with every field set, and its record size without
// the scene index.
struct Kind {
  const char* name;
  std::function<Tt*()> make;
  // One kind byte plus two bytes for each day, hour or period: 3 for a lone hour, 7 for two days
  // and an hour, 11 for two days, two hours and a period.
  unsigned recordSize;
  // Compared character by character, so spacing counts, and minutes carry no leading zero: 8:00
  // prints as 8:0.
  std::string text;
};

std::vector<Kind> kinds() {
  return {
      {"EveryDay", [] { return new KVR_TtEveryDaySpecificHour(Sun::AfterSunset(1, 15)); }, 3,
       "Scene 7 EveryDay at Sunset + 1:15"},
      {"SpecificDay", [] { return new KVR_TtSpecificDaySpecificHour(Tt::Friday, Tt::March, 23, 59); }, 5,
       "Scene 7 Every March Friday at 23:59"},
      {"Between2DaySpecificHour",
       [] {
         auto* t = new KVR_TtBetween2DaySpecificHour;
         t->setStartingDay(Tt::toCodedDay(1, 6));
         t->setEndingDay(Tt::toCodedDay(31, 8));
         t->setTriggerHour(Sun::BeforeSunrise(0, 45));
         return t;
       },
       7, "Scene 7 From June Day1 To August Day31 at Sunrise - 0:45"},
      {"EveryDayBetween2hourRepeatedly",
       [] {
         auto* t = new KVR_TtEveryDayBetween2hourRepeatedly;
         t->setStartingHour(Tt::toCodedHour(8, 0));
         t->setEndingHour(Tt::toCodedHour(20, 30));
         t->setRepeatHour(90);
         return t;
       },
       7, "Scene 7Every day Between 8:0 And 20:30 every 1:30"},
      {"SpecificDayBetween2hourRepeatedly",
       [] {
         auto* t = new KVR_TtSpecificDayBetween2hourRepeatedly;
         t->setTriggerDay(Tt::toCodedDay(Tt::Sunday, Tt::EveryMonth));
         t->setStartingHour(Tt::toCodedHour(10, 5));
         t->setEndingHour(Tt::toCodedHour(11, 0));
         t->setRepeatHour(5);
         return t;
       },
       9, "Scene 7EachEveryMonth SundayBetween 10:5 And 11:0 every 0:5"},
      {"Between2dayBetween2hourRepeatedly",
       [] {
         auto* t = new KVR_TtBetween2dayBetween2hourRepeatedly;
         t->setStartingDay(Tt::toCodedDay(24, 12));
         t->setEndingDay(Tt::toCodedDay(26, 12));
         t->setStartingHour(Tt::toCodedHour(18, 0));
         t->setEndingHour(Tt::toCodedHour(23, 0));
         t->setRepeatHour(60);
         return t;
       },
       11, "Scene 7FromDecember Day24ToDecember Day26Betwwen 18:0 And 23:0 every 1:0"},
  };
}

TEST(KVR_TimeTriggerTest, EveryDayRecordCarriesTheCodedHourAndTheSceneIndex) {
  KVR_TtEveryDaySpecificHour trigger(8, 30);
  trigger.setSceneIndex(3);
  Bytes bytes;
  ASSERT_TRUE(trigger.exportToByteArray(bytes, Tt::TwoBytesFormat));
  // 8:30 is 8 * 60 + 30 = 510 = 0x01FE, written high byte first, and scene index 3 follows as
  // 0x0003.
  EXPECT_EQ(bytes, (Bytes{0x42, 0x01, 0xFE, 0x00, 0x03}));

  trigger.setSunHourMode(Sun::RelativeToSunrise);
  bytes.clear();
  ASSERT_TRUE(trigger.exportToByteArray(bytes, Tt::TwoBytesFormat));
  // The sunrise mode shows up twice: the kind byte goes from 0x42 to 0x44, and the flag 0x0800
  // turns 0x01FE into 0x09FE.
  EXPECT_EQ(bytes, (Bytes{0x44, 0x09, 0xFE, 0x00, 0x03}));
}

TEST(KVR_TimeTriggerTest, EveryKindWritesAndReadsItsRecordInEachFormat) {
  for (const Kind& kind : kinds()) {
    for (int format = 0; format <= 2; ++format) {
      SCOPED_TRACE(std::string(kind.name) + " format " + std::to_string(format));
      std::unique_ptr<Tt> trigger(kind.make());
      // Format 0 writes no scene index, so the trigger keeps 0 there; a 7 could not come back from
      // the record.
      trigger->setSceneIndex(format == 0 ? 0 : 7);
      Tt::Format f = static_cast<Tt::Format>(format);
      // The byte already in the vector shows that export appends; reading then starts behind it,
      // at offset 1.
      Bytes bytes{0xAA};
      ASSERT_TRUE(trigger->exportToByteArray(bytes, f));
      EXPECT_EQ(bytes.size() - 1, kind.recordSize + format);
      EXPECT_EQ(trigger->getMemorySize(f), kind.recordSize + format);

      unsigned offset = 1;
      std::unique_ptr<Tt> read(Tt::createFromByteArray(bytes, offset, f));
      ASSERT_TRUE(read);
      EXPECT_EQ(offset, bytes.size());
      EXPECT_TRUE(showxml::sameTrigger(*trigger, *read));
    }
    std::unique_ptr<Tt> trigger(kind.make());
    trigger->setSceneIndex(7);
    EXPECT_EQ(trigger->toString(), kind.text);
    EXPECT_EQ(trigger->getMemorySize(static_cast<Tt::Format>(3)), 0U);
  }
}

TEST(KVR_TimeTriggerTest, SceneIndexMustFitItsFormat) {
  struct Case {
    Tt::Format format;
    // One byte holds up to 255 and two bytes up to 65535. A format without a scene index does not
    // look at the value, so 1000000 passes.
    unsigned scene;
    bool fits;
  } cases[] = {{Tt::OneByteFormat, 255, true},
               {Tt::OneByteFormat, 256, false},
               {Tt::TwoBytesFormat, 65535, true},
               {Tt::TwoBytesFormat, 65536, false},
               {Tt::NoSceneFormat, 1000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    KVR_TtEveryDaySpecificHour trigger(10);
    trigger.setSceneIndex(c.scene);
    // The last error outlives a call, so it is cleared here to keep a refusal in one case from
    // showing in the next.
    KVR_Object::setErrorD(0, "", false, "", 0);
    Bytes bytes;
    EXPECT_EQ(trigger.exportToByteArray(bytes, c.format), c.fits);
    EXPECT_EQ(KVR_Object::getLastError(), c.fits ? 0 : 23);
  }
  Bytes bytes;
  EXPECT_FALSE(KVR_TtEveryDaySpecificHour(10).exportToByteArray(bytes, static_cast<Tt::Format>(3)));
}

TEST(KVR_TimeTriggerTest, ShortOrForeignRecordsAreNotRead) {
  struct Case {
    const char* what;
    Bytes bytes;
    Tt::Format format;
    // Error 23 is left when the trigger's own fields are complete but the scene index is cut off;
    // the other refusals return null and leave the error at 0.
    KVR_ErrorCode error;
  } cases[] = {{"unknown kind byte", {0x43, 0, 0}, Tt::NoSceneFormat, 0},
               {"record too short", {0x42, 0x01}, Tt::NoSceneFormat, 0},
               {"scene index missing", {0x42, 0x01, 0xFE, 0x00}, Tt::TwoBytesFormat, 23},
               {"unknown format", {0x42, 0x01, 0xFE, 0x00, 0x03}, static_cast<Tt::Format>(5), 0},
               {"nothing at the offset", {}, Tt::NoSceneFormat, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVR_Object::setErrorD(0, "", false, "", 0);
    unsigned offset = 0;
    EXPECT_EQ(Tt::createFromByteArray(c.bytes, offset, c.format), nullptr);
    EXPECT_EQ(offset, 0U);
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
  }

  // Loading into an existing trigger needs a record of that trigger's own kind: the daily record
  // is refused and leaves both the offset and the day as they were.
  KVR_TtSpecificDaySpecificHour trigger(101, 600);
  unsigned offset = 0;
  EXPECT_FALSE(trigger.loadFromByteArray({0x42, 0x01, 0xFE, 0x00, 0x03}, offset, Tt::NoSceneFormat));
  EXPECT_EQ(offset, 0U);
  EXPECT_EQ(trigger.getTriggedDay(), 101);
  // Either sun variant of its own kind is accepted; the flags come with the
  // coded hour.
  EXPECT_TRUE(trigger.loadFromByteArray({0x24, 0x04, 0xB0, 0x09, 0xFE}, offset, Tt::NoSceneFormat));
  EXPECT_EQ(offset, 5U);
  EXPECT_EQ(trigger.getTriggedDay(), 1200);
  EXPECT_EQ(trigger.getSunHourMode(), Sun::RelativeToSunrise);
}

TEST(KVR_TimeTriggerTest, CodedDaysAndHoursReadAsTexts) {
  struct DayCase {
    // A day is coded as month * 100 + day, with month 0 for every month, so 1215 is December 15.
    // Day numbers above 31 can name weekdays: 32 reads as Sunday, while 39 is unknown.
    uint16_t coded;
    const char* text;
  } days[] = {{101, "January Day1"},     {1215, "December Day15"}, {0, "EveryMonth "},
              {32, "EveryMonth Sunday"}, {1300, "Unknown Month"},  {139, "Unknown Days"}};
  for (const DayCase& c : days) EXPECT_EQ(Tt::CodedDayToString(c.coded), c.text) << c.coded;

  struct HourCase {
    // Plain minutes, or with flag 0x0800 (sunrise) or 0x1000 (sunset) an offset from 720, so 660
    // is one hour before. With both flags set neither counts and the whole number is read as
    // minutes: 0x1805 = 6149 = 102 * 60 + 29.
    uint16_t coded;
    const char* text;
  } hours[] = {{90, "1:30"},
               {0x0800 | 750, "Sunrise + 0:30"},
               {0x0800 | 720, "Sunrise + 0:0"},
               {0x1000 | 660, "Sunset - 1:0"},
               {0x1805, "102:29"}};
  for (const HourCase& c : hours) EXPECT_EQ(Tt::CodedHourToString(c.coded), c.text) << c.coded;
}

TEST(KVR_TimeTriggerTest, SunModeChangesOnlyTheFlags) {
  KVR_TtEveryDaySpecificHour trigger(static_cast<uint16_t>(0x0800 | 700));
  EXPECT_EQ(trigger.getSunHourMode(), Sun::RelativeToSunrise);
  trigger.setSunHourMode(Sun::RelativeToSunset);
  EXPECT_EQ(trigger.getTriggerHour(), 0x1000 | 700);
  trigger.setSunHourMode(Sun::FixedHour);
  EXPECT_EQ(trigger.getTriggerHour(), 700);
  trigger.setTriggerHour(0x1805);
  EXPECT_EQ(trigger.getSunHourMode(), Sun::FixedHour);

  EXPECT_EQ(Sun::BeforeSunset(1, 30), 0x1000 | 630);
  EXPECT_EQ(Sun::AfterSunrise(0, 30), 0x0800 | 750);
  EXPECT_EQ(Tt::toCodedDay(15, 12), 1215);
}

TEST(KVR_TimeTriggerTest, EveryKindRoundTripsThroughXml) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<Tt> trigger(kind.make());
    trigger->setSceneIndex(70000);
    std::unique_ptr<Tt> read(kind.make());
    // The reader starts with another scene index, so a match on 70000 has to come from the XML.
    // That value would not fit a two-byte record.
    read->setSceneIndex(1);
    ASSERT_TRUE(showxml::roundTrip(*trigger, *read));
    EXPECT_TRUE(showxml::sameTrigger(*trigger, *read));
  }
}

// Days and periods are written as the numbers the reader takes; a sun flag
// travels inside "hour".
TEST(KVR_TimeTriggerTest, XmlChildrenAreDecimalNumbers) {
  KVR_TtSpecificDayBetween2hourRepeatedly repeated;
  repeated.setTriggerDay(101);
  repeated.setRepeatHour(90);
  std::string text = showxml::serialize(repeated.toXmlNode());
  EXPECT_NE(text.find("<day>101</day>"), std::string::npos) << text;
  EXPECT_NE(text.find("<frequency>90</frequency>"), std::string::npos) << text;

  KVR_TtEveryDaySpecificHour sun(static_cast<uint16_t>(0x0800 | 750));
  text = showxml::serialize(sun.toXmlNode());
  // 0x0800 | 750 is 2798 = 46 * 60 + 38. The flag is not split off, so a written hour can exceed
  // 23 and the reader has to accept that.
  EXPECT_NE(text.find("<hour>46</hour>"), std::string::npos) << text;
  EXPECT_NE(text.find("<minute>38</minute>"), std::string::npos) << text;
}

TEST(KVR_TimeTriggerTest, XmlThatIsNotOfTheWrittenFormIsRefused) {
  // The limit on the hour is the 16-bit code and not the clock: 1092 * 60 + 16 = 65536 is one too
  // many. In the same way 4294967296 is one more than 32 bits hold. The type attribute must also
  // match the trigger that reads.
  const char* documents[] = {
      "<timeTrigger type='EveryDay'><scene>1</scene><hour>8h</hour></timeTrigger>",
      "<timeTrigger type='EveryDay'><scene>1</scene><hour>8</hour><minute>60</minute></timeTrigger>",
      "<timeTrigger type='EveryDay'><scene>1</scene><hour>1092</hour><minute>16</minute></timeTrigger>",
      "<timeTrigger type='EveryDay'><scene>-1</scene></timeTrigger>",
      "<timeTrigger type='EveryDay'><scene>4294967296</scene></timeTrigger>",
      "<timeTrigger type='SpecificDay'><scene>1</scene></timeTrigger>",
      "<trigger type='EveryDay'><scene>1</scene></trigger>",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    showxml::Document parsed = showxml::parse(document);
    ASSERT_TRUE(parsed);
    KVR_TtEveryDaySpecificHour trigger(8, 30);
    trigger.setSceneIndex(2);
    KVR_Object::setErrorD(0, "", false, "", 0);
    EXPECT_FALSE(trigger.fromXmlNode(xmlDocGetRootElement(parsed.get())));
    EXPECT_EQ(KVR_Object::getLastError(), 27);
    // Three of the documents hold a valid scene 1 next to a bad hour or minute, so the reader may
    // not store a value until the whole node is accepted.
    EXPECT_EQ(trigger.getTriggerHour(), 510);
    EXPECT_EQ(trigger.getSceneIndex(), 2U);
  }
}

}  // namespace
