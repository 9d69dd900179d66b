/*
 * Runs the life of a device: opening, closing, state changes, waits and deletion. open and close
 * lead to changeState, which works under the device mutex, saves or restores the I/O modes and
 * lets pApplyState store the state, wake waiting threads and tell listeners. As a listener may
 * free the device in the middle of a method, such methods hold a CallGuard, and m_calls puts the
 * deletion off until the last call has left.
 */
#include "kavrone/core/KVR_Device.h"

#include <algorithm>
#include <new>

#include "core/KVR_DeviceFacetHooks.h"
#include "core/KVR_InterComSeam.h"
#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "runtime/KVR_Fail.h"

namespace {

// The states open() knows how to leave.
bool isKnownState(KVR_DeviceState state) {
  // States 4, 7 and 8 are missing, as are negative ones; open refuses them with an error.
  return (state >= 0 && state <= 3) || state == 5 || state == 6 || (state >= 9 && state <= 14);
}

// Another program holds the transport.
bool isHeldElsewhere(KVR_ErrorCode code) {
  return code == KVR_Error_PermissionDenied || code == KVR_Error_DeviceUsedByAnotherProgram ||
         code == KVR_Error_InvalidHandle;
}

// The bits of the call count: the bus has let the device go; the device is
// being deleted (a call its destructor makes then deletes nothing).
constexpr uint32_t kReleased = 1U << 31;
// Both flags sit above the count itself: a released device with one call still running reads
// 0x80000001.
constexpr uint32_t kDeleting = 1U << 30;

}  // namespace

KVR_Device::KVR_Device() : KVR_Object("KVR_Device") {
  reportHolders();
}

KVR_Device::~KVR_Device() {
  KVR_DeviceFacetHooks::deleteFileManager(m_fileManager);
}

bool KVR_Device::isInterfaceSupported(KVR_InterfaceType) const {
  return false;
}

KVR_Interface* KVR_Device::getInterface(KVR_InterfaceType) {
  setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
  return nullptr;
}

std::string KVR_Device::getSVG() const {
  return std::string();
}
KVR_WString KVR_Device::getDeviceName() {
  return KVR_WString();
}
bool KVR_Device::canRestart() {
  return false;
}
void KVR_Device::pOnStateChanged(KVR_DeviceState, KVR_DeviceState) {}
bool KVR_Device::pOpenTransport(bool) {
  return true;
}

bool KVR_Device::pRestart(bool, bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Device::resetAuxiliaryObject(bool fullOpen) {
  if (!fullOpen) return true;
  KVR_MutexLocker locker(this);
  KVR_FileManagerInterface* replaced = m_fileManager;
  // The new manager is in place before the old one is deleted, so m_fileManager does not point at
  // a deleted object.
  m_fileManager = pCreateFileManager();
  KVR_DeviceFacetHooks::deleteFileManager(replaced);
  return true;
}

KVR_FileManagerInterface* KVR_Device::pCreateFileManager() {
  return nullptr;
}
unsigned long long KVR_Device::getBusyApplication() {
  return m_busyApplication.load();
}

bool KVR_Device::hack() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_Device::pInitializeBusyDevice(unsigned long long&) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

std::string KVR_Device::getPathUid() const {
  return getConnectionName() + "-" + pGetUID();
}

// The state is applied whatever follows: a listener or the InterCom link
// that runs out of memory misses this change (one line).
void KVR_Device::pApplyState(KVR_DeviceState state) {
  KVR_DeviceState old = m_state.load();
  // Stored before anyone is woken or told, so a waiting thread or a listener that asks for the
  // state reads the new one.
  m_state.store(state);
  m_stateCondition.wakeAll();
  try {
    pOnStateChanged(old, state);
    // Listeners are not told of -1, but the InterCom link is, as 65535 after the cast to unsigned
    // short.
    if (m_stateChangeNotification.load() && state != -1) {
      m_stateListeners.emit(&DeviceStateChangeListener::onDeviceStateChange, this, old, state);
    }
    if (KVR_InterComSeam* link = KVR_InterComSeam::ofLibrary()) {
      link->notifyDeviceState(getUID(), static_cast<unsigned short>(state));
    }
  } catch (const std::bad_alloc&) {
    logErrorLine("[KVR_Device::pApplyState] out of memory: a state change was not told");
  }
}

void KVR_Device::changeState(KVR_DeviceState state) {
  // The listeners run inside: one may free the device.
  CallGuard call(*this);
  KVR_MutexLocker locker(this);
  KVR_DeviceState current = m_state.load();
  // Destroyed is final: no later change brings the device back.
  if (current == KVR_DeviceState_Destroyed) return;
  KVR_DmxIoInterface* dmxIo = KVR_DeviceFacetHooks::dmxIoOf(*this);
  // Only the move into a disconnection saves the modes: saving again while
  // already disconnected would keep the "not set" modes instead.
  if (state == KVR_DeviceState_ErrorDisconnected && current != state && dmxIo) {
    KVR_DeviceFacetHooks::dmxIo().saveIoModes(*dmxIo);
    // Must follow the save, which needs the modes while they are still set.
    KVR_DeviceFacetHooks::dmxIo().invalidateIoModes(*dmxIo);
    m_universeModesSaved = true;
  }
  if (state != current) pApplyState(state);
  // Only a full open restores the modes; a partial one leaves them saved for later.
  if (state == KVR_DeviceState_Open && m_universeModesSaved) {
    if (dmxIo) KVR_DeviceFacetHooks::dmxIo().restoreIoModes(*dmxIo);
    m_universeModesSaved = false;
  }
}

void KVR_Device::setDeviceState(KVR_DeviceState state, KVR_ErrorCode) {
  CallGuard call(*this);
  KVR_MutexLocker locker(this);
  // The modes are invalidated afterwards even if the state did not change. open calls changeState
  // directly, so the modes it restores are not lost again.
  changeState(state);
  if (KVR_DmxIoInterface* dmxIo = KVR_DeviceFacetHooks::dmxIoOf(*this)) {
    KVR_DeviceFacetHooks::dmxIo().invalidateIoModes(*dmxIo);
  }
}

void KVR_Device::close(KVR_DeviceState state, KVR_ErrorCode error) {
  CallGuard call(*this);
  struct Request {
    std::atomic<int>& count;
    // Counted before the mutex is taken, so a close that is still waiting for it already shows in
    // m_closeRequests. The count drops after the mutex is released, as the locker is destroyed
    // first.
    explicit Request(std::atomic<int>& c) : count(c) { ++count; }
    ~Request() { --count; }
  } request(m_closeRequests);
  KVR_MutexLocker locker(this);
  KVR_DeviceState current = m_state.load();
  // A device busy elsewhere keeps that state, since it is not open here.
  if (current == KVR_DeviceState_Closed || current == KVR_DeviceState_BusyByAnotherApp) return;
  // A listener told of the closing may call close again on this thread; the mutex lets its holder
  // in, so this flag is what stops the second round.
  if (m_closing.load()) return;
  m_closing = true;
  setDeviceState(state, error);
  m_closing = false;
}

bool KVR_Device::isCommunicationOpen() const {
  KVR_MutexLocker locker(const_cast<KVR_Device*>(this));
  return pIsCommunicationOpen();
}

bool KVR_Device::pOpenCommunication(bool fullOpen) {
  if (!pOpenTransport(fullOpen)) return false;
  {
    KVR_MutexLocker locker(this);
    KVR_DeviceState current = m_state.load();
    // Destroyed must not be overwritten, and a transport that already set OpenNotInitialised is
    // not announced twice.
    if (current != KVR_DeviceState_Destroyed && current != KVR_DeviceState_OpenNotInitialised) {
      pApplyState(KVR_DeviceState_OpenNotInitialised);
    }
  }
  m_busyApplication = 0;
  return true;
}

bool KVR_Device::open(bool fullOpen) {
  CallGuard call(*this);
  KVR_MutexLocker locker(this);
  KVR_DeviceState current = m_state.load();
  // Being open in the mode asked for is a success, although the error is recorded too. Asking for
  // the other mode passes this test, to switch between full and partial.
  if ((current == KVR_DeviceState_Open && fullOpen) || (current == KVR_DeviceState_OpenPartial && !fullOpen)) {
    setErrorD(KVR_Error_DeviceAlreadyOpened, "", true, __FILE__, __LINE__);
    return true;
  }
  if (current == KVR_DeviceState_Destroyed) {
    return KVR_FAIL(KVR_Error_DeviceDisconnected, "");
  }
  if (!isKnownState(current)) {
    logErrorLine("[KVR_Device::open] unmanaged new state:" + std::to_string(current));
    return KVR_FAIL(KVR_Error_UnknownError, "");
  }
  if (!isCommunicationOpen() && !pOpenCommunication(fullOpen)) {
    // Read now, because pInitializeBusyDevice may record an error of its own and this first one is
    // what the caller gets if that attempt fails.
    KVR_ErrorCode first = getLastError();
    if (!isHeldElsewhere(first)) return false;
    unsigned long long holder = m_busyApplication.load();
    bool initialised = pInitializeBusyDevice(holder);
    KVR_ErrorCode second = getLastError();
    // The two version errors count like a success here: the holder is kept and the device becomes
    // BusyByAnotherApp.
    if (initialised || second == KVR_Error_FirmwareTooOld || second == KVR_Error_SoftwareTooOld) {
      // Set before the state changes, so a listener can already ask getBusyApplication.
      m_busyApplication = holder;
      KVR_InterComSeam* link = KVR_InterComSeam::ofLibrary();
      std::string holderName = link ? link->getSoftwareNameOf(holder) : std::string();
      setErrorD(KVR_Error_DeviceUsedByAnotherProgram, "The device is already used by " + holderName, true, __FILE__,
                __LINE__);
      changeState(KVR_DeviceState_BusyByAnotherApp);
      return false;
    }
    m_busyApplication = 0;
    return KVR_FAIL(first, "");
  }
  // Done before the state changes, so listeners told of a full opening find the new file manager.
  if (!resetAuxiliaryObject(fullOpen)) return false;
  changeState(fullOpen ? KVR_DeviceState_Open : KVR_DeviceState_OpenPartial);
  // A listener told of the opening may have freed the device.
  return pStillAttached();
}

bool KVR_Device::open_NoTryAgain(unsigned long long timeoutMs) {
  // The pauses run without the device mutex.
  CallGuard call(*this);
  KVR_HighResolutionTimer timer;
  // A hundredth of the timeout, kept between 10 and 300 ms: 500 gives 10, 5000 gives 50 and 60000
  // gives 300.
  unsigned long long pause = std::clamp(timeoutMs / 100, 10ULL, 300ULL);
  for (;;) {
    if (open(true)) return true;
    KVR_ErrorCode code = getLastError();
    // Only these two codes are worth another attempt; any other error ends the loop at once.
    if (code != 18 && code != 29) return false;
    // Checked after a failed attempt, so even a timeout of 0 tries once, and the last pause and
    // attempt may run past the limit.
    if (timer.getElapsedMilliSeconds() >= timeoutMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "");
    }
    KVR_Thread::msleep(pause, false);
  }
}

bool KVR_Device::restart(bool first, bool second) {
  CallGuard call(*this);
  KVR_MutexLocker locker(this);
  bool restarted = pRestart(first, second);
  // The attachment is checked first, so a device destroyed during the restart reports the
  // disconnection whatever pRestart answered.
  return pStillAttached() && restarted;
}

bool KVR_Device::waitForStateChange(unsigned long long timeoutMs) {
  CallGuard call(*this);
  // The wait hands over exactly one hold of the mutex: take it when the
  // caller has none, and set aside any further holds meanwhile.
  int held = getLockCount();
  if (held == 0) lock();
  // State changes happen under the mutex: checked here, the final one cannot
  // slip in before this thread waits.
  if (m_state.load() == KVR_DeviceState_Destroyed) {
    if (held == 0) unlock();
    return KVR_FAIL(KVR_Error_DeviceDisconnected, "");
  }
  // With three holds, two are released here and taken back after the wait, which hands over the
  // third. With none or one, neither loop runs.
  for (int i = 1; i < held; ++i) unlock();
  bool woken = m_stateCondition.wait(this, timeoutMs);
  for (int i = 1; i < held; ++i) lock();
  if (held == 0) unlock();
  // This does not say which state was reached; callers read the state themselves.
  return woken;
}

bool KVR_Device::closeDeviceInOtherKvrInstance(unsigned long long timeoutMs) {
  CallGuard call(*this);
  KVR_MutexLocker locker(this);
  KVR_HighResolutionTimer timer;
  // Without a link there is nobody to ask.
  KVR_InterComSeam* link = KVR_InterComSeam::ofLibrary();
  if (link && !link->requestCloseDevice(getUID())) return false;
  for (;;) {
    // A device that left its bus is not free for this instance either.
    if (!pStillAttached()) return false;
    if (m_state.load() != KVR_DeviceState_BusyByAnotherApp) return true;
    uint64_t used = timer.getElapsedMilliSeconds();
    if (used >= timeoutMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "");
    }
    // Only the time left is waited: 700 ms when 300 of 1000 are used. The result can be ignored,
    // as the loop checks the state and the clock again. The wait gives up the mutex, so another
    // thread can change the state.
    waitForStateChange(timeoutMs - used);
  }
}

void KVR_Device::pAboutToBeDestroyed() {
  // An open device is closed first; from other states it goes straight to Destroyed.
  if (m_state.load() == KVR_DeviceState_Open) close(KVR_DeviceState_Closed, 0);
  {
    KVR_MutexLocker locker(this);
    if (m_state.load() != KVR_DeviceState_Destroyed) pApplyState(KVR_DeviceState_Destroyed);
  }
  KVR_Object::pAboutToBeDestroyed();
}

void KVR_Device::pEnterCall() {
  m_calls.fetch_add(1);
}

void KVR_Device::pLeaveCall() {
  // fetch_sub gives the value before the subtraction. 0x80000001 means that the bus has released
  // the device and this was the last call, so this thread deletes it.
  if (m_calls.fetch_sub(1) != (kReleased | 1)) return;
  // A call made during the deletion now counts from 0x40000000 and leaves at 0x40000001, which
  // does not match the test above, so nothing is deleted twice.
  m_calls.store(kDeleting);
  pBeforeDelete();
  delete this;
}

void KVR_Device::pRelease() {
  // fetch_or gives the earlier value: 0 means no call is running and the device is deleted here.
  // With 2, the second of those calls to leave deletes it; a repeated release finds the flag set
  // and does nothing.
  if (m_calls.fetch_or(kReleased) != 0) return;
  m_calls.store(kDeleting);
  pBeforeDelete();
  delete this;
}

bool KVR_Device::pStillAttached() {
  if (m_state.load() != KVR_DeviceState_Destroyed) return true;
  return KVR_FAIL(KVR_Error_DeviceDisconnected, "");
}

void KVR_Device::addDeviceStateChangeListener(DeviceStateChangeListener* listener) {
  if (listener) m_stateListeners.addListener(listener);
}

void KVR_Device::removeDeviceStateChangeListener(DeviceStateChangeListener* listener) {
  removeDeviceStateChangeListener(listener, nullptr);
}

void KVR_Device::removeDeviceStateChangeListener(DeviceStateChangeListener* listener, bool* deferred) {
  // Asked before the removal; deferred tells the caller whether the listener was in a call at that
  // moment.
  bool inCall = m_stateListeners.isListenerInCall(listener);
  m_stateListeners.removeListener(listener);
  if (deferred) *deferred = inCall;
}

bool KVR_Device::takeOwnerShip() {
  KVR_MutexLocker locker(this);
  m_userOwnerShip = true;
  return true;
}

bool KVR_Device::releaseOwnerShip() {
  KVR_MutexLocker locker(this);
  m_userOwnerShip = false;
  return true;
}

void KVR_Device::setCredential(const std::string& credential) {
  // This mutex is separate from the device's, so the credential stays reachable while open holds
  // the device mutex.
  KVR_MutexLocker locker(m_credentialMutex);
  m_credential = credential;
}

std::string KVR_Device::getCredential() const {
  KVR_MutexLocker locker(m_credentialMutex);
  return m_credential;
}
