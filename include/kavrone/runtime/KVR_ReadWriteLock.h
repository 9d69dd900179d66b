#pragma once

#include <kavrone/runtime/KVR_Export.h>

class KVR_ReadWriteLockPlateform;

// Shared/exclusive lock. Not recursive and never upgraded: a thread takes it
// at most once, in one mode.
class KVR_API KVR_ReadWriteLock {
 public:
  KVR_ReadWriteLock();
  virtual ~KVR_ReadWriteLock();
  KVR_ReadWriteLock(const KVR_ReadWriteLock&) = delete;
  KVR_ReadWriteLock& operator=(const KVR_ReadWriteLock&) = delete;

  void lockForRead();
  void lockForWrite();
  bool tryLockForRead();
  bool tryLockForWrite();
  // 0 shared, 1 exclusive; any other mode takes nothing.
  void lock(int mode);
  // Releases in the mode in which the lock was taken.
  void unlock();

 private:
  KVR_ReadWriteLockPlateform* m_plateform;
};
