#include "kavrone/runtime/KVR_ReadWriteLock.h"

#include <cstdlib>
#include <new>

#include "runtime/KVR_ReadWriteLockPlateform.h"

namespace {

KVR_ReadWriteLockPlateform* require(KVR_ReadWriteLockPlateform* plateform) {
  // A lock that could not be built cannot protect anything: stop rather than
  // run unprotected.
  if (!plateform) std::abort();
  return plateform;
}

}  // namespace

// Short of memory the construction fails (std::bad_alloc), so that the
// object that holds the lock is not made either: a lock that cannot protect
// anything is never handed out.
KVR_ReadWriteLock::KVR_ReadWriteLock() : m_plateform(KVR_ReadWriteLockPlateform::create()) {}

KVR_ReadWriteLock::~KVR_ReadWriteLock() {
  delete m_plateform;
}

void KVR_ReadWriteLock::lockForRead() {
  require(m_plateform)->lockForRead();
}
void KVR_ReadWriteLock::lockForWrite() {
  require(m_plateform)->lockForWrite();
}
bool KVR_ReadWriteLock::tryLockForRead() {
  return require(m_plateform)->tryLockForRead();
}
bool KVR_ReadWriteLock::tryLockForWrite() {
  return require(m_plateform)->tryLockForWrite();
}

void KVR_ReadWriteLock::lock(int mode) {
  if (mode == 0) {
    lockForRead();
  } else if (mode == 1) {
    lockForWrite();
  }
}

void KVR_ReadWriteLock::unlock() {
  require(m_plateform)->unlock();
}
