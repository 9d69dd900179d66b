#pragma once

#include <bit>
#include <cstdint>

// Offsets of the BMP header fields the picture reads and writes, and the
// channel scaling between packed fields and 8-bit channels.
namespace KVR_BmpFormat {

// File header (14 bytes).
constexpr unsigned int FileType = 0;
constexpr unsigned int FileSize = 2;
constexpr unsigned int FileDataOffset = 10;
constexpr uint16_t TypeBM = 0x4D42;

// Information header (108 bytes).
constexpr unsigned int InfoSize = 0;
constexpr unsigned int InfoWidth = 4;
constexpr unsigned int InfoHeight = 8;
constexpr unsigned int InfoPlanes = 12;
constexpr unsigned int InfoBitCount = 14;
constexpr unsigned int InfoCompression = 16;
constexpr unsigned int InfoImageSize = 20;
constexpr unsigned int InfoXPelsPerMeter = 24;
constexpr unsigned int InfoYPelsPerMeter = 28;
constexpr unsigned int InfoColoursUsed = 32;
constexpr unsigned int InfoRedMask = 40;
constexpr unsigned int InfoGreenMask = 44;
constexpr unsigned int InfoBlueMask = 48;
constexpr unsigned int InfoAlphaMask = 52;
// The smallest information header whose width and height are 32-bit fields.
constexpr unsigned int InfoV3Size = 40;

constexpr uint32_t CompressionNone = 0;
constexpr uint32_t CompressionRle8 = 1;
constexpr uint32_t CompressionRle4 = 2;
constexpr uint32_t CompressionBitFields = 3;

constexpr uint32_t PixelsPerMetre = 3780;

// The largest picture the library makes or reads: 256 MB of pixels.
constexpr uint64_t MaxPixels = uint64_t(1) << 26;

inline uint32_t get32(const uint8_t* bytes, unsigned int at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}
inline uint16_t get16(const uint8_t* bytes, unsigned int at) {
  return uint16_t(bytes[at] | bytes[at + 1] << 8);
}
inline void put32(uint8_t* bytes, unsigned int at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}
inline void put16(uint8_t* bytes, unsigned int at, uint16_t value) {
  bytes[at] = uint8_t(value);
  bytes[at + 1] = uint8_t(value >> 8);
}

// Row size of a packed layout: the row's bits rounded up to 32.
inline uint64_t stride(uint64_t width, unsigned int bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}

// A channel mask: its number of set bits and the zero bits below them.
struct Channel {
  uint32_t mask;
  unsigned int bits;
  unsigned int shift;
  explicit Channel(uint32_t m)
      : mask(m), bits(unsigned(std::popcount(m))), shift(m ? unsigned(std::countr_zero(m)) : 0) {}

  // Packed value to an 8-bit channel; a short field fills its low bits when
  // not 0, so a full field gives 255 and an empty one 0.
  uint8_t toChannel(uint32_t value) const {
    if (!mask) return 0;
    uint32_t field = (value & mask) >> shift;
    if (bits <= 8) {
      uint32_t c = field << (8 - bits);
      if (c) c |= (1u << (8 - bits)) - 1;
      return uint8_t(c);
    }
    return uint8_t(field >> (bits - 8));
  }
  // 8-bit channel to the field, placed at its bit position.
  uint32_t fromChannel(uint8_t c) const {
    if (!mask) return 0;
    uint32_t field;
    if (bits >= 8) {
      field = uint32_t(c) << (bits - 8);
      if (field) field |= (1u << (bits - 8)) - 1;
    } else {
      field = uint32_t(c) >> (8 - bits);
    }
    return (field << shift) & mask;
  }
};

}  // namespace KVR_BmpFormat
