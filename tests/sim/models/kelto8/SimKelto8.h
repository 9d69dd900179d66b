#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/usb/SimUsbDevice.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/capabilities/SimDhPeer.h"
#include "sim/usb/capabilities/SimDmxCapability.h"
#include "sim/usb/capabilities/SimShowMemory.h"
#include "sim/usb/capabilities/SimUsbClock.h"

// What sets the two Kelto8 models apart on the wire.
struct SimKelto8Spec {
  uint16_t productId = 0;
  uint16_t bootloaderProductId = 0;
  uint32_t serialNumber = 0;
  // A show memory of this many bytes and the device clock; 0: neither.
  uint32_t showMemorySize = 0;
};

namespace simkelto8 {
// 0x421 / 0x420, serial 250100, 128 KiB of show memory and the clock.
extern const SimKelto8Spec Kelto8A;
// 0x431 / 0x430, serial 150100, neither.
extern const SimKelto8Spec Kelto8C;
}  // namespace simkelto8

// A simulated Kelto8A or Kelto8C: the 96-byte settings block (the serial
// number, name "SIM8", start scene 0 and invert flag 0), the device half of
// the 1024-bit key agreement (its key data registered under "KVR_Kelto8"
// for the object's lifetime), the two DMX universes on 0x02/0x82 and
// 0x05/0x85, the two port-state bytes of request 8, and on the Kelto8A the show memory (request 0x15) and the clock
// (request 0x07). Its bootloader personality takes 128-byte key blocks
// under the model's bootloader product id. Not plugged in.
class SimKelto8 {
 public:
  // The bytes of the settings block (the first of the 256-byte area).
  static constexpr uint32_t BlockSize = 96;

  SimKelto8(const SimKelto8Spec& spec, uint16_t firmwareVersion, uint64_t firmwareDate = 0);
  ~SimKelto8();
  SimKelto8(const SimKelto8&) = delete;
  SimKelto8& operator=(const SimKelto8&) = delete;

  // The first 96 bytes of the device's settings block.
  std::vector<uint8_t> settingsBlock();
  // The u32 at offset of the device's settings block.
  uint32_t settingsWord(uint32_t offset);
  // The port-state bytes request 8 answers (ports, then functions).
  void setPortState(std::vector<uint8_t> bytes);

  const SimKelto8Spec spec;
  SimDhPeer peer{1024};
  SimUsbClock clock;
  std::shared_ptr<SimBootloader> bootloader = std::make_shared<SimBootloader>(128);
  std::shared_ptr<SimUsbDevice> device;
  std::shared_ptr<SimDmxCapability> dmx;
  std::shared_ptr<SimShowMemory> shows;

 private:
  std::mutex m_mutex;
  std::vector<uint8_t> m_ports{0xFF, 0xFF};
};
