#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/usb/SimUsbDevice.h"
#include "sim/usb/capabilities/SimDmxCapability.h"

// The Brane2 models as their descriptions give them: the product id, the
// settings block's size and the key size of the channel cipher (0: frames
// in the clear).
struct SimBrane2Model {
  uint16_t productId;
  uint32_t blockSize;
  int keyBits;
};
namespace simbrane2 {
constexpr SimBrane2Model Brane2A{0x461, 432, 0};
constexpr SimBrane2Model Brane2B{0x501, 808, 512};
constexpr SimBrane2Model Brane2C{0x521, 422, 512};
}  // namespace simbrane2

// A simulated Brane2 device: its settings block (432 bytes on the Brane2A
// 0x461, 808 on the Brane2B 0x501) with the serial number the descriptor
// declares, the DMX sink of universe 0, and, once it has taken a whole new
// settings block, a re-enumeration under the same serial number
// (SimUsbDevice::setReenumeration with never set: it does not come back).
//
// With busyPolls set (the Brane2B) the device reads busy (request 0x26) for
// that many polls after taking a block and restarts once it reads idle;
// without, it restarts at once. The Brane2B's cipher peer is the test's
// (SimDhPeer::install).
struct SimBrane2 {
  // serial: the device's serial number (the descriptor carries it as
  // "0000" and eight hexadecimal digits).
  SimBrane2(uint16_t productId, uint32_t blockSize, uint32_t serial, uint16_t release, uint32_t busyPolls = 0);

  // The block the device holds now.
  std::vector<uint8_t> block();
  // Whole blocks written, in order.
  std::vector<std::vector<uint8_t>> writtenBlocks();
  // A device that reads busy on every poll.
  void setAlwaysBusy(bool on);

  const uint32_t blockSize;
  std::shared_ptr<SimUsbDevice> device;
  std::shared_ptr<SimDmxCapability> dmx;

 private:
  // Under the device's lock.
  struct State {
    std::vector<std::vector<uint8_t>> written;
    uint32_t busyPolls = 0;
    uint32_t busyLeft = 0;
    bool restartPending = false;
    bool alwaysBusy = false;
  };
  std::shared_ptr<State> m_state;
};

// "0000" and the serial number as eight upper-case hexadecimal digits.
std::string simBrane2SerialText(uint32_t serial);
