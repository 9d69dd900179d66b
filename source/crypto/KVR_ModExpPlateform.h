#pragma once

#include <cstddef>
#include <cstdint>

// Modular exponentiation for the Diffie-Hellman ciphers, over numbers held as
// arrays of 32-bit digits, least significant digit first.
class KVR_ModExpPlateform {
 public:
  // result = base ^ exponent mod modulus, every array `digits` long. The
  // exponent is treated as secret (the work does not depend on its value).
  // The modulus must be odd, as every prime and RSA modulus is. False when
  // the modulus is zero or even, or the arithmetic fails; result is then
  // left unchanged.
  static bool modExp(uint32_t* result, const uint32_t* base, const uint32_t* exponent, const uint32_t* modulus,
                     size_t digits);
};
