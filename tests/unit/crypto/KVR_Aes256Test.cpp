#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "CryptoTestSupport.h"
#include "crypto/KVR_Aes256.h"

using namespace crypto_test;

namespace {

std::vector<uint8_t> openSslCbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                                const std::vector<uint8_t>& input) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  std::vector<uint8_t> output(input.size() + 16);
  int written = 0, last = 0;
  EVP_EncryptUpdate(context.get(), output.data(), &written, input.data(), int(input.size()));
  EVP_EncryptFinal_ex(context.get(), output.data() + written, &last);
  output.resize(size_t(written + last));
  return output;
}

}  // namespace

TEST(KVR_Aes256Test, Fips197ExampleBothWays) {
  aes256_context context;
  std::vector<uint8_t> key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  aes256_set_key(&context, key.data());
  std::vector<uint8_t> block = fromHex("00112233445566778899aabbccddeeff");
  aes256_encrypt_block(&context, block.data());
  EXPECT_EQ(toHex(block), "8ea2b7ca516745bfeafc49904b496089");
  aes256_decrypt_block(&context, block.data());
  EXPECT_EQ(toHex(block), "00112233445566778899aabbccddeeff");
}

// Random keys, vectors and whole-block buffers up to a network body: our CBC
// equals OpenSSL's unpadded CBC, leaves the vector alone, starts over from
// it on every call, and deciphers back.
TEST(KVR_Aes256Test, CbcEqualsOpenSslAndRestartsFromTheVector) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    std::vector<uint8_t> key = randomBytes(32, seed);
    std::vector<uint8_t> iv = randomBytes(16, seed + 100);
    std::vector<uint8_t> plain = randomBytes(16 * (seed % 35), seed + 200);
    const std::vector<uint8_t> ivCopy = iv;
    std::vector<uint8_t> expected = openSslCbc(key, iv, plain);

    aes256_context context;
    aes256_set_key(&context, key.data());
    for (int call = 0; call < 2; ++call) {
      std::vector<uint8_t> buffer = plain;
      ASSERT_TRUE(aes256_cbc_encrypt(&context, buffer.data(), buffer.size(), iv.data()));
      ASSERT_EQ(toHex(buffer), toHex(expected)) << "seed " << seed << ", call " << call;
      ASSERT_EQ(iv, ivCopy);
      ASSERT_TRUE(aes256_cbc_decrypt(&context, buffer.data(), buffer.size(), iv.data()));
      ASSERT_EQ(buffer, plain) << "seed " << seed;
    }
  }
}

TEST(KVR_Aes256Test, CbcRefusesPartialBlocksWithoutTouchingTheBuffer) {
  aes256_context context;
  std::vector<uint8_t> key(32, 7);
  aes256_set_key(&context, key.data());
  const uint8_t iv[16] = {};
  for (size_t length : {1u, 15u, 17u, 511u, 543u}) {
    std::vector<uint8_t> buffer = randomBytes(length, uint32_t(length));
    const std::vector<uint8_t> before = buffer;
    EXPECT_FALSE(aes256_cbc_encrypt(&context, buffer.data(), length, iv)) << length;
    EXPECT_FALSE(aes256_cbc_decrypt(&context, buffer.data(), length, iv)) << length;
    EXPECT_EQ(buffer, before) << length;
  }
  EXPECT_TRUE(aes256_cbc_encrypt(&context, nullptr, 0, iv));
}
