#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <atomic>
#include <cstdint>

class KVR_MutexPlateform;

// Recursive mutex: the holder may lock it again and releases it after as many
// unlocks. The mode is a label some library mutexes carry (0 for internal
// locks, 1 for the rest); it does not change how the mutex locks.
class KVR_API KVR_Mutex {
 public:
  enum Mode { Mode0 = 0, Mode1 = 1 };

  explicit KVR_Mutex(Mode mode = Mode1);
  virtual ~KVR_Mutex();
  KVR_Mutex(const KVR_Mutex&) = delete;
  KVR_Mutex& operator=(const KVR_Mutex&) = delete;

  void lock();
  bool tryLock();
  void unlock();
  Mode getMode() const { return m_mode; }

  // How many times the calling thread holds the mutex (0 when it does not).
  int getLockCount() const;
  bool isLockedByCallingThread() const { return getLockCount() > 0; }

 private:
  KVR_MutexPlateform* m_plateform;
  Mode m_mode;
  std::atomic<uint32_t> m_owner{0};
  int m_count = 0;  // written only by the holder
};
