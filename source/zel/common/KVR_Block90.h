#pragma once

#include <array>
#include <cstdint>

// The 90-byte settings block of the Kelto9B and of the one-universe,
// ECC-keyed models (KVR_PomelSettings): the Kelto8 block's first 64 bytes
// (header, daylight-saving dates, DMX timings), then the time zone (64),
// latitude (68), longitude (76), start scene (84, u16) and a word the device
// keeps (86).
namespace kvr_block90 {

constexpr uint32_t Size = 90;
constexpr uint32_t StartSceneOffset = 84;

// Serial number 0xFFFFFFFF, identity words 0, the name given (at most 10
// characters), no password, the Kelto8 block's dates and timings, time zone
// +60 min, latitude 43.6, longitude 3.883, start scene 0xFFFF (the first
// choice), word 86 = 1.
std::array<uint8_t, Size> defaults(const char* name);

}  // namespace kvr_block90
