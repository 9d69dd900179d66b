#pragma once

#include <cstdint>

class KVR_Mutex;
class KVR_WaitCondition;

// The time base of the Wi-Fi driver: its time-outs, polls and pauses are
// measured and slept through one object, so that a test can run the module's
// waits of seconds on a scaled time. Every duration the driver names is in
// module milliseconds; the standard timing makes them real milliseconds.
class KVR_WifiTiming {
 public:
  virtual ~KVR_WifiTiming() = default;

  // Module milliseconds since an arbitrary origin; never goes back.
  virtual uint64_t nowMs() const;
  // Pauses the calling thread for ms module milliseconds.
  virtual void sleepMs(uint64_t ms);
  // Waits on the condition (the caller holds mutex once) for at most ms
  // module milliseconds; true when woken.
  virtual bool waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms);

  // The process's real-time timing (shared, stateless).
  static KVR_WifiTiming& standard();
};
