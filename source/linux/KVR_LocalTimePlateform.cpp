/*
 * Converts Unix seconds to calendar fields in the system's local time zone, returning false with
 * out untouched when localtime_r fails.
 */
#include "KVR_LocalTimePlateform.h"

#include <time.h>

bool KVR_LocalTimePlateform::localTime(int64_t unixSeconds, KVR_LocalTime& out) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm parts {};
  if (!localtime_r(&t, &parts)) return false;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become year 2024, month 1.
  out.year = parts.tm_year + 1900;
  out.month = parts.tm_mon + 1;
  out.day = parts.tm_mday;
  out.hour = parts.tm_hour;
  out.minute = parts.tm_min;
  out.second = parts.tm_sec;
  return true;
}
