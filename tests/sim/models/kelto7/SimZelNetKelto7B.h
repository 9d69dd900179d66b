#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/models/brane1/SimZelNetBrane1.h"

// The "Kelto_7B" personality (family row 4): the older models' side, with
// every opcode-25 body deciphered from the test key and vector, the one pair
// all Kelto7B devices share (random test values made with OpenSSL; the test
// registers them as the library's key data).
class SimZelNetKelto7B {
 public:
  static constexpr int Row = 4;

  explicit SimZelNetKelto7B(SimZelNetDevice& device);

  static SimZelNetDevice::Identity identity(uint32_t serial = 110000, uint16_t firmware = 124,
                                            uint32_t storageKiB = 64) {
    return SimZelNetFileModel::identity(Row, serial, firmware, storageKiB);
  }

  SimZelNetFiles& files() { return m_side.files(); }
  SimZelNetDmx& dmx() { return m_side.dmx(); }
  const std::vector<uint8_t>& key() const { return m_key; }
  std::vector<uint8_t> initVector() const { return std::vector<uint8_t>(m_iv.begin(), m_iv.end()); }

 private:
  std::vector<uint8_t> m_key = std::vector<uint8_t>(32, 0);
  std::array<uint8_t, 16> m_iv{};
  SimZelNetFileModel m_side;
};
