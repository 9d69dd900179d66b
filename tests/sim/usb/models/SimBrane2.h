#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/usb/SimUsbDevice.h"
#include "sim/usb/capabilities/SimDmxCapability.h"

// A simulated Brane2A: its 432-byte settings block with the serial number
// the descriptor declares, the DMX sink of universe 0, and, once it has
// taken a whole new settings block, a re-enumeration under the same serial
// number (SimUsbDevice::setReenumeration with never set: it does not come
// back).
struct SimBrane2A {
  static constexpr uint32_t BlockSize = 432;

  // serial: the device's serial number (the descriptor carries it as
  // "0000" and eight hexadecimal digits).
  SimBrane2A(uint32_t serial, uint16_t release);

  // The block the device holds now.
  std::vector<uint8_t> block();
  // Whole blocks written, in order.
  std::vector<std::vector<uint8_t>> writtenBlocks();

  std::shared_ptr<SimUsbDevice> device;
  std::shared_ptr<SimDmxCapability> dmx;

 private:
  std::shared_ptr<std::vector<std::vector<uint8_t>>> m_written;
};

// "0000" and the serial number as eight upper-case hexadecimal digits.
std::string simBrane2SerialText(uint32_t serial);
