/*
 * Puts a Brane1A family object on the simulated USB bus. While a SimBrane1Registered lives, the
 * bus has a factory for the product id, and the object it makes sends its traffic through
 * SimFamilyUsbTransport. Interface queries go to that transport, except the clock, which the
 * object answers itself.
 */
#include "sim/models/brane1/SimFamilyBrane1.h"

#include "kavrone/zel/usb/KVR_ZelUsbBus.h"

namespace {

SimFamilyUsbTransport::Constants brane1AConstants() {
  SimFamilyUsbTransport::Constants constants;
  constants.productId = SimBrane1AUsb::ProductId;
  return constants;
}

KVR_Device* simBrane1AFactory(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus) {
  return new SimBrane1AUsb(transfer, bus);
}

}  // namespace

SimBrane1AUsb::SimBrane1AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("SimBrane1AUsb"), SimFamilyUsbTransport(brane1AConstants(), transfer, bus) {}

SimBrane1AUsb::~SimBrane1AUsb() {
  clearSettingItems();
}

bool SimBrane1AUsb::isInterfaceSupported(KVR_InterfaceType type) const {
  return type == KVR_InterfaceType_Rtc || SimFamilyUsbTransport::isInterfaceSupported(type);
}

// The clock is a member, so the pointer is good only as long as this object. This test and the one
// in isInterfaceSupported have to name the same type.
KVR_Interface* SimBrane1AUsb::getInterface(KVR_InterfaceType type) {
  if (type == KVR_InterfaceType_Rtc) return &clock;
  return SimFamilyUsbTransport::getInterface(type);
}

SimBrane1Registered::SimBrane1Registered() {
  KVR_ZelUsbBus::registerUsbModel(SimBrane1AUsb::ProductId, &simBrane1AFactory);
}

SimBrane1Registered::~SimBrane1Registered() {
  KVR_ZelUsbBus::unregisterUsbModel(SimBrane1AUsb::ProductId, &simBrane1AFactory);
}
