#include "core/KVR_EnumerateThread.h"

#include <new>

#include "kavrone/core/KVR_Bus.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "runtime/KVR_Fail.h"

KVR_EnumerateThread::KVR_EnumerateThread(KVR_Bus* bus, bool keepTooOld, bool keepTooNew, bool third,
                                         KVR_Kavrone* library)
    : KVR_Object("KVR_EnumerateThread"),
      KVR_Thread("EnumerateThread_" + KVR_Bus::getNameForBusType(bus->getBusType())),
      m_bus(bus),
      m_keepTooOld(keepTooOld),
      m_keepTooNew(keepTooNew),
      m_third(third),
      m_library(library),
      m_busType(bus->getBusType()) {
  setDestroyedWhenFinished(true);
  m_library->pEnumerationThreadCreated();
}

KVR_EnumerateThread::~KVR_EnumerateThread() {
  // The last touch of the library: its destructor may go on once this is told.
  m_library->pEnumerationThreadDeleted();
}

// An enumeration that runs out of memory fails with error 11; the library is
// told the thread finished in every case.
void* KVR_EnumerateThread::run() {
  try {
    m_result = m_bus->enumerate(m_keepTooOld, m_keepTooNew, m_third);
  } catch (const std::bad_alloc&) {
    m_result = false;
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
  }
  m_error = m_result ? 0 : getLastError();
  try {
    m_library->m_enumerationListeners.emit(&KVR_Kavrone::CallBackEnumerate::onBusError, m_busType, m_error);
  } catch (const std::bad_alloc&) {
  }
  m_library->pEnumerateThreadFinished(this, m_busType, m_error);
  return nullptr;
}
