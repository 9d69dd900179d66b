#include "kavrone/zel/usb/KVR_ZelUsbAt.h"

#include <algorithm>

#include "facets/KVR_SlipPacketStore.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

// Takes the calling thread's last error.
constexpr uint32_t LastUsbError = 0xFFFFFFFFu;
// How long a mode change waits for a running completion before the pipe
// reference goes.
constexpr uint64_t CallbacksIdleMs = 1000;

}  // namespace

KVR_ZelUsbAt::KVR_ZelUsbAt(KVR_ZelUsbDevice* owner)
    : KVR_AtInterface(owner),
      m_owner(owner),
      m_receive(ReceiveBufferSize, 0),
      m_packets(std::make_unique<KVR_SlipPacketStore>()) {}

KVR_ZelUsbAt::~KVR_ZelUsbAt() {
  KVR_UsbTransfert* transfer;
  uint8_t endpoint;
  {
    KVR_MutexLocker locker(m_stateLock);
    m_state = Stopped;
    transfer = m_transfer;
    endpoint = m_armedEndpoint;
  }
  if (!transfer) return;
  transfer->removeAsynchronousTransferCallback(this);
  // The receive buffer goes with this object: nothing may still fill it.
  if (transfer->isOpen()) {
    transfer->abortTransfer(endpoint);
    transfer->waitForPendingTransfers(CallbacksIdleMs, true, false);
  }
  pDropTransfer();
}

KVR_ZelUsbAt::State KVR_ZelUsbAt::getState() const {
  KVR_MutexLocker locker(m_stateLock);
  return m_state;
}

bool KVR_ZelUsbAt::isAtStarted() {
  return getState() == AtMode;
}

bool KVR_ZelUsbAt::pArmReceive() {
  m_transfer->addAsynchronousTransferCallback(this);
  std::fill(m_receive.begin(), m_receive.end(), 0);
  m_armedEndpoint = getAtInEndpoint();
  return m_transfer->startAsynchronousTransfer(m_armedEndpoint, m_receive.data(), ReceiveBufferSize, 0);
}

void KVR_ZelUsbAt::pDropTransfer() {
  KVR_UsbTransfert* transfer;
  {
    KVR_MutexLocker locker(m_stateLock);
    transfer = m_transfer;
    m_transfer = nullptr;
  }
  if (!transfer) return;
  transfer->waitForCallbacksIdle(CallbacksIdleMs);
  transfer->releaseReference();
}

bool KVR_ZelUsbAt::startAt() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  // A second start would take a second reference and arm a second transfer.
  if (getState() != Stopped) return KVR_FAIL(KVR_Error_UsageError, "At is already started");
  KVR_MutexLocker stateLocker(m_stateLock);
  // A reference left by a failed SLIP mode entry is used again.
  if (!m_transfer) m_transfer = m_owner->pTakeUsbTransfert();
  if (!m_transfer) return KVR_FAIL(KVR_Error_InternalError, "usb transfer is null");
  bool started = false;
  if (!m_transfer->isAsynchronousTransferSupported()) {
    KVR_SET_ERROR(KVR_Error_NotSupported, "");
  } else {
    started = pArmReceive();
  }
  if (started) {
    m_state = AtMode;
    return true;
  }
  KVR_ErrorCode error = KVR_Object::getLastError();
  m_transfer->removeAsynchronousTransferCallback(this);
  m_transfer->releaseReference();
  m_transfer = nullptr;
  KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
  return false;
}

void KVR_ZelUsbAt::stopAt() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  KVR_UsbTransfert* transfer;
  {
    KVR_MutexLocker stateLocker(m_stateLock);
    if (m_state != AtMode) return;
    m_state = Stopping;
    transfer = m_transfer;
  }
  if (transfer) {
    pEnableSerialToUsb(false);
    transfer->removeAsynchronousTransferCallback(this);
    if (transfer->isOpen()) transfer->abortTransfer(m_armedEndpoint);
    pDropTransfer();
  }
  KVR_MutexLocker stateLocker(m_stateLock);
  m_state = Stopped;
}

bool KVR_ZelUsbAt::pRequestRomLoader() {
  if (!m_owner->vendorRequestOut(KVR_ZelUsbConstantes::RequestWifiModule, ModuleRomLoader, 0, nullptr,
                                 ModuleRestartTimeoutMs)) {
    m_owner->pHandleUsbError(LastUsbError, false);
    return false;
  }
  return m_owner->waitWhileBusy();
}

bool KVR_ZelUsbAt::startFlashSlip() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (getState() != Stopped) return KVR_FAIL(KVR_Error_UsageError, "stop At before to enter FlashSlip mode");
  if (!m_owner->isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  {
    // The state cannot change meanwhile: its changes hold the device mutex.
    KVR_MutexLocker stateLocker(m_stateLock);
    // A reference left by an earlier failed entry is used again.
    if (!m_transfer) m_transfer = m_owner->pTakeUsbTransfert();
    if (!m_transfer) return KVR_FAIL(KVR_Error_InternalError, "usb transfer is null");
  }
  if (!pRequestRomLoader()) return false;
  m_slipOut.clear();
  m_frame.clear();
  m_inFrame = false;
  m_escapePending = false;
  {
    KVR_MutexLocker stateLocker(m_stateLock);
    if (m_transfer && pArmReceive()) {
      m_state = FlashSlipMode;
      return true;
    }
  }
  m_owner->pHandleUsbError(LastUsbError, false);
  return false;
}

bool KVR_ZelUsbAt::resetModule() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  {
    KVR_MutexLocker stateLocker(m_stateLock);
    if (!m_transfer || !m_transfer->isOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  }
  return pRequestRomLoader();
}

bool KVR_ZelUsbAt::stopFlashSlip() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  KVR_UsbTransfert* transfer;
  {
    KVR_MutexLocker stateLocker(m_stateLock);
    if (!m_transfer) return KVR_FAIL(KVR_Error_InternalError, "usb transfer is null");
    if (m_state != FlashSlipMode) return KVR_FAIL(KVR_Error_UsageError, "");
    m_state = Stopped;
    transfer = m_transfer;
  }
  transfer->removeAsynchronousTransferCallback(this);
  bool result = true;
  if (transfer->isOpen()) {
    transfer->abortTransfer(m_armedEndpoint);
    if (!m_owner->vendorRequestOut(KVR_ZelUsbConstantes::RequestWifiModule, ModuleNormalStart, 0, nullptr,
                                   ModuleRestartTimeoutMs)) {
      m_owner->pHandleUsbError(LastUsbError, false);
      result = false;
    }
  }
  KVR_ErrorCode error = KVR_Object::getLastError();
  pDropTransfer();
  if (!result) KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
  return result;
}

bool KVR_ZelUsbAt::pEnableSerialToUsb(bool enable) {
  bool held;
  {
    KVR_MutexLocker stateLocker(m_stateLock);
    if (m_state == Stopped && enable) return KVR_FAIL(KVR_Error_UsageError, "");
    held = m_transfer != nullptr;
  }
  if (!m_owner->isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceDisconnected, "");
  if (!held) return KVR_FAIL(KVR_Error_InternalError, "usb transfer is null");
  const uint8_t data[4] = {static_cast<uint8_t>(enable ? 1 : 0), 0, 0, 0};
  bool accepted = m_owner->vendorRequestOut(KVR_ZelUsbConstantes::RequestWifiModule, ModuleSerialBridge, sizeof(data),
                                            data, ModuleBridgeTimeoutMs);
  if (!accepted) {
    m_owner->pHandleUsbError(LastUsbError, false);
    KVR_ErrorCode error = KVR_Object::getLastError();
    // The device still settles; the refusal is the answer.
    m_owner->waitWhileBusy();
    KVR_Object::setErrorD(error, "", false, __FILE__, __LINE__);
    return false;
  }
  return m_owner->waitWhileBusy();
}

bool KVR_ZelUsbAt::pSendAtCommand(const std::vector<uint8_t>& command, uint32_t timeoutMs) {
  if (!m_owner->isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_UsbTransfert* transfer;
  {
    KVR_MutexLocker stateLocker(m_stateLock);
    if (m_state != AtMode || !m_transfer) return KVR_FAIL(KVR_Error_DeviceInternalError, "At not started");
    transfer = m_transfer;
  }
  // The transfer only reads the bytes of an OUT endpoint.
  if (!transfer->bulkTransfer(getAtOutEndpoint(), const_cast<uint8_t*>(command.data()),
                              static_cast<uint32_t>(command.size()), nullptr, timeoutMs)) {
    m_owner->pHandleUsbError(LastUsbError, false);
    return false;
  }
  return true;
}

bool KVR_ZelUsbAt::isAsynchronousReceiveSupported() {
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  return transfer && transfer->isAsynchronousTransferSupported();
}

bool KVR_ZelUsbAt::pAppendSlip(uint8_t byte) {
  if (m_slipOut.size() >= MaxSlipBytes) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "SLIP output full: the module takes no writes");
  }
  m_slipOut.push_back(byte);
  if (m_slipOut.size() == SlipChunkSize) return flushSlip();
  return true;
}

bool KVR_ZelUsbAt::sendSlipEnd() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  return pAppendSlip(SlipEnd);
}

bool KVR_ZelUsbAt::sendSlipData(const uint8_t* data, uint32_t length) {
  if (length > 0 && !data) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  for (uint32_t i = 0; i < length; ++i) {
    bool appended;
    if (data[i] == SlipEnd) {
      appended = pAppendSlip(SlipEscape) && pAppendSlip(SlipEscapedEnd);
    } else if (data[i] == SlipEscape) {
      appended = pAppendSlip(SlipEscape) && pAppendSlip(SlipEscapedEscape);
    } else {
      appended = pAppendSlip(data[i]);
    }
    if (!appended) return false;
  }
  return true;
}

bool KVR_ZelUsbAt::flushSlip() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer;
  {
    KVR_MutexLocker stateLocker(m_stateLock);
    transfer = m_transfer;
  }
  if (!transfer) return KVR_FAIL(KVR_Error_InternalError, "usb transfer is null");
  if (!transfer->bulkTransfer(getAtOutEndpoint(), m_slipOut.data(), static_cast<uint32_t>(m_slipOut.size()), nullptr,
                              SlipWriteTimeoutMs)) {
    m_owner->pHandleUsbError(LastUsbError, false);
    return false;
  }
  m_slipOut.clear();
  return true;
}

std::vector<uint8_t> KVR_ZelUsbAt::getPendingSlipOutput() const {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  return m_slipOut;
}

bool KVR_ZelUsbAt::clearSlipPackets() {
  m_packets->clear();
  return true;
}

bool KVR_ZelUsbAt::waitForSlipPacket(uint64_t timeoutMs) {
  return m_packets->waitForPacket(timeoutMs);
}

bool KVR_ZelUsbAt::takeSlipPacket(std::vector<uint8_t>& packet) {
  return m_packets->take(packet);
}

void KVR_ZelUsbAt::purgeSlipPackets() {
  m_packets->clear();
}

void KVR_ZelUsbAt::pushSlipPacket(const std::vector<uint8_t>& packet) {
  m_packets->push(packet);
}

void KVR_ZelUsbAt::pReceiveSlip(const uint8_t* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    if (m_escapePending) {
      if (byte == SlipEscapedEnd) m_frame.push_back(SlipEnd);
      if (byte == SlipEscapedEscape) m_frame.push_back(SlipEscape);
      m_escapePending = false;
    } else if (byte == SlipEnd) {
      if (m_frame.empty()) {
        m_inFrame = true;
      } else {
        pushSlipPacket(m_frame);
        m_inFrame = false;
        m_frame.clear();
      }
    } else if (byte == SlipEscape) {
      m_escapePending = true;
    } else if (m_inFrame) {
      m_frame.push_back(byte);
    }
    // A frame that never ends is dropped rather than grown without bound.
    if (m_frame.size() > MaxSlipBytes) {
      m_frame.clear();
      m_inFrame = false;
    }
  }
}

void KVR_ZelUsbAt::onAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode error, uint32_t transferred) {
  State state;
  {
    // The armed endpoint, not the model's: a completion may meet an object
    // whose model part is already gone.
    KVR_MutexLocker stateLocker(m_stateLock);
    if (endpoint != m_armedEndpoint) return;
    state = m_state;
  }
  if (state != AtMode && state != FlashSlipMode) return;
  if (error == KVR_Error_NoError) {
    const uint32_t count = std::min(transferred, ReceiveBufferSize);
    if (state == AtMode) {
      if (count > 0) emitAtReply(std::vector<uint8_t>(m_receive.begin(), m_receive.begin() + count));
    } else {
      pReceiveSlip(m_receive.data(), count);
    }
  } else if (error != KVR_Error_UsbTransferCanceled) {
    // Reception stops; the driver notices through its own time-outs.
    return;
  }
  pRearm();
}

void KVR_ZelUsbAt::pRearm() {
  KVR_MutexLocker stateLocker(m_stateLock);
  if ((m_state != AtMode && m_state != FlashSlipMode) || !m_transfer || !m_transfer->isOpen()) return;
  std::fill(m_receive.begin(), m_receive.end(), 0);
  m_transfer->startAsynchronousTransfer(m_armedEndpoint, m_receive.data(), ReceiveBufferSize, 0);
}
