#include "kavrone/runtime/KVR_Mutex.h"

#include <new>

#include "runtime/KVR_MutexPlateform.h"
#include "runtime/KVR_ThreadPlateform.h"

// Inline, so that the lock and unlock calls of this exported class reach the
// system mutex without one more call.
inline KVR_MutexPlateform& KVR_Mutex::plateform() {
  return *std::launder(reinterpret_cast<KVR_MutexPlateform*>(m_plateform));
}

KVR_Mutex::KVR_Mutex(Mode mode) : m_mode(mode) {
  static_assert(sizeof(KVR_MutexPlateform) <= PlateformSize);
  static_assert(alignof(KVR_MutexPlateform) <= PlateformAlignment);
  new (m_plateform) KVR_MutexPlateform;
}

KVR_Mutex::~KVR_Mutex() {
  plateform().~KVR_MutexPlateform();
}

// lock and unlock spell out pLock and pUnlock rather than calling them: the
// plain mutexes' path stays one call deep.
void KVR_Mutex::lock() {
  if (m_reportsHolders) pHolderEntered();
  plateform().lock();
  m_owner.store(KVR_ThreadPlateform::callingThreadId(), std::memory_order_relaxed);
  ++m_count;
}

bool KVR_Mutex::tryLock() {
  // Reported before the try: the memory must stay while the try touches it.
  if (m_reportsHolders) pHolderEntered();
  if (!plateform().tryLock()) {
    if (m_reportsHolders) pHolderLeft();
    return false;
  }
  m_owner.store(KVR_ThreadPlateform::callingThreadId(), std::memory_order_relaxed);
  ++m_count;
  return true;
}

void KVR_Mutex::unlock() {
  if (m_reportsHolders) {
    // A stray unlock must not report a hold it never had.
    if (getLockCount() == 0) return;
    pUnlock();
    pHolderLeft();
    return;
  }
  if (m_count > 0 && --m_count == 0) m_owner.store(0, std::memory_order_relaxed);
  plateform().unlock();
}

void KVR_Mutex::pLock() {
  plateform().lock();
  m_owner.store(KVR_ThreadPlateform::callingThreadId(), std::memory_order_relaxed);
  ++m_count;
}

void KVR_Mutex::pUnlock() {
  if (m_count > 0 && --m_count == 0) m_owner.store(0, std::memory_order_relaxed);
  plateform().unlock();
}

int KVR_Mutex::getLockCount() const {
  // Only the holder writes the count, so the owner check makes the read safe.
  if (m_owner.load(std::memory_order_relaxed) != KVR_ThreadPlateform::callingThreadId()) return 0;
  return m_count;
}
