#pragma once

#include <cstdint>

// A local date and time in the machine's broken-down form.
struct KVR_CalendarTime {
  int second = 0;
  int minute = 0;
  int hour = 0;
  int day = 0;        // 1 to 31
  int month = 0;      // 0 to 11
  int year = 0;       // years since 1900
  int dayOfWeek = 0;  // 0 Sunday to 6 Saturday
  int dayOfYear = 0;  // 0 for 1 January
  bool dst = false;   // summer time in force
};

// The machine's conversions between a time in seconds since 1970-01-01 UTC
// and the local calendar of its time zone.
class KVR_CalendarTimePlateform {
 public:
  // False when the time cannot be converted.
  static bool toLocal(int64_t time, KVR_CalendarTime& out);
  // The time of a local date taken with its summer-time flag; -1 when it
  // cannot be represented.
  static int64_t fromLocal(const KVR_CalendarTime& local);
};
