#include "crypto/KVR_ModExpPlateform.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <vector>

#include "KVR_OpenSslHandles.h"

namespace {

// Digits (least significant first) to a number: the little-endian bytes of
// each digit in turn, whatever the host's byte order.
KVR_Bn fromDigits(const uint32_t* digits, size_t count) {
  std::vector<unsigned char> bytes(count * 4);
  for (size_t i = 0; i < count; ++i)
    for (int j = 0; j < 4; ++j) bytes[4 * i + j] = static_cast<unsigned char>(digits[i] >> (8 * j));
  KVR_Bn number(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return number;
}

bool toDigits(const BIGNUM* number, uint32_t* digits, size_t count) {
  std::vector<unsigned char> bytes(count * 4);
  if (BN_bn2lebinpad(number, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
    return false;
  for (size_t i = 0; i < count; ++i) {
    uint32_t digit = 0;
    for (int j = 0; j < 4; ++j) digit |= uint32_t(bytes[4 * i + j]) << (8 * j);
    digits[i] = digit;
  }
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return true;
}

}  // namespace

bool KVR_ModExpPlateform::modExp(uint32_t* result, const uint32_t* base, const uint32_t* exponent,
                                 const uint32_t* modulus, size_t digits) {
  if (digits == 0 || digits > (1u << 20)) return false;
  KVR_Bn b = fromDigits(base, digits);
  KVR_Bn e = fromDigits(exponent, digits);
  KVR_Bn m = fromDigits(modulus, digits);
  KVR_Bn r(BN_new());
  KVR_BnCtx context(BN_CTX_secure_new());
  if (!b || !e || !m || !r || !context) return false;
  if (BN_is_zero(m.get()) || !BN_is_odd(m.get())) return false;
  BN_set_flags(e.get(), BN_FLG_CONSTTIME);
  if (!BN_mod_exp_mont_consttime(r.get(), b.get(), e.get(), m.get(), context.get(), nullptr)) return false;
  return toDigits(r.get(), result, digits);
}
