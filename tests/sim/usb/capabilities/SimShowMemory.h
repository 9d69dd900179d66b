#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/usb/SimFirmware.h"

// The show memory of a simulated device that keeps a computed show as one
// image read and written by byte address: request 0x15 IN answers wLength
// bytes from the address, 0x15 OUT stores the bytes sent there (the address's
// bits 0-15 in wValue, bits 16-31 in wIndex), and request 0x20 IN with
// wIndex 4 answers the size the device reports (u32 LE). An access that
// reaches beyond the memory stalls, with 23 as the device's last error;
// another wIndex of 0x20 stalls as an unknown request. The switch between
// host-driven and stand-alone play is the base's request 0x06
// (SimFirmware::dmxIoMode).
//
// A personality with other 0x20 registers installs its own 0x20 IN handler
// after this one and answers wIndex 4 with sizeAnswer().
//
// The handlers run under the device's lock: tests read and change the memory
// through SimUsbDevice::withFirmware.
class SimShowMemory {
 public:
  // Adds the handlers to firmware; the memory, of size bytes, starts erased
  // (0xFF) and reports its own size.
  static std::shared_ptr<SimShowMemory> install(SimFirmware& firmware, uint32_t size);

  SimAnswer sizeAnswer() const { return SimAnswer::bytes(simLittleEndian(reportedSize, 4)); }

  std::vector<uint8_t> bytes;
  // What request 0x20 wIndex 4 answers; a test may make it differ from the
  // memory the device really has.
  uint32_t reportedSize = 0;
  // 0x15 OUT requests taken.
  uint32_t writes = 0;

 private:
  SimAnswer read(const SimControl& control, SimFirmware& firmware) const;
  SimAnswer write(const SimControl& control, SimFirmware& firmware);
};
