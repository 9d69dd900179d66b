#pragma once

#include <cstdint>

// P-256 (secp256r1) arithmetic for the key agreement of the device channels.
//
// Byte order of every value here (the devices' own): a 32-byte integer is four
// 64-bit words, least significant word first, each word little-endian, that
// is a 32-byte little-endian number. A public key is 64 bytes: x, then y.
// A compressed key is 33 bytes: 0x02 or 0x03 by the parity of y, then x
// big-endian.
class KVR_EccPlateform {
 public:
  // Takes 32 random bytes as the private scalar, brought below the group order,
  // and computes its public point. False (nothing written) when the scalar is
  // zero or the arithmetic fails.
  static bool makeKey(const uint8_t random[32], uint8_t publicKey[64], uint8_t privateKey[32]);

  // The full point of a compressed public key. False when it is not a point of
  // the curve.
  static bool decompress(const uint8_t compressed[33], uint8_t publicKey[64]);

  // The x coordinate of publicKey * privateKey. The public key is checked to
  // be a point of the curve first: false when it is not, or when the product
  // is the point at infinity.
  static bool sharedSecret(const uint8_t publicKey[64], const uint8_t privateKey[32], uint8_t secret[32]);

  // True when the coordinates are below the field prime and satisfy the curve
  // equation.
  static bool isValidPublicKey(const uint8_t publicKey[64]);
};
