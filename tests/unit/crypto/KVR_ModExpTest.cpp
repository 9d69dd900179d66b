#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <vector>

#include "CryptoTestSupport.h"
#include "crypto/KVR_ModExp.h"
#include "kavrone/runtime/KVR_Object.h"

using Digits = std::vector<uint32_t>;

namespace {

Digits modExp(Digits base, Digits exponent, Digits modulus) {
  Digits result(modulus.size(), 0xDEADBEEF);
  EXPECT_TRUE(mpModExp(result.data(), base.data(), exponent.data(), modulus.data(), modulus.size()));
  return result;
}

}  // namespace

TEST(KVR_ModExpTest, KnownResultsLeastSignificantDigitFirst) {
  struct Case {
    Digits base, exponent, modulus, result;
  };
  const Case cases[] = {
      {{4}, {13}, {497}, {445}},
      // (2^32 + 1)^2 mod (2^64 - 59) = 2^33 + 60.
      {{1, 1}, {2, 0}, {0xFFFFFFC5, 0xFFFFFFFF}, {60, 2}},
      // A base above the modulus is reduced first; an exponent of 0 gives 1.
      {{500, 0}, {1, 0}, {497, 0}, {3, 0}},
      {{7, 9}, {0, 0}, {497, 0}, {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(modExp(c.base, c.exponent, c.modulus), c.result);
}

// 1024-bit numbers against OpenSSL's own exponentiation, converted on the
// test's side through big-endian bytes.
TEST(KVR_ModExpTest, EqualsOpenSslOnThirtyTwoDigitNumbers) {
  auto toBn = [](const Digits& digits) {
    std::vector<uint8_t> bigEndian;
    for (size_t i = digits.size(); i-- > 0;)
      for (int shift = 24; shift >= 0; shift -= 8) bigEndian.push_back(uint8_t(digits[i] >> shift));
    return BN_bin2bn(bigEndian.data(), int(bigEndian.size()), nullptr);
  };
  auto randomDigits = [](uint32_t seed) {
    std::vector<uint8_t> bytes = crypto_test::randomBytes(128, seed);
    Digits digits(32);
    for (size_t i = 0; i < 32; ++i)
      digits[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | uint32_t(bytes[4 * i + 3]) << 24;
    return digits;
  };
  BN_CTX* context = BN_CTX_new();
  for (uint32_t seed = 0; seed < 4; ++seed) {
    Digits base = randomDigits(seed), exponent = randomDigits(seed + 10), modulus = randomDigits(seed + 20);
    modulus[0] |= 1;
    BIGNUM *b = toBn(base), *e = toBn(exponent), *m = toBn(modulus), *r = BN_new();
    BN_mod_exp(r, b, e, m, context);
    Digits result = modExp(base, exponent, modulus);
    BIGNUM* ours = toBn(result);
    EXPECT_EQ(BN_cmp(ours, r), 0) << "seed " << seed;
    for (BIGNUM* n : {b, e, m, r, ours}) BN_free(n);
  }
  BN_CTX_free(context);
}

TEST(KVR_ModExpTest, EvenOrZeroModulusIsRefused) {
  for (const Digits& modulus : {Digits{498, 0}, Digits{0, 0}}) {
    Digits base{4, 0}, exponent{13, 0}, result{77, 77};
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    EXPECT_FALSE(mpModExp(result.data(), base.data(), exponent.data(), modulus.data(), 2));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
    EXPECT_EQ(result, (Digits{77, 77}));
  }
}
