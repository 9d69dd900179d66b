#pragma once

#include <cstdint>
#include <memory>

#include "sim/models/kelto9/SimKelto9M.h"
#include "sim/usb/capabilities/SimBootloader.h"

// A simulated Pomel1A: the ECC-keyed device of the 90-byte models under
// product id 0x541 with two port-state bytes, its static key registered as
// the key data of "KVR_Pomel1A", its release the firmware version it runs.
class SimPomel1ARig : public SimKelto9EccRig {
 public:
  static constexpr uint16_t ProductId = 0x541;
  static constexpr uint16_t BootloaderProductId = 0x540;
  static constexpr uint32_t Serial = 0x12A45;

  explicit SimPomel1ARig(uint16_t release);

  // Gives the device its bootloader (a 33-byte key block before the image)
  // and the release it comes back with from it; returns the bootloader.
  std::shared_ptr<SimBootloader> withBootloader(uint16_t releaseAfter);
};
