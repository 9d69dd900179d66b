#include "kavrone/zel/models/kelto5/KVR_Kelto5D.h"

#include "kavrone/zel/common/KVR_UsbModelPattern.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"

namespace {

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Kelto5D>();

}  // namespace

KVR_Kelto5D::KVR_Kelto5D(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto5D"), KVR_UsbModel(transfer, bus) {
  (void)g_registration;
}
