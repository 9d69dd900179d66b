#include "kavrone/core/KVR_BusConfiguration.h"

#include <array>
#include <cstdint>

KVR_BusConfiguration::KVR_BusConfiguration() : KVR_Object("KVR_BusConfiguration") {}

KVR_BusConfiguration::~KVR_BusConfiguration() = default;

namespace {

// The 256 CRC-16/CCITT remainders of each byte value, polynomial 0x1021.
constexpr std::array<uint16_t, 256> makeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned crc = value << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    table[value] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = makeCrc16Table();

}  // namespace

unsigned KVR_Crc16Ccitt_update(unsigned char byte, unsigned crc) {
  // The index keeps to the table even when the caller passes more than 16 bits.
  return (crc << 8) ^ kCrc16Table[((crc >> 8) ^ byte) & 0xFF];
}
