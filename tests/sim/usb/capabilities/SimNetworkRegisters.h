#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/usb/SimFirmware.h"

// The network side of a simulated device of the maker as its USB firmware
// shows it: the MAC address (request 0x29 IN, 6 bytes), the release of the
// DHCP lease (0x47 OUT, the payloads kept in order), the UPnP state (0x54 IN,
// 20 bytes) and the network status (0x49 IN, 4 bytes little-endian).
//
// The network status has an installer of its own, so that a personality
// which answers 0x49 itself (a Wi-Fi module) can take that request while
// keeping the other registers. A test makes a request unknown to the
// firmware with SimFirmware::removeRequest.
//
// The handlers hold the registers; tests read and change them under
// SimUsbDevice::withFirmware.
struct SimNetworkRegisters {
  std::vector<uint8_t> mac = {0x00, 0x50, 0xC2, 0x11, 0x22, 0x33};
  std::vector<uint8_t> upnpState = std::vector<uint8_t>(20, 0);
  uint32_t networkStatus = 0;
  std::vector<std::vector<uint8_t>> dhcpReleases;
};

// Adds the 0x29, 0x47 and 0x54 handlers and gives their registers.
std::shared_ptr<SimNetworkRegisters> simAddNetworkRegisters(SimFirmware& firmware);
// Adds the 0x49 handler, answering registers->networkStatus.
void simAddNetworkStatusRegister(SimFirmware& firmware, std::shared_ptr<SimNetworkRegisters> registers);
