#include <gtest/gtest.h>

#include "shows/KVR_CalendarDate.h"

namespace {

struct Weekday {
  int month, day, year, weekday;
};

TEST(KVR_CalendarDateTest, WeekdaysOfKnownDates) {
  const Weekday cases[] = {
      {1, 1, 2026, 4},    // Thursday
      {2, 29, 2024, 4},   // leap day, Thursday
      {1, 1, 2100, 5},    // Friday
      {2, 28, 2100, 0},   // Sunday: 2100 is no leap year
      {3, 1, 2000, 3},    // 2000 is one: Wednesday
      {12, 31, 9999, 5},  // Friday
      {10, 15, 1582, 5},  // first Gregorian day, Friday
      {10, 4, 1582, 4},   // last Julian day, Thursday
      {2, 29, 1500, 6},   // Julian leap day: Saturday
      {3, 1, 1500, 0},    // Sunday
  };
  for (const Weekday& c : cases) {
    KVR_CalendarDate date(true);
    ASSERT_TRUE(date.setDate(c.month, c.day, c.year, true)) << c.day << "/" << c.month << "/" << c.year;
    EXPECT_EQ(date.dayOfWeek(), c.weekday) << c.day << "/" << c.month << "/" << c.year;
    EXPECT_EQ(date.getDayOfWeek(), c.weekday);
  }
}

TEST(KVR_CalendarDateTest, LeapYearsFollowTheCalendarInForce) {
  KVR_CalendarDate gregorian(true);
  ASSERT_TRUE(gregorian.setDate(1, 1, 2026, true));
  EXPECT_TRUE(gregorian.isLeapYear(2000));
  EXPECT_TRUE(gregorian.isLeapYear(2024));
  EXPECT_FALSE(gregorian.isLeapYear(2100));
  EXPECT_FALSE(gregorian.isLeapYear(2026));

  KVR_CalendarDate julian(true);
  ASSERT_TRUE(julian.setDate(1, 1, 1500, true));
  EXPECT_FALSE(julian.isGregorianDate());
  EXPECT_TRUE(julian.isLeapYear(1500));
}

TEST(KVR_CalendarDateTest, RefusedDatesLeaveNoValidDate) {
  struct Refused {
    int month, day, year;
  } cases[] = {{2, 30, 2026}, {4, 31, 2026}, {2, 29, 2100}, {10, 10, 1582}, {13, 1, 2026},
               {0, 1, 2026},  {1, 0, 2026},  {1, 32, 2026}, {1, 1, 0}};
  for (const Refused& c : cases) {
    KVR_CalendarDate date(true);
    EXPECT_FALSE(date.setDate(c.month, c.day, c.year, true)) << c.day << "/" << c.month << "/" << c.year;
    EXPECT_FALSE(date.isValid());
    EXPECT_EQ(date.dayOfWeek(), -1);
  }
}

TEST(KVR_CalendarDateTest, ReformGapIsTakenAsGregorianByALenientObject) {
  KVR_CalendarDate lenient(false);
  EXPECT_TRUE(lenient.setDate(10, 10, 1582, true));
  EXPECT_TRUE(lenient.isValid());
  EXPECT_TRUE(lenient.isGregorianDate());
}

TEST(KVR_CalendarDateTest, AnchorsAndDoomsdays) {
  EXPECT_EQ(KVR_CalendarDate::centuryAnchorDay(2000), 2);
  EXPECT_EQ(KVR_CalendarDate::centuryAnchorDay(1900), 3);
  EXPECT_EQ(KVR_CalendarDate::centuryAnchorDay(2100), 0);
  EXPECT_EQ(KVR_CalendarDate::centuryAnchorDay(2200), 5);
  EXPECT_EQ(KVR_CalendarDate::centuryAnchorDay(2026), -1);

  KVR_CalendarDate leap(true);
  ASSERT_TRUE(leap.setDate(6, 1, 2024, true));
  EXPECT_EQ(leap.monthDoomsday(1), 32);
  EXPECT_EQ(leap.monthDoomsday(2), 29);
  EXPECT_EQ(leap.monthDoomsday(12), 12);
  EXPECT_EQ(leap.monthDoomsday(13), -1);
  KVR_CalendarDate common(true);
  ASSERT_TRUE(common.setDate(6, 1, 2026, true));
  EXPECT_EQ(common.monthDoomsday(1), 31);
  EXPECT_EQ(common.monthDoomsday(2), 28);
}

TEST(KVR_CalendarDateTest, NthWeekdayOfAMonth) {
  struct Nth {
    int weekday, month, year, n;
    bool found;
    int day;
  } cases[] = {
      {0, 3, 2026, 1, true, 1},    // March 2026 begins on a Sunday
      {0, 3, 2026, 5, true, 29},   // and has five Sundays
      {6, 3, 2026, 4, true, 28},   // Saturdays: 7, 14, 21, 28
      {6, 3, 2026, 5, false, 0},   // no fifth one
      {0, 2, 2032, 5, true, 29},   // leap February with five Sundays
      {7, 3, 2026, 1, false, 0},   // no such weekday
      {0, 13, 2026, 1, false, 0},  // no such month
      {0, 3, 0, 1, false, 0},      // no such year
      {0, 3, 2026, 6, false, 0},   // no sixth occurrence
  };
  for (const Nth& c : cases) {
    KVR_CalendarDate date(true);
    EXPECT_EQ(date.setNthWeekday(c.weekday, c.month, c.year, c.n), c.found)
        << c.n << ". weekday " << c.weekday << " of " << c.month << "/" << c.year;
    if (c.found) {
      EXPECT_EQ(date.getDay(), c.day);
      EXPECT_EQ(date.getDayOfWeek(), c.weekday);
    }
  }
}

TEST(KVR_CalendarDateTest, WeekOfMonthInTheRuleForm) {
  struct Week {
    uint8_t week;
    int weekday, month, year, day;
  } cases[] = {
      // clang-format off
      {0, 0, 11, 2026, 1},
      {1, 0, 3, 2026, 8},
      {2, 0, 3, 2026, 15},
      {3, 0, 3, 2026, 22},
      {4, 0, 3, 2026, 29},   // the last is the fifth
      {4, 0, 10, 2026, 25},  // the last is the fourth
      {4, 0, 2, 2032, 29},   // leap February
      {7, 0, 3, 2026, 1},    // an out-of-range week is the first
      // clang-format on
  };
  for (const Week& c : cases) {
    KVR_CalendarDate date(true);
    ASSERT_TRUE(date.setWeekdayOfMonth(c.week, c.weekday, c.month, c.year)) << int(c.week);
    EXPECT_EQ(date.getDay(), c.day) << int(c.week) << " " << c.month << "/" << c.year;
    EXPECT_EQ(date.getMonth(), c.month);
  }
}

}  // namespace
