#include "zel/usb/KVR_UsbFacetRequest.h"

#include <string>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

// The error handler's "take the calling thread's last error".
constexpr uint32_t LastErrorOfThread = 0xFFFFFFFF;

}  // namespace

bool kvrReadFacetRequest(KVR_ZelUsbDevice* device, uint8_t request, uint8_t* data, uint32_t length,
                         KVR_StallMeaning stall) {
  if (!device) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(device));
  if (!device->pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer = device->getUsbTransfert();
  uint32_t count = 0;
  bool read = transfer->readVendorRequest(request, 0, 0, data, length, &count, KVR_ZelUsbConstantes::ShortTimeoutMs);
  if (read && count != length) {
    read = KVR_FAIL(KVR_Error_InternalUsbError,
                    "The device answered " + std::to_string(count) + " bytes instead of " + std::to_string(length));
  }
  if (read) return true;
  if (stall == KVR_StallMeaning::NotSupported && KVR_Object::getLastError() == KVR_Error_InternalUsbPipeError) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  device->pHandleUsbError(LastErrorOfThread, false);
  return false;
}
