#include "kavrone/runtime/KVR_Mutex.h"

#include <new>

#include "runtime/KVR_MutexPlateform.h"
#include "runtime/KVR_ThreadPlateform.h"

KVR_Mutex::KVR_Mutex(Mode mode) : m_plateform(new (std::nothrow) KVR_MutexPlateform), m_mode(mode) {}

KVR_Mutex::~KVR_Mutex() {
  delete m_plateform;
}

// lock and unlock spell out pLock and pUnlock rather than calling them: the
// plain mutexes' path stays one call deep.
void KVR_Mutex::lock() {
  if (!m_plateform) return;
  if (m_reportsHolders) pHolderEntered();
  m_plateform->lock();
  m_owner.store(KVR_ThreadPlateform::callingThreadId(), std::memory_order_relaxed);
  ++m_count;
}

bool KVR_Mutex::tryLock() {
  if (!m_plateform) return false;
  // Reported before the try: the memory must stay while the try touches it.
  if (m_reportsHolders) pHolderEntered();
  if (!m_plateform->tryLock()) {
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
  if (!m_plateform) return;
  if (m_count > 0 && --m_count == 0) m_owner.store(0, std::memory_order_relaxed);
  m_plateform->unlock();
}

void KVR_Mutex::pLock() {
  if (!m_plateform) return;
  m_plateform->lock();
  m_owner.store(KVR_ThreadPlateform::callingThreadId(), std::memory_order_relaxed);
  ++m_count;
}

void KVR_Mutex::pUnlock() {
  if (!m_plateform) return;
  if (m_count > 0 && --m_count == 0) m_owner.store(0, std::memory_order_relaxed);
  m_plateform->unlock();
}

int KVR_Mutex::getLockCount() const {
  // Only the holder writes the count, so the owner check makes the read safe.
  if (m_owner.load(std::memory_order_relaxed) != KVR_ThreadPlateform::callingThreadId()) return 0;
  return m_count;
}
