#include "sim/usb/capabilities/SimTesminCapability.h"

namespace {
constexpr uint32_t PacketSize = 64;
}  // namespace

std::shared_ptr<SimTesminCapability> SimTesminCapability::install(SimFirmware& firmware, unsigned int universes,
                                                                  Decipher decipher) {
  SimDmxCapability::Options options;
  options.universes = universes;
  options.knowsUniverseMode = false;
  options.keepsDroppedCount = false;
  return std::shared_ptr<SimTesminCapability>(
      new SimTesminCapability(SimDmxCapability::install(firmware, options), decipher));
}

std::vector<std::vector<uint8_t>> SimTesminCapability::wireFrames(unsigned int universe) const {
  return m_dmx->frames(universe);
}

std::vector<std::vector<uint8_t>> SimTesminCapability::frames(unsigned int universe) const {
  std::vector<std::vector<uint8_t>> frames = m_dmx->frames(universe);
  for (std::vector<uint8_t>& frame : frames) {
    for (size_t at = 0; at + PacketSize <= frame.size(); at += PacketSize) m_decipher(frame.data() + at, PacketSize);
  }
  return frames;
}
