#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <utility>

#include "CryptoTestSupport.h"
#include "crypto/KVR_Aes256.h"
#include "kavrone/runtime/KVR_Object.h"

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

// A context without a key (never set, or moved from) refuses every operation
// rather than encipher with a key nobody chose, and leaves the bytes alone.
TEST(KVR_Aes256Test, ContextWithoutAKeyRefusesEveryOperation) {
  static const uint8_t kVector[16] = {};
  using Operation = bool (*)(aes256_context*, uint8_t*);
  const std::pair<const char*, Operation> operations[] = {
      {"encrypt block", [](aes256_context* c, uint8_t* b) { return aes256_encrypt_block(c, b); }},
      {"decrypt block", [](aes256_context* c, uint8_t* b) { return aes256_decrypt_block(c, b); }},
      {"cbc encrypt", [](aes256_context* c, uint8_t* b) { return aes256_cbc_encrypt(c, b, 32, kVector); }},
      {"cbc decrypt", [](aes256_context* c, uint8_t* b) { return aes256_cbc_decrypt(c, b, 32, kVector); }},
  };
  aes256_context keyed;
  ASSERT_TRUE(aes256_set_key(&keyed, randomBytes(32, 1).data()));
  aes256_context movedTo(std::move(keyed));
  aes256_context fresh;
  for (aes256_context* context : {&fresh, &keyed}) {
    for (const auto& [name, operation] : operations) {
      std::vector<uint8_t> buffer = randomBytes(32, 2);
      const std::vector<uint8_t> before = buffer;
      KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
      EXPECT_FALSE(operation(context, buffer.data())) << name;
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError) << name;
      EXPECT_EQ(buffer, before) << name;
    }
  }
}

// Every way a key reaches a context: set over an older key, copied,
// copy-assigned over another key, moved, move-assigned. Each context then
// matches OpenSSL both ways with its own key schedule, which outlives the
// context it came from.
TEST(KVR_Aes256Test, KeysSurviveReplacementCopiesAndMoves) {
  const std::vector<uint8_t> first = randomBytes(32, 300), second = randomBytes(32, 301);
  const std::vector<uint8_t> iv = randomBytes(16, 302), plain = randomBytes(512, 303);
  auto expectKey = [&](aes256_context& context, const std::vector<uint8_t>& key, const char* how) {
    std::vector<uint8_t> buffer = plain;
    ASSERT_TRUE(aes256_cbc_encrypt(&context, buffer.data(), buffer.size(), iv.data())) << how;
    EXPECT_EQ(toHex(buffer), toHex(openSslCbc(key, iv, plain))) << how;
    ASSERT_TRUE(aes256_cbc_decrypt(&context, buffer.data(), buffer.size(), iv.data())) << how;
    EXPECT_EQ(buffer, plain) << how;
  };

  aes256_context replaced;
  ASSERT_TRUE(aes256_set_key(&replaced, first.data()));
  ASSERT_TRUE(aes256_set_key(&replaced, second.data()));
  expectKey(replaced, second, "set twice");

  auto original = std::make_unique<aes256_context>();
  ASSERT_TRUE(aes256_set_key(original.get(), first.data()));
  aes256_context copied(*original);
  aes256_context assigned = replaced;
  assigned = *original;
  aes256_context moveSource(*original);
  aes256_context moved(std::move(moveSource));
  aes256_context moveAssigned = replaced;
  moveAssigned = std::move(moved);
  original.reset();
  expectKey(copied, first, "copied");
  expectKey(assigned, first, "copy-assigned");
  expectKey(moveAssigned, first, "move-assigned");
  expectKey(replaced, second, "source of the copies");
}
