#pragma once

#include <cstdint>
#include <vector>

#include "kavrone/runtime/values/KVR_Endian.h"

// Byte-level pieces of the computed show image: fields appended in a byte
// order, and read back only after the caller checked they lie in the data.
namespace KVR_CsaImageBytes {

inline void put8(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value));
}
inline void put16(std::vector<uint8_t>& out, unsigned value, Endianness order = LittleEndian) {
  out.push_back(KVR_Endian_FirstByteOfUint16(static_cast<uint16_t>(value), order));
  out.push_back(KVR_Endian_SecondByteOfUint16(static_cast<uint16_t>(value), order));
}
inline void put24(std::vector<uint8_t>& out, unsigned value) {
  for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
inline void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
inline void set32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void set16(std::vector<uint8_t>& out, size_t at, unsigned value, Endianness order = LittleEndian) {
  out[at] = KVR_Endian_FirstByteOfUint16(static_cast<uint16_t>(value), order);
  out[at + 1] = KVR_Endian_SecondByteOfUint16(static_cast<uint16_t>(value), order);
}
inline void padTo(std::vector<uint8_t>& out, size_t multiple) {
  while (out.size() % multiple != 0) out.push_back(0);
}

// True when count bytes from at lie inside data (no overflow).
inline bool fits(const std::vector<uint8_t>& data, uint64_t at, uint64_t count) {
  return at <= data.size() && count <= data.size() - at;
}
inline uint16_t get16(const std::vector<uint8_t>& in, size_t at, Endianness order = LittleEndian) {
  return KVR_Endian_Uint16FromBytes(in[at], in[at + 1], order);
}
inline uint32_t get24(const std::vector<uint8_t>& in, size_t at) {
  return in[at] | (uint32_t{in[at + 1]} << 8) | (uint32_t{in[at + 2]} << 16);
}
inline uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
  return get24(in, at) | (uint32_t{in[at + 3]} << 24);
}

}  // namespace KVR_CsaImageBytes
