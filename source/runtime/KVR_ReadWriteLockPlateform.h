/*
 * Abstract lock that KVR_ReadWriteLock obtains from create(), forwards its calls to and deletes
 * through the virtual destructor.
 */
#pragma once

// Operating-system half of KVR_ReadWriteLock.
class KVR_ReadWriteLockPlateform {
 public:
  virtual ~KVR_ReadWriteLockPlateform() = default;
  virtual void lockForRead() = 0;
  virtual void lockForWrite() = 0;
  virtual bool tryLockForRead() = 0;
  virtual bool tryLockForWrite() = 0;
  virtual void unlock() = 0;

  static KVR_ReadWriteLockPlateform* create();
};
