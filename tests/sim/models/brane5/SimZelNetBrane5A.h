#pragma once

#include <cstdint>
#include <vector>

#include "sim/models/kelto10/SimZelNetKelto10A.h"

// The Brane5A: family row 6 "Brane_5A", a 208-byte block, and the status
// message its remote control sends (opcode 35).
class SimZelNetBrane5A final : public SimZelNetWifiModel {
 public:
  explicit SimZelNetBrane5A(uint8_t host, uint16_t firmware = 21, uint32_t serial = 600100)
      : SimZelNetWifiModel(host, optionsOf(firmware, serial)) {
    device.setExtension(this);
  }
  ~SimZelNetBrane5A() override { device.setExtension(nullptr); }
  SimZelNetBrane5A(const SimZelNetBrane5A&) = delete;
  SimZelNetBrane5A& operator=(const SimZelNetBrane5A&) = delete;

  static Options optionsOf(uint16_t firmware, uint32_t serial) {
    Options options;
    options.row = 6;
    options.firmware = firmware;
    options.serial = serial;
    options.blockSize = 208;
    return options;
  }

  // A status message: family word, 35, the format, then (format 1) the
  // version's high byte, the authenticated flag, the scene LED bits and the
  // 24-bit colour.
  std::vector<uint8_t> statusMessage(uint8_t format, uint8_t versionHigh, uint8_t authenticated, uint8_t leds,
                                     uint32_t color) const;
};
