#include "kavrone/zel/models/kelto5/KVR_Kelto5D.h"

#include "kavrone/zel/usb/KVR_ZelUsbBus.h"

namespace {

KVR_Device* makeKelto5D(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new KVR_Kelto5D(transfer, bus);
}

const bool Registered = (KVR_ZelUsbBus::registerUsbModel(KVR_Kelto5D::ProductId, &makeKelto5D), true);

}  // namespace

KVR_Kelto5D::KVR_Kelto5D(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto5D"), KVR_Kelto5(transfer, bus) {
  (void)Registered;
}
