#include "sim/models/brane5/SimFamilyBrane5A.h"

#include <new>

#include "kavrone/zel/usb/KVR_ZelUsbBus.h"

namespace {

SimFamilyUsbTransport::Constants brane5AConstants() {
  SimFamilyUsbTransport::Constants constants;
  constants.productId = SimBrane5AUsb::ProductId;
  constants.typeId = SimBrane5AUsb::TypeId;
  return constants;
}

}  // namespace

SimBrane5AUsb::SimBrane5AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("SimBrane5AUsb"),
      KVR_CsaForCsaDevices(this),
      KVR_ZelRtc(this),
      SimFamilyUsbTransport(brane5AConstants(), transfer, bus),
      KVR_UsbCsaDevice(this),
      KVR_UsbRtc(this) {}

SimBrane5AUsb::~SimBrane5AUsb() = default;

KVR_Device* simBrane5AFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new (std::nothrow) SimBrane5AUsb(transfer, bus);
}

SimBrane5ARegistered::SimBrane5ARegistered() {
  KVR_ZelUsbBus::registerUsbModel(SimBrane5AUsb::ProductId, &simBrane5AFactory);
}

SimBrane5ARegistered::~SimBrane5ARegistered() {
  KVR_ZelUsbBus::unregisterUsbModel(SimBrane5AUsb::ProductId, &simBrane5AFactory);
}
