#include "sim/usb/capabilities/SimNetworkRegisters.h"

namespace {

constexpr uint8_t RequestMacAddress = 0x29;
constexpr uint8_t RequestDhcpRelease = 0x47;
constexpr uint8_t RequestNetworkStatus = 0x49;
constexpr uint8_t RequestUpnpState = 0x54;

}  // namespace

std::shared_ptr<SimNetworkRegisters> simAddNetworkRegisters(SimFirmware& firmware) {
  auto registers = std::make_shared<SimNetworkRegisters>();
  firmware.onRequest(RequestMacAddress, true,
                     [registers](const SimControl&) { return SimAnswer::bytes(registers->mac); });
  firmware.onRequest(RequestUpnpState, true,
                     [registers](const SimControl&) { return SimAnswer::bytes(registers->upnpState); });
  firmware.onRequest(RequestDhcpRelease, false, [registers](const SimControl& control) {
    registers->dhcpReleases.push_back(control.data);
    return SimAnswer::ack();
  });
  return registers;
}

void simAddNetworkStatusRegister(SimFirmware& firmware, std::shared_ptr<SimNetworkRegisters> registers) {
  firmware.onRequest(RequestNetworkStatus, true, [registers](const SimControl&) {
    return SimAnswer::bytes(simLittleEndian(registers->networkStatus, 4));
  });
}
