#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

// Sets the process's time zone (TZ) for one test and restores it afterwards.
class TimeZoneOverride {
 public:
  explicit TimeZoneOverride(const char* zone) {
    const char* old = getenv("TZ");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZoneOverride() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZoneOverride(const TimeZoneOverride&) = delete;
  TimeZoneOverride& operator=(const TimeZoneOverride&) = delete;

 private:
  bool m_had = false;
  std::string m_old;
};
