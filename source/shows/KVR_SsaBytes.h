#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Little-endian field writers shared by the sampled show's records.
namespace KVR_SsaBytes {

inline void pushU16(std::vector<uint8_t>& data, uint32_t value) {
  data.push_back(static_cast<uint8_t>(value));
  data.push_back(static_cast<uint8_t>(value >> 8));
}

inline void pushU32(std::vector<uint8_t>& data, uint32_t value) {
  pushU16(data, value & 0xFFFF);
  pushU16(data, value >> 16);
}

inline void putU16(std::vector<uint8_t>& data, size_t at, uint32_t value) {
  data[at] = static_cast<uint8_t>(value);
  data[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void putU32(std::vector<uint8_t>& data, size_t at, uint32_t value) {
  putU16(data, at, value & 0xFFFF);
  putU16(data, at + 2, value >> 16);
}

// The name bytes followed by a zero.
inline void pushName(std::vector<uint8_t>& data, const std::string& latin1) {
  data.insert(data.end(), latin1.begin(), latin1.end());
  data.push_back(0);
}

}  // namespace KVR_SsaBytes
