#pragma once

#include <cstddef>
#include <cstdint>

// result = base ^ exponent mod modulus over arrays of `digits` 32-bit digits,
// least significant digit first; the exponent may be secret. The modulus must
// be odd. On failure records error 28 (zero or even modulus, no digits) or 54
// and returns false, leaving result unchanged.
bool mpModExp(uint32_t* result, const uint32_t* base, const uint32_t* exponent, const uint32_t* modulus, size_t digits);
