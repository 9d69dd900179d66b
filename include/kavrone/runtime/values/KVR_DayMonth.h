#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>

// A day and a month: a date value of time triggers and clock rules.
struct KVR_API KVR_DayMonth {
  uint32_t day = 0;
  uint32_t month = 0;

  bool operator==(const KVR_DayMonth& other) const { return day == other.day && month == other.month; }
  bool operator!=(const KVR_DayMonth& other) const { return !(*this == other); }
};
