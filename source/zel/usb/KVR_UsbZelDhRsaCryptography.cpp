#include "kavrone/zel/usb/KVR_UsbZelDhRsaCryptography.h"

#include <string>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr uint8_t RequestDh = 0x21;
constexpr uint16_t IndexValue = 0;
constexpr uint16_t IndexState = 1;
constexpr uint32_t RequestTimeoutMs = 1000;
// The USB error handler then takes the thread's last error.
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;

std::string logPrefix(int keySize) {
  return "[KVR_UsbZelDhRsaCryptography<" + std::to_string(keySize) + ">::";
}

}  // namespace

template <int KEY_SIZE>
KVR_UsbZelDhRsaCryptography<KEY_SIZE>::KVR_UsbZelDhRsaCryptography(KVR_ZelUsbDevice* owner)
    : KVR_Object("KVR_UsbZelDhRsaCryptography"), m_owner(owner) {}

template <int KEY_SIZE>
KVR_UsbZelDhRsaCryptography<KEY_SIZE>::~KVR_UsbZelDhRsaCryptography() = default;

template <int KEY_SIZE>
bool KVR_UsbZelDhRsaCryptography<KEY_SIZE>::exchangePublicValues(const unsigned char* hostValue,
                                                                 unsigned char* deviceValue) {
  constexpr uint32_t N = KVR_ZelDhRsaCryptography<KEY_SIZE>::KeyBytes;
  if (!m_owner || !hostValue || !deviceValue) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  // A closed device makes no request and records nothing: say why.
  if (!m_owner->isCommunicationOpen()) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  // The device's value comes first.
  if (!m_owner->vendorRequestChunked(RequestDh, IndexValue, N, deviceValue)) return false;
  if (!m_owner->vendorRequestOut(RequestDh, IndexValue, N, hostValue, RequestTimeoutMs)) return false;
  return m_owner->waitWhileBusy();
}

template <int KEY_SIZE>
int32_t KVR_UsbZelDhRsaCryptography<KEY_SIZE>::getDeviceCryptoState() {
  if (!m_owner) {
    KVR_SET_ERROR(KVR_Error_InvalidArgument, "");
    return -1;
  }
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->isCommunicationOpen()) {
    this->logErrorLine(logPrefix(KEY_SIZE) +
                       "getDeviceCryptoState]Try to check Crypto State and CheckAll retrun False");
    KVR_SET_ERROR(KVR_Error_DeviceNotOpened, "");
    return -1;
  }
  KVR_UsbTransfert* transfer = m_owner->getUsbTransfert();
  if (!transfer) {
    KVR_SET_ERROR(KVR_Error_InternalError, "");
    return -1;
  }
  uint8_t state = 0;
  uint32_t count = 0;
  bool read = transfer->readVendorRequest(RequestDh, 0, IndexState, &state, 1, &count, RequestTimeoutMs);
  // An empty answer leaves no state to return.
  if (read && count != 1) read = KVR_FAIL(KVR_Error_InternalUsbError, "");
  if (!read) {
    this->logErrorLine(logPrefix(KEY_SIZE) + "getDeviceCryptoState]Try to check Crypto State and readCEP retrun False");
    return -1;
  }
  return state;
}

template <int KEY_SIZE>
void KVR_UsbZelDhRsaCryptography<KEY_SIZE>::askDeviceState3toState4() {
  if (!m_owner) return;
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_owner));
  if (!m_owner->isCommunicationOpen() || !m_owner->getUsbTransfert()) {
    this->logErrorLine(logPrefix(KEY_SIZE) +
                       "askDeviceState3toState4()] askDeviceState3toState4 and CheckAll retrun False");
    return;
  }
  const uint8_t zero = 0;
  if (!m_owner->vendorRequestOut(RequestDh, IndexState, 1, &zero, RequestTimeoutMs)) {
    if (KVR_Object::getLastError() != KVR_Error_InternalUsbError) {
      m_owner->pHandleUsbError(LastErrorOfThread, false);
    }
    return;
  }
  m_owner->waitWhileBusy();
}

template class KVR_UsbZelDhRsaCryptography<512>;
template class KVR_UsbZelDhRsaCryptography<1024>;
