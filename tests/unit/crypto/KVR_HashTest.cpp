#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>

#include "CryptoTestSupport.h"
#include "crypto/KVR_HmacSha256.h"
#include "kavrone/crypto/KVR_Sha256.h"
#include "runtime/KVR_Sha1.h"

using namespace crypto_test;

namespace {

const unsigned char* bytesOf(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::string sha256Hex(const std::string& text) {
  unsigned char digest[32];
  sha256(bytesOf(text), unsigned(text.size()), digest);
  return toHex(digest, 32);
}

}  // namespace

TEST(KVR_Sha256Test, PublishedDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Every length around the block borders, hashed at once and in uneven
// chunks (one byte first, then growing chunks), equals OpenSSL's digest.
TEST(KVR_Sha256Test, EqualsOpenSslForEveryLengthAndSplit) {
  for (size_t length = 0; length <= 300; ++length) {
    std::vector<uint8_t> data = randomBytes(length, uint32_t(length));
    unsigned char expected[32];
    SHA256(data.data(), length, expected);

    unsigned char oneShot[32];
    sha256(data.data(), unsigned(length), oneShot);
    ASSERT_EQ(toHex(oneShot, 32), toHex(expected, 32)) << "length " << length;

    sha256_context context;
    sha256_init(&context);
    size_t offset = 0;
    for (size_t chunk = 1; offset < length; ++chunk) {
      size_t take = std::min(chunk, length - offset);
      sha256_update(&context, data.data() + offset, unsigned(take));
      sha256_update(&context, data.data() + offset, 0);
      offset += take;
    }
    unsigned char chunked[32];
    sha256_final(&context, chunked);
    ASSERT_EQ(toHex(chunked, 32), toHex(expected, 32)) << "length " << length;
  }
}

TEST(KVR_Sha256Test, ContextCountsBytesPastFourGigabytesInTheHighWord) {
  // The byte count carries into the high word; the padding then encodes it.
  sha256_context context;
  sha256_init(&context);
  context.total[0] = 0xFFFFFFF0u;
  std::vector<uint8_t> data(32, 0x61);
  sha256_update(&context, data.data(), 32);
  EXPECT_EQ(context.total[1], 1u);
  EXPECT_EQ(context.total[0], 0x10u);
}

TEST(KVR_Sha1Test, PublishedDigestsAndReuseAfterFinal) {
  sha1_context context;
  sha1_init(&context);
  uint8_t digest[20];
  for (int round = 0; round < 2; ++round) {
    sha1_update(&context, 3, "abc");
    sha1_final(&context, 20, digest);
    EXPECT_EQ(toHex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d") << "round " << round;
  }
  KVR_Sha1::hash("", 0, digest);
  EXPECT_EQ(toHex(digest, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(KVR_Sha1Test, ShortDigestWritesOnlyTheLeadingBytes) {
  sha1_context context;
  sha1_init(&context);
  sha1_update(&context, 3, "abc");
  uint8_t digest[20];
  std::memset(digest, 0xEE, sizeof(digest));
  sha1_final(&context, 7, digest);
  EXPECT_EQ(toHex(digest, 20), "a9993e36470681eeeeeeeeeeeeeeeeeeeeeeeeee");
}

TEST(KVR_Sha1Test, EqualsOpenSslForEveryLengthAndSplit) {
  for (size_t length = 0; length <= 300; ++length) {
    std::vector<uint8_t> data = randomBytes(length, uint32_t(1000 + length));
    unsigned char expected[20];
    SHA1(data.data(), length, expected);

    uint8_t oneShot[20];
    KVR_Sha1::hash(data.data(), length, oneShot);
    ASSERT_EQ(toHex(oneShot, 20), toHex(expected, 20)) << "length " << length;

    KVR_Sha1 hasher;
    for (size_t offset = 0, chunk = 1; offset < length; offset += chunk, chunk = chunk * 2 + 1)
      hasher.update(data.data() + offset, std::min(chunk, length - offset));
    uint8_t chunked[20];
    hasher.final(chunked);
    ASSERT_EQ(toHex(chunked, 20), toHex(expected, 20)) << "length " << length;
  }
}

TEST(KVR_HmacSha256Test, Rfc4231Cases) {
  struct Case {
    std::string name;
    std::vector<uint8_t> key;
    std::string message;
    unsigned int macLength;
    std::string mac;
  };
  const Case cases[] = {
      {"1: 20-byte key", std::vector<uint8_t>(20, 0x0b), "Hi There", 32,
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"5: truncated to 16 bytes", std::vector<uint8_t>(20, 0x0c), "Test With Truncation", 16,
       "a3b6167473100ee06e0c796c2955552b"},
      {"6: 131-byte key", std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First", 32,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> mac(32, 0xEE);
    hmac_sha256(c.key.data(), unsigned(c.key.size()), bytesOf(c.message), unsigned(c.message.size()), mac.data(),
                c.macLength);
    EXPECT_EQ(toHex(mac.data(), c.macLength), c.mac) << c.name;
    // Nothing is written past the requested length.
    EXPECT_EQ(toHex(mac.data() + c.macLength, 32 - c.macLength), std::string(2 * (32 - c.macLength), 'e')) << c.name;
  }
}

// Keys shorter than, equal to and longer than the block, messages of every
// length fed in two chunks, equal OpenSSL's MAC.
TEST(KVR_HmacSha256Test, EqualsOpenSslForKeyAndMessageLengths) {
  for (size_t length = 0; length <= 300; ++length) {
    size_t keyLength = (length * 7) % 140;
    if (length == 64) keyLength = 64;
    std::vector<uint8_t> key = randomBytes(keyLength, uint32_t(5000 + length));
    std::vector<uint8_t> message = randomBytes(length, uint32_t(9000 + length));
    unsigned char expected[32];
    unsigned int expectedLength = 0;
    static const unsigned char emptyKey[1] = {0};  // OpenSSL refuses a null key pointer
    ASSERT_NE(HMAC(EVP_sha256(), keyLength ? key.data() : emptyKey, int(keyLength), message.data(), length, expected,
                   &expectedLength),
              nullptr);

    hmac_sha256_context context;
    hmac_sha256_init(&context, key.data(), unsigned(keyLength));
    size_t half = length / 2;
    sha256_update(&context, message.data(), unsigned(half));
    sha256_update(&context, message.data() + half, unsigned(length - half));
    unsigned char mac[32];
    hmac_sha256_final(&context, mac, 32);
    ASSERT_EQ(toHex(mac, 32), toHex(expected, 32)) << "message " << length << ", key " << keyLength;
  }
}
