#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>

// Holds a read-write lock for its scope in mode 0 (shared) or 1 (exclusive);
// a null lock, or any other mode, takes nothing and releases nothing.
class KVR_API KVR_RWLLocker {
 public:
  KVR_RWLLocker(KVR_ReadWriteLock* lock, int mode) : m_lock((mode == 0 || mode == 1) ? lock : nullptr) {
    if (m_lock) m_lock->lock(mode);
  }
  virtual ~KVR_RWLLocker() {
    if (m_lock) m_lock->unlock();
  }
  KVR_RWLLocker(const KVR_RWLLocker&) = delete;
  KVR_RWLLocker& operator=(const KVR_RWLLocker&) = delete;

 private:
  KVR_ReadWriteLock* m_lock;
};
