#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/usb/SimFirmware.h"
#include "sim/usb/capabilities/SimDmxCapability.h"

// The DMX side of a simulated first-generation device: the second
// generation's capability (requests 0x11, 0x12, the IN sources) with a frame
// sink on each universe's OUT endpoint that deciphers every 64-byte packet
// of a frame on its own, as the device does.
class SimTesminCapability {
 public:
  // Deciphers one packet in place.
  using Decipher = void (*)(uint8_t* packet, uint32_t length);

  static std::shared_ptr<SimTesminCapability> install(SimFirmware& firmware, unsigned int universes, Decipher decipher);

  // The frames written on the universe's OUT endpoint, deciphered packet by
  // packet, and as they came on the wire.
  std::vector<std::vector<uint8_t>> frames(unsigned int universe) const;
  std::vector<std::vector<uint8_t>> wireFrames(unsigned int universe) const;
  SimDmxCapability& dmx() { return *m_dmx; }

 private:
  SimTesminCapability(std::shared_ptr<SimDmxCapability> dmx, Decipher decipher)
      : m_dmx(std::move(dmx)), m_decipher(decipher) {}

  const std::shared_ptr<SimDmxCapability> m_dmx;
  const Decipher m_decipher;
};
