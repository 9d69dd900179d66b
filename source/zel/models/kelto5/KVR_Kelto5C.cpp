#include "kavrone/zel/models/kelto5/KVR_Kelto5C.h"

#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "runtime/KVR_Fail.h"

namespace {

KVR_Device* makeKelto5C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new KVR_Kelto5C(transfer, bus);
}

const bool Registered = (KVR_ZelUsbBus::registerUsbModel(KVR_Kelto5C::ProductId, &makeKelto5C), true);

}  // namespace

KVR_Kelto5C::KVR_Kelto5C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto5C"), KVR_Kelto5(transfer, bus) {
  (void)Registered;
}

bool KVR_Kelto5C::getFunctionState(unsigned int, bool&) {
  return KVR_FAIL(KVR_Error_NotSupported, "The Kelto5C names no port functions");
}
