#pragma once

#include <array>
#include <cstdint>

#include "zeldevice/KVR_DefaultPasswords.h"

// The 96-byte settings block that the Kelto8 models, Kelto9A and Kelto9C
// share: its field offsets and the default block.
namespace kvr_kelto8_block {

constexpr uint32_t Size = 96;
constexpr uint32_t NameOffset = 12;
constexpr uint32_t PasswordOffset = 22;
constexpr uint32_t TimingsOffset = 36;
constexpr uint32_t TimingUniverses = 3;
constexpr uint32_t StartSceneOffset = 88;

// Serial number 0xFFFFFFFF, identity words 0, the name and password given
// (at most 10 characters each), daylight saving 31/3 to 27/10, timings 100,
// 18, 2, 1 for universes 0 to 2, time zone +60 min, latitude 43.6,
// longitude 3.883, start scene 0, last word 1.
std::array<uint8_t, Size> defaults(const char* name, const char* password);
// The defaults with the build's factory password of setting into block;
// without one, false with error 19 naming the setting and block untouched.
bool defaultsWithPassword(const char* name, KVR_DefaultPasswords::Setting setting, std::array<uint8_t, Size>& block);

// Little-endian fields.
void putLe(uint8_t* at, uint64_t value, int bytes);
void putDouble(uint8_t* at, double value);

// Puts timing values 1 to 4 of universe index (below TimingUniverses) into
// the block.
void putTimings(uint8_t* block, unsigned int index, const unsigned short* timings);

}  // namespace kvr_kelto8_block
