#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>

// Elapsed time from the system's monotonic counter, in microseconds.
class KVR_API KVR_HighResolutionTimer {
 public:
  KVR_HighResolutionTimer() : m_start(getTime()) {}
  KVR_HighResolutionTimer(const KVR_HighResolutionTimer&) = default;
  KVR_HighResolutionTimer& operator=(const KVR_HighResolutionTimer&) = default;
  virtual ~KVR_HighResolutionTimer() = default;

  void reset() { m_start = getTime(); }
  void Reset() { reset(); }

  uint64_t getElapsedMicroSeconds() const { return getTime() - m_start; }
  uint64_t getElapsedMilliSeconds() const { return getElapsedMicroSeconds() / 1000; }
  uint64_t getElapsedSeconds() const { return getElapsedMicroSeconds() / 1000000; }

  // Microseconds on the monotonic counter's scale.
  static uint64_t getTime();

 private:
  uint64_t m_start;
};
