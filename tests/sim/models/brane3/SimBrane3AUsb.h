#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/usb/SimUsbDevice.h"
#include "sim/usb/capabilities/SimDhPeer.h"
#include "sim/usb/capabilities/SimEccCapability.h"

// A simulated Brane3A on USB (0x481), its firmware version the descriptor's
// release number: the 236-byte settings block (request 0x02) with the
// serial number and the name "Brane3" (every byte from 128 on non-zero, so
// a short read shows in the copy), the device half of the channel cipher
// its firmware speaks (the 1024-bit Diffie-Hellman peer below 0x200, the ECC
// peer from it; its key data registered under the model's holder for the
// object's lifetime), DMX OUT endpoints 0x02 and 0x05 that decipher what
// they receive, the four port-state bytes of request 0x08, the 22-byte IP
// record of 0x53, the MAC of 0x29, the universe modes of 0x30 and the
// dropped-frame reset of 0x20.
class SimBrane3AUsb {
 public:
  static constexpr uint16_t ProductId = 0x481;
  static constexpr uint32_t BlockSize = 236;
  static constexpr uint32_t ShortBlockTailStart = 128;

  SimBrane3AUsb(uint16_t firmwareVersion, uint32_t serialNumber);
  ~SimBrane3AUsb();
  SimBrane3AUsb(const SimBrane3AUsb&) = delete;
  SimBrane3AUsb& operator=(const SimBrane3AUsb&) = delete;

  bool speaksEcc() const { return m_ecc; }
  void setPortState(std::vector<uint8_t> bytes);
  void setIpRecord(std::vector<uint8_t> record);
  // The deciphered frames endpoint 0x02 (universe 0) or 0x05 received.
  std::vector<std::vector<uint8_t>> frames(uint8_t endpoint) const;
  // The block the device holds at first.
  static std::vector<uint8_t> initialBlock(uint32_t serialNumber);

  std::shared_ptr<SimUsbDevice> device;
  SimDhPeer dh{1024};
  SimEccCapability ecc;

 private:
  const bool m_ecc;
  mutable std::mutex m_mutex;
  std::vector<uint8_t> m_ports{0xFF, 0xFF, 0xFF, 0x00};
  std::vector<uint8_t> m_ipRecord = std::vector<uint8_t>(22, 0);
  std::vector<std::vector<uint8_t>> m_frames[2];
};
