#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>

// Holds a mutex for its scope; a null mutex is allowed and does nothing.
class KVR_API KVR_MutexLocker {
 public:
  explicit KVR_MutexLocker(KVR_Mutex& mutex) : m_mutex(&mutex) { m_mutex->lock(); }
  explicit KVR_MutexLocker(KVR_Mutex* mutex) : m_mutex(mutex) {
    if (m_mutex) m_mutex->lock();
  }
  virtual ~KVR_MutexLocker() {
    if (m_mutex) m_mutex->unlock();
  }
  KVR_MutexLocker(const KVR_MutexLocker&) = delete;
  KVR_MutexLocker& operator=(const KVR_MutexLocker&) = delete;

 private:
  KVR_Mutex* m_mutex;
};
