/*
 * Exercises the calendar and sun calculations of KVR_RtcInterface on RtcData records. The static
 * functions take the rule, offset or position as arguments, while the member functions first read
 * them from the device and then do the same calculation. TestRtc plays that device with plain
 * fields which the tests change between calls. Offsets from GMT are in minutes, and summer time
 * adds 60.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <string>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_RtcInterface.h"
#include "support/TimeZoneOverride.h"

namespace {

using RtcData = KVR_RtcInterface::RtcData;
using Rule = KVR_RtcInterface::FullDstParamStruct;

// Fills the date and time only; dayOfWeek and dayOfYear keep what the RtcData constructor gives
// them.
RtcData at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  RtcData d;
  d.year = year;
  d.month = month;
  d.day = day;
  d.hour = hour;
  d.minute = minute;
  d.second = second;
  return d;
}

// The device side as plain fields; `readable` false makes every read fail.
class TestRtc : public KVR_RtcInterface {
 public:
  // The output is filled even when the read is reported as failed. A caller that ignored the
  // result would get plausible data, so the tests with readable false show that the result is
  // looked at.
  bool getRtc(RtcData& out) override {
    out = clock;
    return readable;
  }
  bool setRtc(const RtcData& date) override {
    clock = date;
    return true;
  }
  int getDstRuleLevel() override { return level; }
  bool getSunriseSunsetParam(int& tz, double& lat, double& lon) override {
    tz = timeZone;
    lat = latitude;
    lon = longitude;
    return readable;
  }
  bool setSunriseSunsetParam(const int& tz, const double& lat, const double& lon) override {
    timeZone = tz;
    latitude = lat;
    longitude = lon;
    return true;
  }
  bool isWeekdayDstRule() override { return weekdayRule; }
  bool getSimpleDstRule(uint8_t& sd, uint8_t& sm, uint8_t& ed, uint8_t& em) override {
    sd = simple[0];
    sm = simple[1];
    ed = simple[2];
    em = simple[3];
    return readable;
  }
  bool getFullDstRule(Rule& rule) override {
    rule = full;
    return readable;
  }
  bool setSimpleDstRule(const uint8_t& sd, const uint8_t& sm, const uint8_t& ed, const uint8_t& em) override {
    simple[0] = sd;
    simple[1] = sm;
    simple[2] = ed;
    simple[3] = em;
    return true;
  }
  bool setFullDstRule(const Rule& rule) override {
    full = rule;
    return true;
  }
  bool isNtpSupported() override { return false; }
  bool setNtp(bool, const std::string&) override { return false; }
  bool getNtp(bool&, std::string&) override { return false; }

  RtcData clock;
  bool readable = true;
  int level = 1;
  bool weekdayRule = false;
  // Start day, start month, end day, end month: 29 March to 25 October.
  uint8_t simple[4] = {29, 3, 25, 10};
  Rule full;
  int timeZone = 60;
  double latitude = 48.85;
  double longitude = 2.35;
};

// Cuts a time to hours and minutes for comparison with the expected text; the seconds are checked
// separately.
std::string hm(const RtcData& d) {
  char text[8];
  snprintf(text, sizeof text, "%02d:%02d", d.hour, d.minute);
  return text;
}

TEST(KVR_RtcInterfaceTest, FacetIdentity) {
  TestRtc rtc;
  EXPECT_EQ(rtc.getInterfaceType(), KVR_InterfaceType_Rtc);
  EXPECT_EQ(rtc.getInterfaceName(), "RTC");
}

TEST(KVR_RtcInterfaceTest, TimeZoneTable) {
  const std::vector<KVR_NamedVariant> list = KVR_RtcInterface::getTimeZoneList();
  ASSERT_EQ(list.size(), 32u);
  EXPECT_EQ(list[0].getName().toUtf8String(), "(GMT) Greenwich Mean Time");
  EXPECT_EQ(list[2].getName().toUtf8String(), "(GMT+1:00) European Central Time");
  EXPECT_EQ(list[31].getName().toUtf8String(), "(GMT-1:00) Central African Time");
  // The rows whose value is not what their label says keep that value.
  EXPECT_EQ(list[4].getName().toUtf8String(), "(GMT+2:00) (Arabic) Egypt Standard Time");
  EXPECT_EQ(list[4].toInt(), 180);
  EXPECT_EQ(list[6].toInt(), 270);
  EXPECT_EQ(list[16].toInt(), -660);
  EXPECT_EQ(list[28].toInt(), -210);
  // Looking up a row's minutes may give an earlier row with the same value, but not a later one.
  // The not-found value 0xFFFFFFFF would fail this comparison too.
  for (uint32_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].getInternalType(), KVR_Variant::IntType);
    bool ok = false;
    const int minutes = list[i].toInt(&ok);
    ASSERT_TRUE(ok);
    EXPECT_LE(KVR_RtcInterface::getTimeZoneIndex(minutes), i) << "row " << i;
  }

  EXPECT_EQ(KVR_RtcInterface::getTimeZoneIndex(180), 4u);
  EXPECT_EQ(KVR_RtcInterface::getTimeZoneIndex(-660), 16u);
  EXPECT_EQ(KVR_RtcInterface::getTimeZoneIndex(0), 0u);
  EXPECT_EQ(KVR_RtcInterface::getTimeZoneIndex(330), 9u);
  // No row has 660 minutes, although -660 is present, so the sign takes part in the lookup.
  EXPECT_EQ(KVR_RtcInterface::getTimeZoneIndex(660), 0xFFFFFFFFu);
}

TEST(KVR_RtcInterfaceTest, OrderingLooksAtTheLowBitsOfTheTimeFieldsOnly) {
  RtcData a = at(2026, 3, 29, 2, 0, 0);
  RtcData b = a;
  // The weekday and the day of the year take no part in the ordering, so records that differ only
  // there count as equal.
  b.dayOfWeek = 5;
  b.dayOfYear = 200;
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(a <= b);
  b.year += 65536;  // the same low 16 bits
  EXPECT_FALSE(a < b);
  b = a;
  b.second = 1;
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b <= a);
  b = a;
  // 259 is 0x103, and its low byte is 3 again. Neither record is less than the other, which is how
  // equality is expressed with these operators.
  b.month = 3 + 256;  // the same low 8 bits
  EXPECT_TRUE(a <= b && b <= a);
  EXPECT_TRUE(at(2025, 12, 31, 23, 59, 59) < at(2026, 1, 1));
}

TEST(KVR_RtcInterfaceTest, WeekdayRulesGiveTheSwitchingDays) {
  // In these Sunday rules the second number of each half picks the Sunday, counted from 0. 4 means
  // the last one: in March 2026 that is the fifth, on the 29th, and in October, which has only
  // four, the 25th. 1 gives the second Sunday, 8 March.
  struct Case {
    Rule rule;
    uint32_t year;
    int startDay, startMonth, endDay, endMonth;
  } cases[] = {
      {{0, 4, 3, 0, 4, 10}, 2026, 29, 3, 25, 10},  // Europe
      {{0, 1, 3, 0, 0, 11}, 2026, 8, 3, 1, 11},    // United States
      {{0, 4, 2, 0, 7, 4}, 2032, 29, 2, 4, 4},     // leap-day Sunday; week 7 is the first
      {{0, 0, 0, 0, 0, 0}, 2026, 0, 0, 0, 0},      // no rule: no day
  };
  for (const Case& c : cases) {
    RtcData start, end;
    // Markers in fields that the calculation must not touch; they are checked at the end of the
    // case.
    start.dayOfWeek = 6;
    end.dayOfYear = 123;
    // The zero rule succeeds as well. It gives day 0 and month 0 but still fills in the year and
    // 02:00:00, so a caller has to recognise it by the day, not by the return value.
    ASSERT_TRUE(KVR_RtcInterface::computeDstChange(c.rule, c.year, start, end));
    EXPECT_EQ(start.day, c.startDay) << c.year;
    EXPECT_EQ(start.month, c.startMonth);
    EXPECT_EQ(end.day, c.endDay) << c.year;
    EXPECT_EQ(end.month, c.endMonth);
    for (const RtcData* p : {&start, &end}) {
      EXPECT_EQ(p->year, int(c.year));
      EXPECT_EQ(p->hour, 2);
      EXPECT_EQ(p->minute, 0);
      EXPECT_EQ(p->second, 0);
    }
    EXPECT_EQ(start.dayOfWeek, 6);  // left as given
    EXPECT_EQ(end.dayOfYear, 123);
  }
}

TEST(KVR_RtcInterfaceTest, SummerTimeBoundaries) {
  // Both ends lie at 02:00:00 and both are outside: summer time begins one second after the start
  // and lasts until one second before the end. When the start comes later in the year than the
  // end, as from 4 October to 5 April, the period runs over the new year, so January is inside and
  // July is not.
  struct Case {
    uint8_t rule[4];
    RtcData date;
    bool dst;
  } cases[] = {
      {{29, 3, 25, 10}, at(2026, 3, 29, 2, 0, 0), false},  // the start itself is outside
      {{29, 3, 25, 10}, at(2026, 3, 29, 2, 0, 1), true},
      {{29, 3, 25, 10}, at(2026, 10, 25, 1, 59, 59), true},
      {{29, 3, 25, 10}, at(2026, 10, 25, 2, 0, 0), false},
      {{29, 3, 25, 10}, at(2026, 1, 15, 12), false},
      {{4, 10, 5, 4}, at(2026, 1, 15, 12), true},  // southern rule
      {{4, 10, 5, 4}, at(2026, 4, 5, 1, 0, 0), true},
      {{4, 10, 5, 4}, at(2026, 4, 5, 2, 0, 0), false},
      {{4, 10, 5, 4}, at(2026, 7, 1), false},
      {{4, 10, 5, 4}, at(2026, 10, 4, 2, 0, 1), true},
      {{0, 0, 0, 0}, at(2026, 7, 1), false},  // the zero rule has no summer time
      {{1, 5, 1, 5}, at(2026, 7, 1), false},  // nor has a rule whose points coincide
  };
  for (const Case& c : cases) {
    TestRtc rtc;
    // The default level 1 without a weekday rule makes isDst use these four fixed bytes.
    std::copy(std::begin(c.rule), std::end(c.rule), rtc.simple);
    EXPECT_EQ(rtc.isDst(c.date), c.dst) << int(c.rule[0]) << "/" << int(c.rule[1]) << " to " << int(c.rule[2]) << "/"
                                        << int(c.rule[3]) << " at " << c.date.day << "/" << c.date.month << " "
                                        << c.date.hour << ":" << c.date.minute << ":" << c.date.second;
  }
}

TEST(KVR_RtcInterfaceTest, RuleLevelChoosesBetweenWeekdayAndFixedDates) {
  TestRtc rtc;
  rtc.weekdayRule = true;
  rtc.full = {0, 1, 3, 0, 0, 11};  // 8 March to 1 November 2026
  rtc.simple[0] = 29;              // 29 March to 25 October
  // 20 March lies after the weekday rule's start and before the fixed one's, so the answer tells
  // which of the two rules was used.
  const RtcData mid = at(2026, 3, 20, 12);
  rtc.level = 2;
  EXPECT_TRUE(rtc.isDst(mid));
  rtc.level = 1;  // a weekday rule is only used from level 2
  EXPECT_FALSE(rtc.isDst(mid));

  RtcData start, end;
  // With either kind of rule a failed read makes getDstChange fail, and isDst then answers false
  // even for July.
  rtc.readable = false;
  EXPECT_FALSE(rtc.getDstChange(2026, start, end));
  EXPECT_FALSE(rtc.isDst(at(2026, 7, 1)));
  rtc.level = 2;
  EXPECT_FALSE(rtc.getDstChange(2026, start, end));
}

TEST(KVR_RtcInterfaceTest, GmtOffsetAddsAnHourInSummer) {
  TestRtc rtc;
  EXPECT_EQ(rtc.getGmtOffset(at(2026, 1, 15, 12)), 60);
  EXPECT_EQ(rtc.getGmtOffset(at(2026, 7, 1, 12)), 120);
  // A failed read gives 0 rather than the bare zone offset. As a plain number, this cannot be told
  // from a device set to GMT.
  rtc.readable = false;
  EXPECT_EQ(rtc.getGmtOffset(at(2026, 7, 1, 12)), 0);
}

TEST(KVR_RtcInterfaceTest, SunriseAndSunsetAtPositions) {
  // The offset already includes summer time. Where the sun does not cross the horizon, both times
  // are the same: solar midnight when it stays up, solar noon when it stays down. Longitude 20 is
  // 80 minutes ahead of GMT at 4 minutes per degree, so at offset 60 noon falls near 12:00 - 80 +
  // 60 minutes, or 11:40, and the expected 11:38 fits.
  struct Case {
    RtcData date;
    int offset;
    double latitude, longitude;
    const char *rise, *set;
    KVR_RtcInterface::SunEvents events;
  } cases[] = {
      {at(2026, 3, 20, 12), 0, 0, 0, "06:07", "18:07", KVR_RtcInterface::SunRisesAndSets},
      {at(2026, 6, 21, 12), 120, 48.85, 2.35, "05:48", "21:56", KVR_RtcInterface::SunRisesAndSets},
      {at(2026, 6, 21, 12), 120, 70, 20, "00:41", "00:41", KVR_RtcInterface::SunNeverSets},
      // Polar night: both at the solar noon.
      {at(2026, 12, 21, 12), 60, 70, 20, "11:38", "11:38", KVR_RtcInterface::SunNeverRises},
      {at(2026, 6, 21, 12), 0, -70, 20, "10:41", "10:41", KVR_RtcInterface::SunNeverRises},
  };
  for (const Case& c : cases) {
    RtcData date = c.date;
    // Deliberately not the real values for these dates: the results must carry the weekday and day
    // of the year over from the input instead of computing them.
    date.dayOfWeek = 3;
    date.dayOfYear = 99;
    RtcData rise, set;
    EXPECT_EQ(KVR_RtcInterface::getSunriseAndSunsetAtPos(date, c.offset, c.latitude, c.longitude, rise, set), c.events)
        << c.latitude << "," << c.longitude;
    EXPECT_EQ(hm(rise), c.rise) << c.latitude << "," << c.longitude;
    EXPECT_EQ(hm(set), c.set) << c.latitude << "," << c.longitude;
    for (const RtcData* r : {&rise, &set}) {
      EXPECT_EQ(r->second, 0);
      EXPECT_EQ(r->day, date.day);
      EXPECT_EQ(r->month, date.month);
      EXPECT_EQ(r->year, date.year);
      EXPECT_EQ(r->dayOfWeek, 3);
      EXPECT_EQ(r->dayOfYear, 99);
    }
  }
}

// Moving the zone by some minutes moves both times by as many minutes, over
// midnight too: half-hour zones count, and times before 00:00 or after 24:00
// come back into the day.
TEST(KVR_RtcInterfaceTest, ZoneMinutesShiftTheTimesAndFoldIntoTheDay) {
  const RtcData date = at(2026, 6, 21, 12);
  RtcData rise0, set0;
  // The times at offset 0 serve as the reference from which the shifted times are predicted.
  ASSERT_EQ(KVR_RtcInterface::getSunriseAndSunsetAtPos(date, 0, 19.07, 72.88, rise0, set0),
            KVR_RtcInterface::SunRisesAndSets);
  // The last two offsets exceed a whole day, so a single correction by 1440 would not be enough to
  // bring the times back.
  for (int offset : {330, -210, 570, -720, 1440 + 30, -1440 - 45}) {
    RtcData rise, set;
    KVR_RtcInterface::getSunriseAndSunsetAtPos(date, offset, 19.07, 72.88, rise, set);
    for (auto [zero, shifted] : {std::pair{rise0, rise}, std::pair{set0, set}}) {
      ASSERT_GE(shifted.hour, 0);
      ASSERT_LE(shifted.hour, 23);
      // The remainder of a negative number is negative in C++, hence the second step. For example
      // 00:30 with -210 gives -180, then 1260, which is 21:00.
      const int expected = (((zero.hour * 60 + zero.minute + offset) % 1440) + 1440) % 1440;
      const int got = shifted.hour * 60 + shifted.minute;
      // Truncation to the minute may land either side.
      const int difference = (got - expected + 1440) % 1440;
      // 1439 is a difference of minus one minute, folded into the day.
      EXPECT_TRUE(difference <= 1 || difference == 1439) << "offset " << offset << ": " << got << " " << expected;
    }
  }
}

TEST(KVR_RtcInterfaceTest, PositionThatIsNoNumberIsRefused) {
  // Both records start with ones, so it can be seen that a refused position leaves the output
  // untouched.
  RtcData rise = at(1, 1, 1, 1, 1, 1), set = rise;
  KVR_Object::setErrorD(0, "", false, "", 0);
  EXPECT_EQ(KVR_RtcInterface::getSunriseAndSunsetAtPos(at(2026, 6, 21, 12), 0, NAN, 0, rise, set),
            KVR_RtcInterface::SunNotComputed);
  EXPECT_EQ(KVR_Object::getLastError(), 28);
  EXPECT_EQ(rise.hour, 1);
  EXPECT_EQ(KVR_RtcInterface::getSunriseAndSunsetAtPos(at(2026, 6, 21, 12), 0, 0, INFINITY, rise, set),
            KVR_RtcInterface::SunNotComputed);

  // The member function passes the refusal on as false when the device itself holds such a
  // position.
  TestRtc rtc;
  rtc.longitude = NAN;
  EXPECT_FALSE(rtc.getSunriseAndSunset(at(2026, 6, 21), rise, set));
}

// With the device's zone of 60 and its summer rule, the offset becomes 120, and the times equal
// those of the static calculation for the same place and day. The events pointer is optional, as
// the later calls show.
TEST(KVR_RtcInterfaceTest, DeviceSunriseUsesItsPositionAndSummerTime) {
  TestRtc rtc;  // Paris, GMT+1, summer 29 March to 25 October
  RtcData rise, set;
  // Starts with a value different from the expected one, so the call has to write it.
  KVR_RtcInterface::SunEvents events = KVR_RtcInterface::SunNotComputed;
  ASSERT_TRUE(rtc.getSunriseAndSunset(at(2026, 6, 21, 3, 15), rise, set, &events));
  EXPECT_EQ(hm(rise), "05:48");
  EXPECT_EQ(hm(set), "21:56");
  EXPECT_EQ(events, KVR_RtcInterface::SunRisesAndSets);
  rtc.simple[1] = rtc.simple[3] = 0;  // no summer time: an hour earlier
  ASSERT_TRUE(rtc.getSunriseAndSunset(at(2026, 6, 21), rise, set));
  EXPECT_EQ(hm(rise), "04:48");
  rtc.readable = false;
  EXPECT_FALSE(rtc.getSunriseAndSunset(at(2026, 6, 21), rise, set));
}

// The azimuth runs clockwise from north: about 291 degrees is the western sky in the evening and
// 63 the eastern sky in the morning. A mirrored sign or a wrong quadrant would miss by far more
// than the tolerances, which only allow for an approximate formula.
TEST(KVR_RtcInterfaceTest, SunPositionFacesTheRightWay) {
  struct Case {
    RtcData date;
    int offset;
    double latitude, longitude;
    double altitude, azimuth;  // degrees, from an outside ephemeris
  } cases[] = {
      {at(2026, 6, 21, 18, 0), 540, 35, 139, 10.56, 291.36},      // Japan, evening
      {at(2026, 6, 21, 16, 0), 120, 48.85, 2.35, 54.33, 236.13},  // Paris, afternoon
      {at(2026, 6, 21, 6, 0), -240, 40, -74, 4.76, 63.03},        // New York, morning
  };
  // The function gives radians, while the reference values are in degrees.
  const double degree = 3.14159265358979 / 180;
  for (const Case& c : cases) {
    double altitude = 0, azimuth = 0;
    KVR_RtcInterface::getSunLocationAtPos(c.date, c.offset, c.latitude, c.longitude, altitude, azimuth);
    EXPECT_NEAR(altitude / degree, c.altitude, 2.5) << c.latitude << "," << c.longitude;
    EXPECT_NEAR(azimuth / degree, c.azimuth, 4.0) << c.latitude << "," << c.longitude;
  }
}

TEST(KVR_RtcInterfaceTest, MachineTimeConversions) {
  // The POSIX form counts west as positive, so CET-1 is one hour ahead of GMT. The override must
  // be in place before the conversions, which use the machine's local zone.
  TimeZoneOverride zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Days of the year count from 1: 181 days precede 1 July 2026, so it is day 182. Wednesday is 3
  // and Thursday 4.
  struct Case {
    int64_t time;
    RtcData local;
    int dayOfWeek, dayOfYear;
    bool dst;
  } cases[] = {
      {1782907200, at(2026, 7, 1, 14, 0, 0), 3, 182, true},   // 2026-07-01 12:00 UTC
      {1768465800, at(2026, 1, 15, 9, 30, 0), 4, 15, false},  // 2026-01-15 08:30 UTC
  };
  for (const Case& c : cases) {
    RtcData d;
    // Starts as the opposite of the expected answer, so that fromTime has to set it.
    bool dst = !c.dst;
    ASSERT_TRUE(d.fromTime(c.time, &dst));
    EXPECT_EQ(dst, c.dst);
    // RtcData is compared through its ordering in both directions, which leaves the weekday and
    // the day of the year to the two checks below.
    EXPECT_TRUE(d <= c.local && c.local <= d) << d.year << "-" << d.month << "-" << d.day << " " << d.hour;
    EXPECT_EQ(d.dayOfWeek, c.dayOfWeek);
    EXPECT_EQ(d.dayOfYear, c.dayOfYear);
    // The way back needs the summer flag: 14:00 local is 12:00 UTC with it and would be 13:00
    // without.
    EXPECT_EQ(d.toTime(c.dst), c.time);
  }
  // A time beyond the machine's calendar leaves the record as it was.
  RtcData d = at(2026, 1, 1);
  KVR_Object::setErrorD(0, "", false, "", 0);
  // The year of this time does not fit the C library's calendar fields, so the conversion fails
  // with error 28 and the year remains 2026.
  EXPECT_FALSE(d.fromTime(INT64_MAX));
  EXPECT_EQ(KVR_Object::getLastError(), 28);
  EXPECT_EQ(d.year, 2026);
}

}  // namespace
