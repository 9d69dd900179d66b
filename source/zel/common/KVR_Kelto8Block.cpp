#include "zel/common/KVR_Kelto8Block.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kvr_kelto8_block {

namespace {

constexpr uint32_t RecordLength = 10;
constexpr uint32_t DatesOffset = 32;
constexpr uint32_t TimeZoneOffset = 64;
constexpr uint32_t LatitudeOffset = 72;
constexpr uint32_t LongitudeOffset = 80;
constexpr uint32_t LastWordOffset = 92;
constexpr unsigned short DefaultTimings[4] = {100, 18, 2, 1};
// Daylight saving from 31/3 to 27/10 (day, month).
constexpr uint8_t DefaultDates[4] = {31, 3, 27, 10};
constexpr int32_t DefaultTimeZoneMinutes = 60;
constexpr double DefaultLatitude = 43.6;
constexpr double DefaultLongitude = 3.883;

void putRecord(uint8_t* at, const char* text) {
  std::memcpy(at, text, std::min<size_t>(std::strlen(text), RecordLength));
}

}  // namespace

bool defaultsWithPassword(const char* name, KVR_DefaultPasswords::Setting setting, std::array<uint8_t, Size>& block) {
  std::string password;
  if (!KVR_DefaultPasswords::require(setting, password)) return false;
  block = defaults(name, password.c_str());
  return true;
}

void putLe(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

void putDouble(uint8_t* at, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  putLe(at, bits, 8);
}

std::array<uint8_t, Size> defaults(const char* name, const char* password) {
  std::array<uint8_t, Size> block{};
  putLe(block.data(), 0xFFFFFFFFu, 4);
  putRecord(block.data() + NameOffset, name);
  putRecord(block.data() + PasswordOffset, password);
  std::memcpy(block.data() + DatesOffset, DefaultDates, sizeof DefaultDates);
  for (unsigned int universe = 0; universe < TimingUniverses; ++universe) {
    putTimings(block.data(), universe, DefaultTimings);
  }
  putLe(block.data() + TimeZoneOffset, uint32_t(DefaultTimeZoneMinutes), 4);
  putDouble(block.data() + LatitudeOffset, DefaultLatitude);
  putDouble(block.data() + LongitudeOffset, DefaultLongitude);
  putLe(block.data() + LastWordOffset, 1, 4);
  return block;
}

void putTimings(uint8_t* block, unsigned int index, const unsigned short* timings) {
  for (int i = 0; i < 4; ++i) putLe(block + TimingsOffset + 8 * index + 2 * i, timings[i], 2);
}

}  // namespace kvr_kelto8_block
