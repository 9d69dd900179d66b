#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/usb/SimFirmware.h"
#include "sim/usb/SimUsbDevice.h"

// One frame a legacy device took on a bulk OUT endpoint, with the library
// clock's time when it arrived.
struct SimLegacyFrame {
  uint8_t endpoint = 0;
  uint64_t atMs = 0;
  std::vector<uint8_t> bytes;
};

// The personality of the legacy USB generations (Kelto5 and Kelto6):
// - frame sinks on bulk OUT 0x02 and 0x06 that keep every frame with its
//   time (the Kelto6A's show packets arrive on 0x02 too, see flash below);
// - IN sources on 0x82 and 0x86: the frame on the line is answered to every
//   read (an empty frame gives zero-length reads); a line without a frame
//   stalls. A silent line (reads that time out) is a time-out fault on the
//   endpoint (simSilenceLine);
// - 128 KB of memory behind request 0x24 (wValue = byte address / 2, wIndex
//   1), optionally a 64 KB memory seen twice (mirrored);
// - request 0x23: the parameter-area address as two big-endian bytes, or,
//   with the Kelto6 layout, the show flash;
// - requests 0x17 and 0x19: the two port bytes; 0x22: the device DMX mode;
// - request 0x3F: the 64-byte information block; 0xFF: flash erase, after
//   which the packets on 0x02 fill the flash from its start.
class SimLegacyFirmware : public SimFirmware {
 public:
  static constexpr uint32_t MemorySize = 0x20000;
  static constexpr uint32_t FlashSize = 3072;

  explicit SimLegacyFirmware(bool kelto6 = false);

  // The byte at a memory address as the device sees it.
  uint32_t memoryAddress(uint32_t address) const { return (mirrored ? address & 0xFFFF : address) % MemorySize; }
  void writeMemory(uint32_t address, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) const;

  // State, under SimUsbDevice::withFirmware.
  bool kelto6;
  std::vector<uint8_t> memory = std::vector<uint8_t>(MemorySize, 0);
  bool mirrored = false;
  uint16_t parameterArea = 0;
  uint8_t ports[2] = {0, 0};
  int32_t deviceIoMode = -1;
  std::vector<uint8_t> infoBlock = std::vector<uint8_t>(64, 0);
  std::vector<uint8_t> flash = std::vector<uint8_t>(FlashSize, 0);
  // The frames taken, also readable without the device's lock (the umockdev
  // bridge answers on a thread of its own).
  std::vector<SimLegacyFrame> sentFrames() const;
  std::map<uint8_t, std::vector<uint8_t>> lines;
  // Erase requests seen, and the flash offset the next packet fills.
  uint32_t erases = 0;
  std::optional<uint32_t> flashOffset;

 private:
  mutable std::mutex m_framesLock;
  std::vector<SimLegacyFrame> m_frames;  // guarded by m_framesLock
};

// The legacy models as their descriptions give them: the product id and
// whether the device has the Kelto6 layout.
struct SimLegacyModel {
  uint16_t productId;
  bool kelto6;
};
namespace simlegacy {
constexpr SimLegacyModel Kelto5A{0x101, false};
constexpr SimLegacyModel Kelto5C{0x201, false};
constexpr SimLegacyModel Kelto5D{0x303, false};
constexpr SimLegacyModel Kelto6A{0x302, true};
constexpr SimLegacyModel Kelto6C{0x301, true};
}  // namespace simlegacy

// A legacy device of the model that declares the serial number where its
// generation keeps it: a Kelto5 in its parameter area (at 0x0190, in a
// mirrored 64 KB memory), a Kelto6 in its information block. Its release
// is the firmware in decimal digits (136 for version 0x136); the
// descriptor tells the serial number in hexadecimal.
std::shared_ptr<SimUsbDevice> simLegacyDevice(const SimLegacyModel& model, uint16_t release, uint32_t serial);

// Reads on the endpoint time out from now on.
void simSilenceLine(SimUsbDevice& device, uint8_t endpoint);

// Runs f on the device's legacy personality under the device's lock.
template <class F>
auto withLegacy(SimUsbDevice& device, F f) {
  return device.withFirmware([&](SimFirmware& firmware) { return f(static_cast<SimLegacyFirmware&>(firmware)); });
}
