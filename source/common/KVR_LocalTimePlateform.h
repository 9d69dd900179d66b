#pragma once

#include <cstdint>

// A calendar date and time of day.
struct KVR_LocalTime {
  int year = 0;    // such as 2026
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 60
};

// The system's conversion of a time to the local calendar.
class KVR_LocalTimePlateform {
 public:
  // unixSeconds since 1970-01-01 00:00 UTC in the local time zone; false when
  // the system cannot convert it.
  static bool localTime(int64_t unixSeconds, KVR_LocalTime& out);
};
