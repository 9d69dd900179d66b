#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <atomic>
#include <cstdint>

class KVR_MutexPlateform;
class KVR_WaitCondition;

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

 protected:
  // Makes lock, tryLock and unlock report each hold, and each thread waiting
  // for one, to the two hooks below: pHolderEntered before a lock blocks or a
  // tryLock tries, pHolderLeft once a hold (or a lost tryLock) is over, after
  // the mutex is released, as the last thing the unlocking call does (the
  // hook may delete the object). Each recursive hold reports once. An unlock
  // by a thread that does not hold the mutex reports nothing. A thread waiting
  // on a KVR_WaitCondition over the mutex keeps its hold meanwhile. Called
  // from the constructor of the class that overrides the hooks, before the
  // object is shared; other mutexes pay one flag test.
  void reportHolders() { m_reportsHolders = true; }
  virtual void pHolderEntered() {}
  virtual void pHolderLeft() {}

 private:
  friend class KVR_WaitCondition;

  void pLock();
  void pUnlock();
  KVR_MutexPlateform& plateform();

  // What a lock reads and writes comes first, then the system's mutex, held
  // inside the object (its size and alignment are checked where the system
  // type is known): a lock of a mutex out of the cache reaches it without
  // a further pointer and a heap block of its own.
  std::atomic<uint32_t> m_owner{0};
  int m_count = 0;  // written only by the holder
  bool m_reportsHolders = false;
  Mode m_mode;
  static constexpr unsigned int PlateformSize = 48;
  static constexpr unsigned int PlateformAlignment = 8;
  alignas(PlateformAlignment) unsigned char m_plateform[PlateformSize];
};
