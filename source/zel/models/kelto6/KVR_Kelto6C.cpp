#include "kavrone/zel/models/kelto6/KVR_Kelto6C.h"

#include <new>

#include "kavrone/zel/common/KVR_UsbModelPattern.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"
#include "runtime/KVR_Fail.h"

namespace {

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Kelto6C>();

}  // namespace

KVR_Kelto6C::KVR_Kelto6C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto6C"), KVR_UsbModel(transfer, bus) {
  (void)g_registration;
}

KVR_DmxUniverse* KVR_Kelto6C::pCreateDmxUniverse(unsigned int index) {
  if (index != 0) {
    KVR_SET_ERROR(KVR_Error_UsageError, "The device has universe 0 only");
    return nullptr;
  }
  auto* universe = new (std::nothrow) KVR_Kelto6CDmxUniverse(this);
  if (!universe) KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
  return universe;
}

KVR_Kelto6C::KVR_Kelto6CDmxUniverse::KVR_Kelto6CDmxUniverse(KVR_Kelto6C* owner)
    : KVR_Object("KVR_Kelto6C::KVR_Kelto6CDmxUniverse"),
      KVR_Kelto6DmxUniverse(owner, KVR_DmxUniverseConfiguration(512, false, true, false), 512) {}
