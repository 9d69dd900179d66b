#include "kavrone/dmx/KVR_DmxUniverse.h"

#include <algorithm>
#include <new>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/dmx/KVR_DmxTuning.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"

KVR_DmxUniverse::KVR_DmxUniverse(const KVR_DmxUniverseConfiguration& configuration, KVR_Device* owner,
                                 uint16_t universeNumber, bool channelCountByTuning)
    : KVR_Object("KVR_DmxUniverse"),
      KVR_DmxUniverseSendFields(owner, owner, &m_ownConfiguration, universeNumber, channelCountByTuning),
      m_ownConfiguration(configuration) {}

KVR_DmxUniverse::KVR_DmxUniverse(const KVR_DmxUniverseConfiguration* configuration, KVR_Device* owner,
                                 uint16_t universeNumber, bool channelCountByTuning)
    : KVR_Object("KVR_DmxUniverse"),
      KVR_DmxUniverseSendFields(owner, owner, configuration, universeNumber, channelCountByTuning) {}

KVR_DmxUniverse::~KVR_DmxUniverse() = default;

// The functions every DMX send runs through are marked hot: the compiler
// puts them together in the text, so that a send, which finds its code
// out of the cache after the system call of the one before, reads a few
// neighbouring lines and pages instead of ones spread over the library.
[[gnu::hot]] void KVR_DmxUniverse::prefetchForSend() const {
  __builtin_prefetch(this);
  __builtin_prefetch(&m_ownConfiguration);
}

[[gnu::hot]] void KVR_DmxUniverse::pPrefetchOwnerForSend() const {
  if (!m_ownerDevice) return;
  m_ownerDevice->prefetchForCall();
  // The mutex, the system mutex inside it, spans two lines.
  const char* mutex = reinterpret_cast<const char*>(m_ownerMutex);
  __builtin_prefetch(mutex);
  __builtin_prefetch(mutex + sizeof(KVR_Mutex) - 1);
}

[[gnu::hot]] bool KVR_DmxUniverse::sendDmx(const KVR_DmxSecuredBuffer& frame) {
  // A universe sent once a frame is usually out of the cache, and so are its
  // owner and the owner's mutex: their lines are asked for together rather
  // than one after the other as the send reads them.
  KVR_DmxUniverse::prefetchForSend();
  pPrefetchOwnerForSend();
  pPrefetchTransportForSend();
  // The device mutex counts its holders, and those waiting for it, as calls
  // in progress: a send that waits for it while the bus frees the device
  // keeps the device (and this universe) alive until it has left.
  KVR_MutexLocker locker(m_ownerMutex);
  unsigned int count = 0;
  switch (pRunSendSteps(frame, count)) {
    case SendStep::Refused:
      return false;
    case SendStep::Paced:
      return true;
    case SendStep::Accepted:
      break;
  }
  try {
    return pWriteDmx(frame, count);
  } catch (const std::bad_alloc&) {
    return KVR_FAIL(KVR_Error_OutOfMemory, "");
  }
}

bool KVR_DmxUniverse::pAcceptFrame(const KVR_DmxSecuredBuffer& frame, unsigned int& count) {
  return pRunSendSteps(frame, count) == SendStep::Accepted;
}

[[gnu::hot]] KVR_DmxUniverse::SendStep KVR_DmxUniverse::pRunSendSteps(const KVR_DmxSecuredBuffer& frame,
                                                                      unsigned int& count) {
  // The model's own check comes first: it may refuse a device that the
  // readiness check would call closed.
  if (!pPrepareDmx()) return SendStep::Refused;
  if (!pCanCarryDmx()) return SendStep::Refused;
  // A paced frame is skipped before the path is checked, so the spacing
  // restarts even for a frame the path would refuse.
  if (pSkipForPacing()) return SendStep::Paced;
  if (!pCheckSendPath()) return SendStep::Refused;
  if (pIsPreviousFramePending()) {
    ++m_droppedFramesCount;
    KVR_SET_ERROR(KVR_Error_TryAgain, "");
    return SendStep::Refused;
  }
  count = std::min(frame.getSize(), getChannelsCount());
  if (!pBuildDmx(frame, count)) return SendStep::Refused;
  // Counted before the hand-over: a frame the transport then fails to send
  // was still handed to it.
  ++m_framesCount;
  return SendStep::Accepted;
}

[[gnu::hot]] bool KVR_DmxUniverse::pOwnerNotDestroyed() {
  const KVR_Device* owner = getOwnerDevice();
  if (owner && owner->getDeviceState() == KVR_DeviceState_Destroyed) {
    return KVR_FAIL(KVR_Error_DeviceDisconnected, "");
  }
  return true;
}

bool KVR_DmxUniverse::pCanCarryDmx() {
  if (!pOwnerNotDestroyed()) return false;
  const KVR_Device* device = getOwnerDevice();
  if (device && !device->isOpen()) {
    return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  }
  return true;
}

bool KVR_DmxUniverse::pCheckSendPath() {
  if (pHasIoSwitching() && getIoMode() != IoMode_Output) {
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  return true;
}

bool KVR_DmxUniverse::pCloseOwnerWhenUnreachable(KVR_ErrorCode closeError) {
  const KVR_ErrorCode error = KVR_Object::getLastError();
  KVR_Device* owner = getOwnerDevice();
  if (!owner || (error != KVR_Error_NetworkUnreachable && error != KVR_Error_NoRouteToHost)) return false;
  owner->close(KVR_DeviceState_ErrorDisconnected, closeError);
  // The close records errors of its own; the send's stays the last one.
  KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
  return true;
}

bool KVR_DmxUniverse::pWriteDmx(const KVR_DmxSecuredBuffer&, unsigned int) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

KVR_DmxUniverse::KVR_DmxInAction KVR_DmxUniverse::pDmxInAction(KVR_IoMode mode) const {
  switch (mode) {
    case IoMode_EventInput:
      return KVR_DmxInAction::StoreAndCall;
    case IoMode_Input:
      return KVR_DmxInAction::Store;
    default:
      return KVR_DmxInAction::Drop;
  }
}

void KVR_DmxUniverse::pFrameReceived(unsigned int status, const unsigned char* bytes, unsigned int count) {
  const KVR_DmxInAction action = pDmxInAction(getIoMode());
  if (action == KVR_DmxInAction::Drop) return;
  if (pCountsReceivedFrames()) ++m_framesCount;
  if (action == KVR_DmxInAction::Store)
    setDmxInBuffer(bytes, count);
  else
    dmxReceived(getOwnerDevice(), getUniverseNumber(), status, bytes, count);
}

void KVR_DmxUniverse::pFrameReceived(unsigned int status, const KVR_DmxSecuredBuffer& frame) {
  const KVR_DmxInAction action = pDmxInAction(getIoMode());
  if (action == KVR_DmxInAction::Drop) return;
  if (pCountsReceivedFrames()) ++m_framesCount;
  if (action == KVR_DmxInAction::Store)
    setDmxInBuffer(frame);
  else
    dmxReceived(getOwnerDevice(), getUniverseNumber(), status, frame);
}

bool KVR_DmxUniverse::pResetFramesStatistics() {
  m_framesCount = 0;
  m_droppedFramesCount = 0;
  return true;
}

bool KVR_DmxUniverse::setChannelsCount(unsigned int count) {
  if (!m_channelCountByTuning) return true;
  KVR_DmxTuning* tuning = getTuning();
  if (!tuning) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  // A count the timing set cannot hold is refused rather than cut down.
  if (count > 0xFFFF) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  unsigned short current = 0;
  if (!tuning->getChannelsCount(current)) return false;
  if (count == current) return true;
  return tuning->pStoreChannelsCount(static_cast<unsigned short>(count));
}

bool KVR_DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (!m_configuration) return false;
  switch (mode) {
    case IoMode_Input:
    case IoMode_EventInput:
      return m_configuration->input;
    case IoMode_Output:
      return m_configuration->output;
    case IoMode_Rdm:
      return m_configuration->rdm;
    default:
      return false;
  }
}

bool KVR_DmxUniverse::setIoMode(KVR_IoMode mode) {
  m_ioMode = mode;
  pResetFramesStatistics();
  return true;
}

KVR_DmxTuning* KVR_DmxUniverse::getTuning() {
  setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
  return nullptr;
}

[[gnu::hot]] unsigned int KVR_DmxUniverse::getChannelsCount() const {
  if (!m_configuration) return 0;
  return std::min(m_configuration->channelsCount, const_cast<KVR_DmxUniverse*>(this)->getFrameChannelsCount());
}

bool KVR_DmxUniverse::getFramesStatistics(unsigned long long& frames, unsigned long long& dropped, float& ratio) {
  frames = getFramesCount();
  dropped = getDroppedFramesCount();
  float f = static_cast<float>(getFramesCount());
  float d = static_cast<float>(getDroppedFramesCount());
  float divisor = 0;
  switch (getIoMode()) {
    case IoMode_Input:
    case IoMode_EventInput:
      divisor = d + f;
      break;
    case IoMode_Output:
      divisor = f;
      break;
    default:
      break;
  }
  ratio = divisor == 0 ? 0 : d / divisor;
  return true;
}

std::string KVR_DmxUniverse::ioModeToString(KVR_IoMode mode) {
  switch (mode) {
    case IoMode_NotSet:
      return "Not set";
    case IoMode_Input:
      return "Input";
    case IoMode_Output:
      return "Output";
    case IoMode_SelfTest:
      return "Self Test";
    case IoMode_EventInput:
      return "Event input";
    case IoMode_Rdm:
      return "Rdm";
    default:
      return "UNKNOWN";
  }
}
