/*
 * Converts one fixed instant under three time zones and compares each field of the local calendar
 * result.
 */
#include <gtest/gtest.h>

#include "runtime/KVR_CalendarTimePlateform.h"
#include "support/TimeZoneOverride.h"

namespace {

TEST(KVR_CalendarTimePlateform, ConvertsToTheLocalCalendar) {
  struct Case {
    const char* zone;
    int year, month, day, hour;
  };
  // 2026-12-20 01:04:18 UTC.
  const int64_t when = 1797728658;
  // POSIX zone strings count hours west of UTC as positive, so EST5 turns 01:04 into 20:04 of the
  // day before and JST-9 into 10:04.
  for (const Case& c :
       {Case{"UTC0", 2026, 12, 20, 1}, Case{"EST5", 2026, 12, 19, 20}, Case{"JST-9", 2026, 12, 20, 10}}) {
    TimeZoneOverride zone(c.zone);
    KVR_CalendarTime t;
    ASSERT_TRUE(KVR_CalendarTimePlateform::toLocal(when, t)) << c.zone;
    // Years count from 1900 and months from 0: December 2026 comes back as 126 and 11.
    EXPECT_EQ(t.year + 1900, c.year) << c.zone;
    EXPECT_EQ(t.month + 1, c.month) << c.zone;
    EXPECT_EQ(t.day, c.day) << c.zone;
    EXPECT_EQ(t.hour, c.hour) << c.zone;
    EXPECT_EQ(t.minute, 4);
    EXPECT_EQ(t.second, 18);
  }
}

}  // namespace
