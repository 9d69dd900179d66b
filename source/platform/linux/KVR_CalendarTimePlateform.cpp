#include "runtime/KVR_CalendarTimePlateform.h"

#include <time.h>

#include <limits>

bool KVR_CalendarTimePlateform::toLocal(int64_t time, KVR_CalendarTime& out) {
  if constexpr (sizeof(time_t) < sizeof(int64_t)) {
    if (time < std::numeric_limits<time_t>::min() || time > std::numeric_limits<time_t>::max()) return false;
  }
  const time_t t = static_cast<time_t>(time);
  struct tm parts {};
  if (!localtime_r(&t, &parts)) return false;
  out.second = parts.tm_sec;
  out.minute = parts.tm_min;
  out.hour = parts.tm_hour;
  out.day = parts.tm_mday;
  out.month = parts.tm_mon;
  out.year = parts.tm_year;
  out.dayOfWeek = parts.tm_wday;
  out.dayOfYear = parts.tm_yday;
  out.dst = parts.tm_isdst > 0;
  return true;
}

int64_t KVR_CalendarTimePlateform::fromLocal(const KVR_CalendarTime& local) {
  struct tm parts {};
  parts.tm_sec = local.second;
  parts.tm_min = local.minute;
  parts.tm_hour = local.hour;
  parts.tm_mday = local.day;
  parts.tm_mon = local.month;
  parts.tm_year = local.year;
  parts.tm_wday = local.dayOfWeek;
  parts.tm_yday = local.dayOfYear;
  parts.tm_isdst = local.dst ? 1 : 0;
  return static_cast<int64_t>(mktime(&parts));
}
