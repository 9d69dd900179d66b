#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "sim/usb/SimFirmware.h"
#include "sim/usb/SimUsbDevice.h"
#include "sim/usb/SimUsbLog.h"

// A device in its bootloader: it takes 256-byte blocks at the address
// wValue | wIndex << 16 into its flash with request 0x10 (update) and 0x16
// (production or overwrite), erases its firmware with 0x27, and leaves the
// bootloader with 0x01 (answered by the base). A block of another length
// stalls with 28 as the device's error. With blockLimit set, blocks at or
// above that address stall with 23 (the flash ends there). destroyRefusal
// makes 0x27 stall with that code as the device's error.
//
// The cipher form (keyBlockLength not 0) also takes the key block with
// 0x22: one of another length stalls with 28, and blocks sent before a key
// block stall with 12. It tells its serial with 0x24 (4 bytes) and answers
// the 0x26 polls from busyScript (one entry a poll: a state byte, or none
// for an answer of no byte), then idleState.
class SimBootloader : public SimFirmware {
 public:
  explicit SimBootloader(uint32_t keyBlockLength = 0);

  // The bytes flashed from address 0 up to size (unwritten bytes read 0xFF).
  std::vector<uint8_t> flashed(uint32_t size) const;

  // State, under the device's lock (SimUsbDevice::withFirmware).
  std::map<uint32_t, std::vector<uint8_t>> flash;
  std::optional<uint32_t> blockLimit;
  std::optional<KVR_ErrorCode> destroyRefusal;
  bool destroyed = false;
  uint32_t keyBlockLength;
  std::vector<std::vector<uint8_t>> keyBlocks;  // received, in order
  uint32_t serial = 0;
  std::deque<std::optional<uint8_t>> busyScript;
  uint8_t idleState = 0;

 private:
  SimAnswer pTakeBlock(const SimControl& control);
};

// Runs f on the device's bootloader personality (it must be in it) under the
// device's lock.
template <class F>
auto simWithBootloader(SimUsbDevice& device, F f) {
  return device.withFirmware([&](SimFirmware& firmware) { return f(static_cast<SimBootloader&>(firmware)); });
}

// The control requests of that code in the log, in order.
std::vector<SimUsbLogEntry> simRequestsOf(const SimUsbLog& log, uint8_t request);
