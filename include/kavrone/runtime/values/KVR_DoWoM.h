#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>

// A day of the week in a given week of a month: the other date value of time
// triggers and clock rules. dayOfWeek runs from 0 (Sunday) to 6 (Saturday).
struct KVR_API KVR_DoWoM {
  uint8_t dayOfWeek = 0;
  uint8_t week = 0;
  uint8_t month = 0;

  bool operator==(const KVR_DoWoM& other) const {
    return dayOfWeek == other.dayOfWeek && week == other.week && month == other.month;
  }
  bool operator!=(const KVR_DoWoM& other) const { return !(*this == other); }
};
