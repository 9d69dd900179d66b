#include "KVR_LibUsbEvents.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

KVR_LibUsbEvents::KVR_LibUsbEvents(KVR_UsbBackend& backend)
    : KVR_Object("KVR_LibUsbEvents"), KVR_Thread("KVR_UsbEvents"), m_backend(backend) {}

KVR_LibUsbEvents::~KVR_LibUsbEvents() {
  stop();
}

bool KVR_LibUsbEvents::start() {
  if (KVR_Thread::isRunning()) return true;
  m_stop = false;
  return KVR_Thread::start();
}

void KVR_LibUsbEvents::stop() {
  deregisterHotplug();
  if (isEventThread()) {
    m_stop = true;
    return;
  }
  if (!isStartAsked()) return;
  // The transfers in flight end on this thread: give them a moment.
  const KVR_Clock& clock = KVR_Clock::current();
  uint64_t start = clock.getElapsedMilliSeconds();
  while (m_pending.load() > 0 && KVR_Thread::isRunning() && clock.getElapsedMilliSeconds() - start < StopGraceMs) {
    clock.sleepMilliSeconds(ErrorPauseMs);
  }
  // The interruption is kept until the event handling sees it, so a stop
  // that comes just before the thread enters the backend is not lost.
  m_stop = true;
  m_backend.interruptEvents();
  KVR_Thread::waitFor(false);
  closeQueued();
}

void KVR_LibUsbEvents::closeLater(void* handle) {
  KVR_MutexLocker locker(m_closeLock);
  m_handlesToClose.push_back(handle);
}

void KVR_LibUsbEvents::closeQueued() {
  std::vector<void*> handles;
  {
    KVR_MutexLocker locker(m_closeLock);
    handles.swap(m_handlesToClose);
  }
  for (void* handle : handles) {
    m_backend.releaseInterface(handle, 0);
    m_backend.close(handle);
  }
}

bool KVR_LibUsbEvents::isEventThread() const {
  return KVR_Thread::isRunning() && KVR_Thread::callingThreadID() == getID();
}

bool KVR_LibUsbEvents::checkCallingThread() const {
  if (!isEventThread()) return true;
  return KVR_FAIL(KVR_Error_WrongThread,
                  "[KVR_LibUsbEvents::checkCallingThread] not allowed on the USB event thread: it would wait for "
                  "itself");
}

bool KVR_LibUsbEvents::reservePendingSlot() {
  uint32_t taken = m_pending.load();
  do {
    if (taken >= MaxPendingTransfers) {
      return KVR_FAIL(KVR_Error_InternalError,
                      "[KVR_LibUsbEvents::reservePendingSlot] too many asynchronous transfers pending on the bus");
    }
  } while (!m_pending.compare_exchange_weak(taken, taken + 1));
  return true;
}

void KVR_LibUsbEvents::releasePendingSlot() {
  m_pending.fetch_sub(1);
}

bool KVR_LibUsbEvents::registerHotplug(uint16_t vendorId, KVR_UsbHotplugListener* listener) {
  KVR_MutexLocker locker(m_hotplugLock);
  if (m_hotplugRegistered) return true;
  if (!m_backend.hasHotplug()) {
    return KVR_FAIL(KVR_Error_NotSupported, "[KVR_LibUsbEvents::registerHotplug] no hot-plug notices on this system");
  }
  int result = m_backend.registerHotplug(vendorId, listener, &m_hotplugRegistration);
  if (result != KVR_UsbResult_Success) {
    return KVR_FAIL(KVR_UsbResultError(result), "[KVR_LibUsbEvents::registerHotplug] registration refused");
  }
  m_hotplugRegistered = true;
  return true;
}

void KVR_LibUsbEvents::deregisterHotplug() {
  KVR_MutexLocker locker(m_hotplugLock);
  if (!m_hotplugRegistered) return;
  // Returns once a notice running on the event thread is done, so the
  // listener may go away afterwards.
  m_backend.deregisterHotplug(m_hotplugRegistration);
  m_hotplugRegistered = false;
}

void* KVR_LibUsbEvents::run() {
  while (!m_stop) {
    int result = m_backend.handleEvents();
    // A completion may have let go of the last transfer on a handle.
    closeQueued();
    if (result != KVR_UsbResult_Success && result != KVR_UsbResult_Interrupted && !m_stop) {
      logErrorLine("[KVR_LibUsbEvents::run] event handling failed: " + std::to_string(result));
      // A failing backend would otherwise spin this thread.
      KVR_Clock::current().sleepMilliSeconds(ErrorPauseMs);
    }
  }
  closeQueued();
  return nullptr;
}
