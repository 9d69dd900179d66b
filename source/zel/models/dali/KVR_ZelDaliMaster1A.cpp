#include "kavrone/zel/models/dali/KVR_ZelDaliMaster1A.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/common/KVR_UsbModelPattern.h"
#include "runtime/KVR_Fail.h"

namespace {

// Reply bytes: the answer, then the status.
constexpr uint32_t StatusOffset = 1;
constexpr uint32_t StatusEnd = 5;
constexpr uint32_t StatusAnswered = 0;
// Tells the USB error handler to take the calling thread's last error.
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;

const auto g_registration = KVR_UsbModelRegistration::of<KVR_ZelDaliMaster1A>();

}  // namespace

KVR_ZelDaliMaster1A::KVR_ZelDaliMaster1A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_ZelDaliMaster1A"), KVR_UsbModel(transfer, bus) {}

KVR_ZelDaliMaster1A::~KVR_ZelDaliMaster1A() = default;

bool KVR_ZelDaliMaster1A::setTransactionTimeout(uint32_t milliseconds) {
  if (milliseconds < 1 || milliseconds > MaxTransactionTimeoutMs) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "[KVR_ZelDaliMaster1A] The transaction time-out takes 1 to 60000 ms");
  }
  m_transactionTimeoutMs.store(milliseconds);
  return true;
}

bool KVR_ZelDaliMaster1A::storeSettings(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "[KVR_ZelDaliMaster1A] The DALI master keeps no settings");
}

bool KVR_ZelDaliMaster1A::restoreDefaultSettings(bool) {
  return KVR_FAIL(KVR_Error_NotSupported, "[KVR_ZelDaliMaster1A] The DALI master keeps no settings");
}

bool KVR_ZelDaliMaster1A::pCheckTransaction(const KVR_Device::CallGuard& call) {
  if (call.deviceGone()) return KVR_FAIL(KVR_Error_DeviceDisconnected, "");
  return pAskBusForDevice(false);
}

bool KVR_ZelDaliMaster1A::pBulk(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t needed) {
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint32_t moved = 0;
  if (!transfer->bulkTransfer(endpoint, data, length, &moved, m_transactionTimeoutMs.load())) {
    pHandleUsbError(LastErrorOfThread, false);
    return false;
  }
  if (moved < needed) return KVR_FAIL(KVR_Error_InternalUsbError, "[KVR_ZelDaliMaster1A] Short transfer");
  return true;
}

bool KVR_ZelDaliMaster1A::sendFrame(uint16_t frame, uint8_t& answer) {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!pCheckTransaction(call)) return false;
  uint8_t packet[2] = {static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8)};
  if (!pBulk(OutEndpoint, packet, sizeof packet, sizeof packet)) return false;
  if (!pCheckTransaction(call)) return false;
  uint8_t reply[ReplySize] = {};
  if (!pBulk(InEndpoint, reply, sizeof reply, StatusEnd)) return false;
  answer = reply[0];
  uint32_t status = 0;
  for (uint32_t i = StatusEnd; i-- > StatusOffset;) status = (status << 8) | reply[i];
  switch (status) {
    case StatusAnswered:
    case KVR_Error_DaliNoAnswer:
      return true;
    case KVR_Error_DaliAnswerTooEarly:
    case KVR_Error_DaliBadAnswer:
      return KVR_FAIL(static_cast<KVR_ErrorCode>(status), "");
    default:
      // A status the library does not know: the transaction failed, with no
      // error of its own.
      return false;
  }
}

bool KVR_ZelDaliMaster1A::sendFixedPacket() {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!pCheckTransaction(call)) return false;
  uint8_t packet[4] = {0x99, 0xFF, 0x00, 0x00};
  return pBulk(OutEndpoint, packet, sizeof packet, sizeof packet);
}

bool KVR_ZelDaliMaster1A::readReplyPacket() {
  KVR_Device::CallGuard call(*this);
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (!pCheckTransaction(call)) return false;
  uint8_t reply[ReplySize] = {};
  return pBulk(InEndpoint, reply, sizeof reply, 0);
}
