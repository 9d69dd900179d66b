#pragma once

#include <cstddef>
#include <cstdint>

// The P-256 operations of the device channels, in the devices' byte order
// (see KVR_EccPlateform.h): key pairs from the system's cryptographic random
// source, compression and decompression of public keys, shared secrets.
// Nothing here records an error: the callers choose their codes.
class KVR_Ecc {
 public:
  static constexpr size_t PublicKeySize = 64;
  static constexpr size_t PrivateKeySize = 32;
  static constexpr size_t CompressedKeySize = 33;
  static constexpr size_t SecretSize = 32;

  // A fresh key pair. False when no random bytes or no key could be made.
  static bool makeKey(uint8_t publicKey[64], uint8_t privateKey[32]);
  // 0x02 or 0x03 by the parity of y, then x big-endian.
  static void compress(const uint8_t publicKey[64], uint8_t compressed[33]);
  static bool decompress(const uint8_t compressed[33], uint8_t publicKey[64]);
  // x of publicKey * privateKey; false when publicKey is not a point of the
  // curve.
  static bool sharedSecret(const uint8_t publicKey[64], const uint8_t privateKey[32], uint8_t secret[32]);
};
