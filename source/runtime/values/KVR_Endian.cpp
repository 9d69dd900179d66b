#include "kavrone/runtime/values/KVR_Endian.h"

uint8_t KVR_Endian_FirstByteOfUint16(uint16_t value, Endianness order) {
  if (order == LittleEndian) return static_cast<uint8_t>(value & 0xFF);
  if (order == BigEndian) return static_cast<uint8_t>(value >> 8);
  return 0;
}

uint8_t KVR_Endian_SecondByteOfUint16(uint16_t value, Endianness order) {
  if (order == LittleEndian) return static_cast<uint8_t>(value >> 8);
  if (order == BigEndian) return static_cast<uint8_t>(value & 0xFF);
  return 0;
}

uint16_t KVR_Endian_Uint16FromBytes(uint8_t b0, uint8_t b1, Endianness order) {
  if (order == LittleEndian) return static_cast<uint16_t>(b1 << 8 | b0);
  if (order == BigEndian) return static_cast<uint16_t>(b0 << 8 | b1);
  return 0;
}

uint32_t KVR_Endian_Uint32FromBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, Endianness order) {
  if (order == LittleEndian) return uint32_t(b3) << 24 | uint32_t(b2) << 16 | uint32_t(b1) << 8 | b0;
  if (order == BigEndian) return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
  return 0;
}
