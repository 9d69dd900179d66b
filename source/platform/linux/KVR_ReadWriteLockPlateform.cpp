#include "runtime/KVR_ReadWriteLockPlateform.h"

#include <pthread.h>

#include <atomic>

namespace {

// POSIX read-write lock. Every shared holder stores 0 and an exclusive holder
// is alone, so the mode always names the mode of the current holders.
class PosixReadWriteLock final : public KVR_ReadWriteLockPlateform {
 public:
  PosixReadWriteLock() { pthread_rwlock_init(&m_lock, nullptr); }
  ~PosixReadWriteLock() override { pthread_rwlock_destroy(&m_lock); }

  void lockForRead() override {
    pthread_rwlock_rdlock(&m_lock);
    m_mode.store(0, std::memory_order_relaxed);
  }
  void lockForWrite() override {
    pthread_rwlock_wrlock(&m_lock);
    m_mode.store(1, std::memory_order_relaxed);
  }
  bool tryLockForRead() override {
    if (pthread_rwlock_tryrdlock(&m_lock) != 0) return false;
    m_mode.store(0, std::memory_order_relaxed);
    return true;
  }
  bool tryLockForWrite() override {
    if (pthread_rwlock_trywrlock(&m_lock) != 0) return false;
    m_mode.store(1, std::memory_order_relaxed);
    return true;
  }
  void unlock() override {
    if (m_mode.load(std::memory_order_relaxed) >= 0) pthread_rwlock_unlock(&m_lock);
  }

 private:
  pthread_rwlock_t m_lock;
  std::atomic<int> m_mode{-1};
};

}  // namespace

KVR_ReadWriteLockPlateform* KVR_ReadWriteLockPlateform::create() {
  return new PosixReadWriteLock;
}
