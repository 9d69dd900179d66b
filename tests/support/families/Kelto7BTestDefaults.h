#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7B.h"

// The default block the Kelto7B test variants restore: the model's factory
// settings (name "Kelto_7B", 25 March and 30 October, UTC-5 at New York,
// the standard line timings, Ethernet with DHCP at 192.168.1.20).
inline std::array<uint8_t, KVR_Kelto7B::BlockSize> kelto7BTestDefaults() {
  using block = KVR_FamilyBlock;
  std::array<uint8_t, KVR_Kelto7B::BlockSize> bytes{};
  uint8_t* data = bytes.data();
  std::memcpy(data + KVR_ZelDevice::NameOffset, "Kelto_7B", 8);
  const uint8_t dates[4] = {25, 3, 30, 10};
  std::memcpy(data + 40, dates, sizeof(dates));
  block::putU32(data, KVR_Kelto7B::Clock.timeZone, static_cast<uint32_t>(-300));
  block::putDouble(data, KVR_Kelto7B::Clock.latitude, 40.75);
  block::putDouble(data, KVR_Kelto7B::Clock.longitude, -73.95);
  for (uint32_t universe = 0; universe < KVR_Kelto7B::UniverseCount; ++universe) {
    const uint32_t at = KVR_Kelto7B::TimingsOffset + 8 * universe;
    block::putU16(data, at, 1);
    block::putU16(data, at + 2, 4224);
    block::putU16(data, at + 4, 384);
  }
  const uint8_t network[14] = {1, 1, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
  std::memcpy(data + KVR_Kelto7B::EthernetOffset, network, sizeof(network));
  return bytes;
}
