#include "kavrone/zel/models/kelto5/KVR_Kelto5C.h"

#include "kavrone/zel/common/KVR_UsbModelPattern.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "runtime/KVR_Fail.h"

namespace {

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Kelto5C>();

}  // namespace

KVR_Kelto5C::KVR_Kelto5C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto5C"), KVR_UsbModel(transfer, bus) {
  (void)g_registration;
}

bool KVR_Kelto5C::getFunctionState(unsigned int, bool&) {
  return KVR_FAIL(KVR_Error_NotSupported, "The Kelto5C names no port functions");
}
