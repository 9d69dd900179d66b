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

KVR_ReadWriteLock::KVR_ReadWriteLock() {
  try {
    m_plateform = KVR_ReadWriteLockPlateform::create();
  } catch (const std::bad_alloc&) {
    m_plateform = nullptr;
  }
}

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
