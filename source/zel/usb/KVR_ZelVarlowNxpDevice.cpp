#include "kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "kavrone/dmx/KVR_DmxTuning.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/shows/KVR_CsaSpecification.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "kavrone/zel/usb/KVR_DmxTuningV1.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

// The error handler's "take the calling thread's last error".
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;
// 2013-11-20 10:10:21 UTC: the first firmware that restarts on request.
constexpr unsigned long long RecentFirmwareDate = 1384942221ULL;
constexpr uint32_t DmxWriteTimeoutMs = 5000;
constexpr uint64_t PendingOutWaitMs = 5000;
constexpr uint32_t DmxIoModeTimeoutMs = 10000;
// A blocking read lasts at most ReadLimitMs, in slices of ReadSliceMs.
constexpr uint64_t ReadLimitMs = 600000;
constexpr uint64_t ReadSliceMs = 1000;
// Request 0x20's parameter: the device's dropped-frame count.
constexpr uint16_t DroppedFramesParameter = 5;
// Request 0x30 with this wValue asks whether the firmware knows it.
constexpr uint16_t UniverseModeProbe = 0xFFFF;
constexpr uint8_t DmxIoModeHost = 2;

uint16_t droppedFramesIndex(unsigned int universe) {
  return static_cast<uint16_t>(universe << 8 | DroppedFramesParameter);
}

// Lets go of every hold the calling thread has of the mutex for its scope
// and takes them back after.
class AllHoldsReleased {
 public:
  explicit AllHoldsReleased(KVR_Mutex& mutex) : m_mutex(mutex), m_holds(mutex.getLockCount()) {
    for (int i = 0; i < m_holds; ++i) m_mutex.unlock();
    std::this_thread::yield();
  }
  ~AllHoldsReleased() {
    for (int i = 0; i < m_holds; ++i) m_mutex.lock();
  }
  AllHoldsReleased(const AllHoldsReleased&) = delete;
  AllHoldsReleased& operator=(const AllHoldsReleased&) = delete;

 private:
  KVR_Mutex& m_mutex;
  const int m_holds;
};

}  // namespace

using Universe = KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse;

// Device.

KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_ZelVarlowNxpDevice"), KVR_ZelUsbDevice(transfer, bus) {}

KVR_ZelVarlowNxpDevice::~KVR_ZelVarlowNxpDevice() {
  // No completion reaches this class once it is gone; removing waits for a
  // call in progress, which takes no device lock.
  if (KVR_UsbTransfert* transfer = getUsbTransfert()) transfer->removeAsynchronousTransferCallback(this);
}

void KVR_ZelVarlowNxpDevice::pAboutToBeDestroyed() {
  KVR_ZelUsbDevice::pAboutToBeDestroyed();
  if (KVR_UsbTransfert* transfer = getUsbTransfert()) transfer->removeAsynchronousTransferCallback(this);
}

bool KVR_ZelVarlowNxpDevice::pHasRecentFirmwareUnlocked() {
  return getDeviceFirmwareDate() >= RecentFirmwareDate;
}

std::vector<KVR_Variant> KVR_ZelVarlowNxpDevice::getStartSceneChoices() {
  std::vector<KVR_Variant> choices;
  if (isInterfaceSupported(KVR_InterfaceType_Rtc)) choices.emplace_back(KVR_WString(u"Last scene played"));
  auto* specification = dynamic_cast<KVR_CsaSpecification*>(getInterface(KVR_InterfaceType_DmxComputedStandAlone));
  std::unique_ptr<KVR_SceneIndex> index(specification ? specification->createSceneIndex() : nullptr);
  if (!index) return choices;
  while (index->isSceneIndexValid()) {
    choices.emplace_back(KVR_WString(index->getCurrentSceneEnglishName()));
    index->getIndexAndNext();
  }
  return choices;
}

bool KVR_ZelVarlowNxpDevice::canRestart() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  return isCommunicationOpen() && pHasRecentFirmwareUnlocked();
}

bool KVR_ZelVarlowNxpDevice::isBackEndVersionCheckSupported() {
  return pHasRecentFirmwareUnlocked();
}

bool KVR_ZelVarlowNxpDevice::isInterfaceSupported(KVR_InterfaceType type) const {
  if (type == KVR_InterfaceType_DmxIo) return isCommunicationOpen();
  return KVR_ZelUsbDevice::isInterfaceSupported(type);
}

KVR_Interface* KVR_ZelVarlowNxpDevice::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_DmxIo) return static_cast<KVR_DmxIoInterface*>(this);
  return KVR_ZelUsbDevice::getInterface(type);
}

bool KVR_ZelVarlowNxpDevice::initialize(bool full) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  const bool initialised = KVR_ZelUsbDevice::initialize(full);
  if (hasDescriptorSerialProblem()) return KVR_FAIL(KVR_Error_TryAgain, "Usb descriptor not ready");
  return initialised;
}

bool KVR_ZelVarlowNxpDevice::pOpenTransport(bool fullOpen) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!KVR_ZelUsbDevice::pOpenTransport(fullOpen)) return false;
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (transfer && !transfer->hasPendingTransfer(false, true)) m_pendingDmxOut.store(0);
  return true;
}

bool KVR_ZelVarlowNxpDevice::isUniverseConfigurationSupported() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (m_universeConfigurationSupport == 0) {
    KVR_UsbTransfert* transfer = getUsbTransfert();
    if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
    if (transfer->writeControlTransfert(RequestUniverseIoMode, UniverseModeProbe, 0, nullptr, 0, nullptr,
                                        ShortTimeoutMs)) {
      m_universeConfigurationSupport = 1;
    } else if (getLastError() == KVR_Error_NoError || getLastError() == KVR_Error_InternalUsbPipeError) {
      // The device stalled a request its firmware does not have.
      KVR_SET_ERROR(KVR_Error_NoError, "");
      m_universeConfigurationSupport = 2;
    } else {
      pHandleUsbError(LastErrorOfThread, false);
    }
  }
  return m_universeConfigurationSupport == 1;
}

bool KVR_ZelVarlowNxpDevice::pWaitForPendingDmxOut(uint64_t milliseconds) {
  if (m_pendingDmxOut.load() == 0) return true;
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  for (;;) {
    const uint64_t elapsed = clock.getElapsedMilliSeconds() - start;
    if (elapsed >= milliseconds) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_ZelVarlowNxpDevice] DMX output still pending");
    }
    const bool waited = transfer->waitForPendingTransfers(milliseconds - elapsed, false, true);
    const bool done = m_pendingDmxOut.load() == 0;
    if (!waited || done) return done;
    // The pipe has nothing pending, the completion that lowers the count is
    // still running (or the count went wrong: the limit still ends the wait).
    clock.sleepMilliSeconds(1);
  }
}

bool KVR_ZelVarlowNxpDevice::waitForPendingDmxOut(unsigned long long milliseconds) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  return pWaitForPendingDmxOut(milliseconds);
}

void KVR_ZelVarlowNxpDevice::onAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode error, uint32_t transferred) {
  const unsigned int count = getUniversesCount();
  for (unsigned int index = 0; index < count; ++index) {
    auto* universe = dynamic_cast<Universe*>(pGetExistingDmxUniverse(index));
    if (!universe) continue;
    if (universe->m_inEndpoint == endpoint) {
      universe->pDmxInTransferDone(error, transferred);
    } else if (universe->m_outEndpoint == endpoint) {
      // A failed write ends as much as a good one.
      m_pendingDmxOut.fetch_sub(1);
    }
  }
}

bool KVR_ZelVarlowNxpDevice::pSetDmxIoMode(int32_t mode) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pIsCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_InternalError, "");
  if (getDmxOutTransferMode() != 0 && transfer->isAsynchronousTransferSupported() &&
      !pWaitForPendingDmxOut(PendingOutWaitMs)) {
    return false;
  }
  if (!transfer->writeControlTransfert(RequestDmxIoMode, static_cast<uint16_t>(mode), 0, nullptr, 0, nullptr,
                                       DmxIoModeTimeoutMs)) {
    pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (!waitWhileBusy()) return false;
  return KVR_ZelDevice::pSetDmxIoMode(mode);
}

bool KVR_ZelVarlowNxpDevice::readSettingsBlock(uint8_t* block, uint32_t length) {
  return vendorRequestChunked(RequestSettingsBlock, 0, length, block);
}

// Universe.

Universe::KVR_ZelVarlowNxpDmxUniverse(uint16_t index, KVR_ZelVarlowNxpDevice* owner,
                                      const KVR_DmxUniverseConfiguration& configuration, uint8_t outEndpoint,
                                      uint8_t inEndpoint, bool channelCountByTuning)
    : KVR_Object("KVR_ZelVarlowNxpDevice"),
      KVR_DmxUniverse(configuration, owner, index, channelCountByTuning),
      m_owner(owner),
      m_outEndpoint(outEndpoint),
      m_inEndpoint(inEndpoint) {}

Universe::KVR_ZelVarlowNxpDmxUniverse(uint16_t index, KVR_ZelVarlowNxpDevice* owner,
                                      const KVR_DmxUniverseConfiguration* configuration, uint8_t outEndpoint,
                                      uint8_t inEndpoint, bool channelCountByTuning)
    : KVR_Object("KVR_ZelVarlowNxpDevice"),
      KVR_DmxUniverse(configuration, owner, index, channelCountByTuning),
      m_owner(owner),
      m_outEndpoint(outEndpoint),
      m_inEndpoint(inEndpoint) {}

Universe::~KVR_ZelVarlowNxpDmxUniverse() {
  delete m_tuning;
}

bool Universe::pEnsureFrameBuffer() {
  if (m_frameBuffer) return true;
  const unsigned int size = getFrameSize();
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[size]());
  std::unique_ptr<uint8_t[]> delivered(new (std::nothrow) uint8_t[size]());
  if (!frame || !delivered) return KVR_FAIL(KVR_Error_OutOfMemory, "");
  m_frameBuffer = std::move(frame);
  m_deliveredFrame = std::move(delivered);
  return true;
}

bool Universe::pCheckDmxPath(KVR_IoMode requiredMode) {
  if (!m_owner->pAskBusForDevice(false)) return false;
  if (m_owner->getDmxIoMode() != DmxIoModeHost) {
    return KVR_FAIL(KVR_Error_UsageError, "[KVR_ZelVarlowNxpDevice] The device is not in its DMX mode");
  }
  if (requiredMode != IoMode_NotSet && getIoMode() != requiredMode) {
    return KVR_FAIL(KVR_Error_UsageError, "[KVR_ZelVarlowNxpDevice] The universe is in another I/O mode");
  }
  return true;
}

bool Universe::pArmRead(KVR_UsbTransfert* transfer, bool first) {
  KVR_MutexLocker locker(m_armLock);
  if (first) m_readArmed = true;
  if (!m_readArmed || !transfer->isOpen()) return false;
  m_readArmed = transfer->startAsynchronousTransfer(m_inEndpoint, m_frameBuffer.get(), getFrameSize(), 0);
  return m_readArmed;
}

bool Universe::pAbortRead(KVR_UsbTransfert* transfer) {
  KVR_MutexLocker locker(m_armLock);
  m_readArmed = false;
  return transfer->abortTransfer(m_inEndpoint);
}

bool Universe::pCanCarryDmx() {
  return m_owner->pAskBusForDevice(false);
}

bool Universe::pSendsOverlapped() {
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  return transfer && m_owner->getDmxOutTransferMode() != 0 && transfer->isAsynchronousTransferSupported();
}

bool Universe::pCheckSendPath() {
  if (!pCheckDmxPath(IoMode_Output)) return false;
  if (!pEnsureFrameBuffer()) return false;
  // The buffer is the one an overlapped write still in flight reads from:
  // it takes the next frame only once that write is over (mode 1 waits, the
  // others drop the frame in pIsPreviousFramePending).
  return !pSendsOverlapped() || m_owner->getDmxOutTransferMode() != 1 ||
         m_owner->pWaitForPendingDmxOut(PendingOutWaitMs);
}

bool Universe::pIsPreviousFramePending() {
  return pSendsOverlapped() && m_owner->getUsbTransfert()->isEndpointBusy(m_outEndpoint);
}

bool Universe::pBuildDmx(const KVR_DmxSecuredBuffer& frame, unsigned int count) {
  const unsigned int size = getFrameSize();
  std::memset(m_frameBuffer.get(), 0, size);
  frame.copyTo(m_frameBuffer.get(), std::min(count, size));
  // The timing set may follow the channel count; a refusal does not stop the frame.
  setChannelsCount(frame.getSize());
  if (!encryptDmxBuffer(m_frameBuffer.get(), size)) {
    logErrorLine("[KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse::sendDmx]encryptDmxBuffer failed");
    m_owner->pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (!m_owner->getUsbTransfert()) return KVR_FAIL(KVR_Error_InternalError, "");
  return true;
}

bool Universe::pWriteDmx(const KVR_DmxSecuredBuffer&, unsigned int) {
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  const unsigned int size = getFrameSize();
  bool sent;
  if (pSendsOverlapped()) {
    sent = transfer->startAsynchronousTransfer(m_outEndpoint, m_frameBuffer.get(), size, DmxWriteTimeoutMs);
    // Every started write completes once, through the completion callback.
    if (sent) m_owner->m_pendingDmxOut.fetch_add(1);
  } else {
    uint32_t written = 0;
    sent = transfer->bulkTransfer(m_outEndpoint, m_frameBuffer.get(), size, &written, DmxWriteTimeoutMs);
  }
  if (!sent) {
    logErrorLine("[KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse::sendDmx]bulk transfer failed");
    m_owner->pHandleUsbError(LastErrorOfThread, false);
  }
  return sent;
}

void Universe::pDmxInTransferDone(KVR_ErrorCode error, uint32_t count) {
  // A read the close or a mode change aborted carries no frame and is not
  // re-armed.
  if (m_owner->isClosing() || error == KVR_Error_UsbTransferCanceled) return;
  // The pipe that completes stays alive for its completion; taking the
  // device mutex here could wait for a thread that waits for this call.
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  if (!transfer) {
    KVR_SET_ERROR(KVR_Error_NoUsbTransferMethod, "");
    return;
  }
  transfer->addReference();
  count = std::min(count, getFrameSize());
  switch (getIoMode()) {
    case IoMode_EventInput: {
      std::memcpy(m_deliveredFrame.get(), m_frameBuffer.get(), count);
      pArmRead(transfer, false);
      pFrameReceived(static_cast<unsigned int>(error), m_deliveredFrame.get(), count);
      break;
    }
    case IoMode_Rdm: {
      std::vector<uint8_t> reply(m_frameBuffer.get(), m_frameBuffer.get() + count);
      pArmRead(transfer, false);
      if (error != KVR_Error_NoError || reply.empty()) break;
      const uint16_t status = reply[0];
      reply.erase(reply.begin());
      rdmReceive(status, std::move(reply));
      break;
    }
    default:
      break;
  }
  transfer->releaseReference();
}

Universe::KVR_DmxInAction Universe::pDmxInAction(KVR_IoMode mode) const {
  return mode == IoMode_EventInput ? KVR_DmxInAction::StoreAndCall : KVR_DmxInAction::Drop;
}

bool Universe::receiveDmx(KVR_DmxSecuredBuffer& frame) {
  KVR_Mutex& deviceMutex = *static_cast<KVR_Mutex*>(m_owner);
  KVR_MutexLocker locker(deviceMutex);
  if (!pCheckDmxPath(IoMode_Input)) return false;
  if (!pEnsureFrameBuffer()) return false;
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_InternalError, "");
  if (m_armInput) {
    m_armInput = false;
    if (!transfer->writeControlTransfert(RequestArmDmxIn, static_cast<uint16_t>(getUniverseNumber() + 1), 0, nullptr, 0,
                                         nullptr, ShortTimeoutMs)) {
      m_owner->pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
  }
  const unsigned int size = getFrameSize();
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  uint32_t read = 0;
  for (;;) {
    const uint64_t elapsed = clock.getElapsedMilliSeconds() - start;
    const uint32_t slice = static_cast<uint32_t>(std::min(ReadSliceMs, ReadLimitMs - std::min(elapsed, ReadLimitMs)));
    if (slice > 0 && transfer->bulkTransfer(m_inEndpoint, m_frameBuffer.get(), size, &read, slice)) break;
    if (slice > 0 && getLastError() != KVR_Error_KvrTimeout) {
      m_owner->pHandleUsbError(LastErrorOfThread, false);
      return false;
    }
    if (slice == 0 || clock.getElapsedMilliSeconds() - start >= ReadLimitMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_ZelVarlowNxpDevice] No DMX frame came in");
    }
    { AllHoldsReleased others(deviceMutex); }
    // The device may have closed or changed while the mutex was free.
    if (!pCheckDmxPath(IoMode_Input)) return false;
    transfer = m_owner->getUsbTransfert();
    if (!transfer) return KVR_FAIL(KVR_Error_InternalError, "");
  }
  if (read != size) return KVR_FAIL(KVR_Error_UnknownError, "[KVR_ZelVarlowNxpDevice] Short DMX frame");
  frame.copyFrom(m_frameBuffer.get(), std::min(frame.getSize(), size));
  ++m_framesCount;
  return true;
}

bool Universe::setIoMode(KVR_IoMode mode) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->pAskBusForDevice(false)) return false;
  const bool universeRequest = m_owner->isUniverseConfigurationSupported();
  // An inconclusive probe (its error stands) sends no guess; a model that
  // answers without probing has none.
  if (!universeRequest && m_owner->m_universeConfigurationSupport == 0) return false;
  if (!pCheckDmxPath(IoMode_NotSet)) return false;
  const KVR_IoMode current = getIoMode();
  if (current == mode) return true;
  if (!isIoModeSupported(mode)) return KVR_FAIL(KVR_Error_Reserved25, "");
  // Firmware without request 0x30 has codes for Input and Output only.
  if (!universeRequest && mode != IoMode_Input && mode != IoMode_Output) {
    return KVR_FAIL(KVR_Error_Reserved25, "[KVR_ZelVarlowNxpDevice] The firmware cannot set this I/O mode");
  }
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_InternalError, "");
  const bool asynchronous = transfer->isAsynchronousTransferSupported();
  if (m_owner->getDmxOutTransferMode() != 0 && asynchronous && !m_owner->pWaitForPendingDmxOut(PendingOutWaitMs)) {
    return false;
  }
  if ((current == IoMode_EventInput || current == IoMode_Rdm) && !pAbortRead(transfer)) return false;
  const unsigned int index = getUniverseNumber();
  const bool switched =
      universeRequest
          ? transfer->writeControlTransfert(RequestUniverseIoMode, static_cast<uint16_t>(index),
                                            static_cast<uint16_t>(mode), nullptr, 0, nullptr, ShortTimeoutMs)
          : transfer->writeControlTransfert(RequestUniverseIoCode, static_cast<uint16_t>(2 * index + 2 - mode), 0,
                                            nullptr, 0, nullptr, ShortTimeoutMs);
  if (!switched) return false;
  KVR_DmxUniverse::setIoMode(mode);
  m_armInput = true;
  if (!m_owner->waitWhileBusy()) return false;
  if (mode != IoMode_EventInput && mode != IoMode_Rdm) return true;
  if (!pEnsureFrameBuffer()) return false;
  return pArmRead(transfer, true);
}

bool Universe::isIoModeSupported(KVR_IoMode mode) const {
  if (mode != IoMode_EventInput) return KVR_DmxUniverse::isIoModeSupported(mode);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->pAskBusForDevice(false) || !KVR_DmxUniverse::isIoModeSupported(mode)) return false;
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  return transfer && transfer->isAsynchronousTransferSupported();
}

unsigned long long Universe::getDroppedFramesCount() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->pAskBusForDevice(false)) return 0;
  const unsigned long long own = m_droppedFramesCount.load();
  if (!m_deviceDroppedCount) return own;
  if (m_owner->getDmxIoMode() != DmxIoModeHost) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return 0;
  }
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  uint8_t answer[4] = {};
  uint32_t read = 0;
  if (transfer &&
      transfer->readVendorRequest(RequestUniverseParameter, 0, droppedFramesIndex(getUniverseNumber()), answer,
                                  sizeof answer, &read, ShortTimeoutMs) &&
      read == sizeof answer) {
    return own +
           (uint32_t(answer[0]) | uint32_t(answer[1]) << 8 | uint32_t(answer[2]) << 16 | uint32_t(answer[3]) << 24);
  }
  if (getLastError() == KVR_Error_InternalUsbPipeError) {
    // The firmware keeps no count of its own: never asked again.
    KVR_SET_ERROR(KVR_Error_NoError, "");
    m_deviceDroppedCount = false;
  } else {
    m_owner->pHandleUsbError(LastErrorOfThread, false);
  }
  return own;
}

bool Universe::pResetFramesStatistics() {
  KVR_DmxUniverse::pResetFramesStatistics();
  if (!pCheckDmxPath(IoMode_NotSet)) return false;
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  if (transfer && transfer->writeControlTransfert(RequestUniverseParameter, 0, droppedFramesIndex(getUniverseNumber()),
                                                  nullptr, 0, nullptr, ShortTimeoutMs)) {
    return true;
  }
  if (getLastError() != KVR_Error_InternalUsbPipeError) m_owner->pHandleUsbError(LastErrorOfThread, false);
  return false;
}

bool Universe::resetFramesStatistics() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  return pResetFramesStatistics();
}

KVR_DmxTuning* Universe::pCreateTuning() {
  return new (std::nothrow) KVR_DmxTuningV1(m_owner, static_cast<unsigned short>(getUniverseNumber()), false,
                                            static_cast<unsigned short>(getFrameSize()));
}

KVR_DmxTuning* Universe::getTuning() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_tuning) m_tuning = pCreateTuning();
  if (!m_tuning) KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return m_tuning;
}

uint32_t Universe::getRdmDeviceId() {
  return m_owner->getSerialNumber();
}

bool Universe::sendRdmFrame(const std::vector<uint8_t>& frame) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->pAskBusForDevice(false)) return false;
  waitRdmTransportReady();
  pClearTransportReady();
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_InternalError, "");
  std::vector<uint8_t> bytes(frame);
  uint32_t written = 0;
  const bool sent = transfer->bulkTransfer(m_outEndpoint, bytes.data(), static_cast<uint32_t>(bytes.size()), &written,
                                           DmxWriteTimeoutMs);
  if (sent && written == bytes.size()) return true;
  if (!sent) {
    m_owner->pHandleUsbError(LastErrorOfThread, false);
  } else {
    // The device took part of the frame: a failure, though not the pipe's.
    KVR_SET_ERROR(KVR_Error_InternalUsbError, "[KVR_ZelVarlowNxpDevice] Short RDM write");
  }
  return false;
}
