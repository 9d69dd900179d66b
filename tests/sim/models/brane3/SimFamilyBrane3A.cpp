/*
 * Gives the bus a factory for the simulated Brane3A product id while a Registered object lives,
 * and withdraws the same pair after.
 */
#include "sim/models/brane3/SimFamilyBrane3A.h"

#include "kavrone/zel/usb/KVR_ZelUsbBus.h"

namespace {

KVR_Device* brane3AFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimUsbBrane3A(transfer, bus);
}

}  // namespace

SimUsbBrane3A::Registered::Registered() {
  KVR_ZelUsbBus::registerUsbModel(ProductId, &brane3AFactory);
}

SimUsbBrane3A::Registered::~Registered() {
  KVR_ZelUsbBus::unregisterUsbModel(ProductId, &brane3AFactory);
}
