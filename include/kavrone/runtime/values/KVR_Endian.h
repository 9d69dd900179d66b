#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>

// Byte order of a 16- or 32-bit number in a byte stream. Any other value is
// accepted by the helpers below and gives 0 from each of them.
enum Endianness : int {
  LittleEndian = 0,  // least significant byte first
  BigEndian = 1,     // most significant byte first
};

// The byte of value to write first, and the one to write second.
KVR_API uint8_t KVR_Endian_FirstByteOfUint16(uint16_t value, Endianness order);
KVR_API uint8_t KVR_Endian_SecondByteOfUint16(uint16_t value, Endianness order);

// The number from its bytes in stream order.
KVR_API uint16_t KVR_Endian_Uint16FromBytes(uint8_t b0, uint8_t b1, Endianness order);
KVR_API uint32_t KVR_Endian_Uint32FromBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, Endianness order);
