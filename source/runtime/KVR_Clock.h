#pragma once

#include <cstdint>

// Source of the library's elapsed time. The library runs on the process-wide
// monotonic clock started at load; tests install their own clock to control
// what the elapsed-time queries (and the log prefixes) report.
class KVR_Clock {
 public:
  virtual ~KVR_Clock() = default;
  virtual uint64_t getElapsedMicroSeconds() const = 0;

  // Installs a clock (not owned); null restores the load-time clock.
  static void install(const KVR_Clock* clock);
  static const KVR_Clock& current();
};
