#include "KVR_LibUsbSyncTransfert.h"

#include <string>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"

KVR_LibUsbSyncTransfert::KVR_LibUsbSyncTransfert(KVR_UsbBackend& backend, const KVR_UsbDeviceInfo& device)
    : KVR_Object("KVR_LibUsbSyncTransfert"), KVR_LibUsbTransfert(backend, nullptr, device) {}

bool KVR_LibUsbSyncTransfert::open() {
  // No completion ever needs the lock here, so the whole sequence holds it.
  KVR_MutexLocker locker(*this);
  if (openHandle()) return true;
  if (!KVR_LibUsbTransfert::open()) return false;
  const int reset = backend().resetDevice(openHandle());
  // Not found: the device came back at a new address; opening this pipe
  // again then fails and the next enumeration lists the new device.
  if (reset != KVR_UsbResult_Success && reset != KVR_UsbResult_NotFound) {
    logErrorLine("[KVR_LibUsbSyncTransfert::open] the reset failed, the device is opened again anyway: " + getPath());
  }
  KVR_LibUsbTransfert::close();
  return KVR_LibUsbTransfert::open();
}

bool KVR_LibUsbSyncTransfert::controlTransfer(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint32_t,
                                              uint32_t* transferred, uint32_t) {
  if (transferred) *transferred = 0;
  return KVR_FAIL(KVR_Error_NotSupported,
                  "[KVR_LibUsbSyncTransfert::controlTransfer] no raw control requests on this bus");
}

bool KVR_LibUsbSyncTransfert::startAsynchronousTransfer(uint8_t, uint8_t*, uint32_t, uint32_t) {
  return KVR_FAIL(KVR_Error_UsageError,
                  "[KVR_LibUsbSyncTransfert::startAsynchronousTransfer] no asynchronous transfers on this bus");
}

bool KVR_LibUsbSyncTransfert::abortTransfer(uint8_t) {
  return KVR_FAIL(KVR_Error_UsageError,
                  "[KVR_LibUsbSyncTransfert::abortTransfer] no asynchronous transfers on this bus");
}
