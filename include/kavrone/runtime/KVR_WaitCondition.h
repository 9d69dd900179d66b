#pragma once

#include <kavrone/runtime/KVR_Export.h>

class KVR_Mutex;
class KVR_WaitConditionPrivate;

// Condition over a KVR_Mutex. Waiters wake in thread-priority order (the
// priority the library keeps for each thread, see KVR_Thread), and in arrival
// order among equal priorities. A wake-up reaches only threads already
// waiting; it is not remembered for later waits. Waiting and waking
// allocate nothing: each waiter lives on its own thread's stack.
class KVR_API KVR_WaitCondition {
 public:
  // Waits without limit.
  static constexpr unsigned long long Infinite = 4294967295ULL;

  KVR_WaitCondition();
  virtual ~KVR_WaitCondition();
  KVR_WaitCondition(const KVR_WaitCondition&) = delete;
  KVR_WaitCondition& operator=(const KVR_WaitCondition&) = delete;

  // The caller holds the mutex exactly once. Releases it, waits until woken,
  // takes it again and returns true; false at once for a null mutex.
  bool wait(KVR_Mutex* mutex);
  // The same with a limit in milliseconds (Infinite waits without limit);
  // false when the time ran out.
  bool wait(KVR_Mutex* mutex, unsigned long long milliseconds);

  void wakeOne();
  void wakeAll();

 private:
  KVR_WaitConditionPrivate* m_private;
};
