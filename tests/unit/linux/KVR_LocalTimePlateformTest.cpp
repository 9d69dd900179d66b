#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "KVR_LocalTimePlateform.h"

namespace {

// Sets the process's time zone for one test and restores it afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = getenv("TZ");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

TEST(KVR_LocalTimePlateform, ConvertsToTheLocalCalendar) {
  struct Case {
    const char* zone;
    int year, month, day, hour;
  };
  // 2026-12-20 01:04:18 UTC.
  const int64_t when = 1797728658;
  for (const Case& c :
       {Case{"UTC0", 2026, 12, 20, 1}, Case{"EST5", 2026, 12, 19, 20}, Case{"JST-9", 2026, 12, 20, 10}}) {
    TimeZone zone(c.zone);
    KVR_LocalTime t;
    ASSERT_TRUE(KVR_LocalTimePlateform::localTime(when, t)) << c.zone;
    EXPECT_EQ(t.year, c.year) << c.zone;
    EXPECT_EQ(t.month, c.month) << c.zone;
    EXPECT_EQ(t.day, c.day) << c.zone;
    EXPECT_EQ(t.hour, c.hour) << c.zone;
    EXPECT_EQ(t.minute, 4);
    EXPECT_EQ(t.second, 18);
  }
}

}  // namespace
