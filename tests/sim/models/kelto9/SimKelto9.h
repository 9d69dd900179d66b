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

// What sets the simulated Kelto9 devices apart: product ids, the key size
// of their channel cipher, the key-data holder of their RSA modulus and the
// serial number their settings block declares.
struct SimKelto9Spec {
  uint16_t productId;
  uint16_t bootloaderProductId;
  int keyBits;
  const char* keyHolder;
  uint32_t serial;
};

// The Kelto9 models as their descriptions give them, with a serial number
// of each one's range; the key-data holder is the library's name, which the
// test fills in (null here).
namespace simkelto9 {
// 0x441 / 0x440, the 1024-bit cipher, serial 350100.
extern const SimKelto9Spec Kelto9A;
// 0x511 / 0x510, the 512-bit cipher, serial 350100.
extern const SimKelto9Spec Kelto9B;
// 0x451 / 0x450, the 1024-bit cipher, serial 750100.
extern const SimKelto9Spec Kelto9C;
}  // namespace simkelto9

// A simulated Kelto9 device: the settings block with the serial number
// its description gives (which the descriptor tells in hexadecimal), the firmware date, one DMX universe (bulk 0x02 / 0x82), the
// device half of the Diffie-Hellman cipher (whose numbers it registers as
// the model's key data for its life), the port-state bytes of request 8,
// and a cipher bootloader personality (128-byte key blocks) under the
// bootloader product id that tells the same serial number. The busy flag
// (0x26) is the simulator's own.
class SimKelto9Device {
 public:
  SimKelto9Device(const SimKelto9Spec& spec, uint16_t firmwareVersion, uint64_t firmwareDate);
  ~SimKelto9Device();
  SimKelto9Device(const SimKelto9Device&) = delete;
  SimKelto9Device& operator=(const SimKelto9Device&) = delete;

  // The port-state bytes request 8 answers (two: ports, then functions).
  void setPortState(std::vector<uint8_t> bytes);
  // The frames universe 0 received, deciphered as the device does (empty:
  // received before any agreement).
  std::vector<std::vector<uint8_t>> deciphered();

  const SimKelto9Spec spec;
  // Before the device: its handlers use it.
  SimDhPeer peer;
  std::shared_ptr<SimBootloader> boot;
  std::shared_ptr<SimDmxCapability> dmx;
  std::shared_ptr<SimUsbDevice> sim;

 private:
  std::mutex m_mutex;
  std::vector<uint8_t> m_ports{0xFF, 0xFF};
  std::vector<std::vector<uint8_t>> m_deciphered;
};
