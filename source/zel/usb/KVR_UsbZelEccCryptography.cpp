#include "zel/usb/KVR_UsbZelEccCryptography.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr uint8_t RequestEcc = 0x21;
constexpr uint16_t IndexPublicKey = 0;
constexpr uint16_t IndexState = 1;
constexpr uint32_t PublicKeyBlockSize = 64;
constexpr uint32_t RequestTimeoutMs = 1000;

}  // namespace

KVR_UsbZelEccCryptography::KVR_UsbZelEccCryptography(KVR_ZelUsbDevice* device)
    : KVR_Object("KVR_UsbZelEccCryptography"), m_device(device) {}

KVR_UsbZelEccCryptography::~KVR_UsbZelEccCryptography() = default;

bool KVR_UsbZelEccCryptography::exchangePublicKeys(const unsigned char* hostPublicKey, unsigned char* devicePublicKey) {
  if (!m_device || !hostPublicKey || !devicePublicKey) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  // The device's key comes first: a device that cannot give one gets none.
  if (!m_device->vendorRequestChunked(RequestEcc, IndexPublicKey, PublicKeyBlockSize, devicePublicKey)) return false;
  if (!m_device->vendorRequestOut(RequestEcc, IndexPublicKey, PublicKeyBlockSize, hostPublicKey, RequestTimeoutMs)) {
    return false;
  }
  return m_device->waitWhileBusy();
}

int KVR_UsbZelEccCryptography::getDeviceCryptoState() {
  if (!m_device) {
    KVR_SET_ERROR(KVR_Error_InvalidArgument, "");
    return -1;
  }
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->isCommunicationOpen()) {
    logErrorLine(
        "[KVR_UsbZelEccCryptography::getDeviceCryptoState]Try to check Crypto State and CheckAll retrun False");
    KVR_SET_ERROR(KVR_Error_DeviceNotOpened, "");
    return -1;
  }
  KVR_UsbTransfert* transfer = m_device->getUsbTransfert();
  if (!transfer) {
    KVR_SET_ERROR(KVR_Error_InternalError, "");
    return -1;
  }
  uint8_t state = 0;
  uint32_t count = 0;
  bool read = transfer->readVendorRequest(RequestEcc, 0, IndexState, &state, 1, &count, RequestTimeoutMs);
  // An empty answer would leave no state to return.
  if (read && count != 1) read = KVR_FAIL(KVR_Error_InternalUsbError, "");
  if (!read) {
    logErrorLine("[KVR_UsbZelEccCryptography::getDeviceCryptoState]Try to check Crypto State and readCEP retrun False");
    return -1;
  }
  return state;
}

bool KVR_UsbZelEccCryptography::askDeviceState3toState4() {
  if (!m_device) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  // No device mutex here: the pipe is retained while it is used.
  KVR_UsbTransfert* transfer = m_device->isCommunicationOpen() ? m_device->pTakeUsbTransfert() : nullptr;
  if (transfer) {
    uint8_t confirm = 0;
    transfer->writeControlTransfert(RequestEcc, 0, IndexState, &confirm, 1, nullptr, RequestTimeoutMs);
    transfer->releaseReference();
  } else {
    logErrorLine(
        "[KVR_UsbZelEccCryptography::askDeviceState3toState4()] askDeviceState3toState4 isCommunicationOpen return "
        "False");
  }
  return m_device->waitWhileBusy();
}
