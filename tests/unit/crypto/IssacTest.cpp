#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CryptoTestSupport.h"
#include "kavrone/crypto/Issac.h"

namespace {

// The generator's fields as laid out: count, results[N], memory[N], a, b, c.
template <int BITS>
struct Fields {
  uint32_t count;
  uint32_t results[BITS / 32];
  uint32_t memory[BITS / 32];
  uint32_t a, b, c;
};

template <int BITS>
Fields<BITS> fieldsOf(const Issac<BITS>& generator) {
  static_assert(sizeof(Fields<BITS>) == sizeof(Issac<BITS>));
  Fields<BITS> fields;
  std::memcpy(&fields, &generator, sizeof(fields));
  return fields;
}

}  // namespace

// At 256 words (8192 bits) the template is the published generator: the
// zero-seeded reference output (its second and third batches, each printed
// first word to last) comes out of rgn last word first.
TEST(IssacTest, ReproducesThePublishedZeroSeedOutput) {
  std::vector<uint32_t> seed(256, 0);
  static Issac<8192> generator;  // 2 KiB of state: off the stack
  generator.init(1, seed.data());
  std::vector<uint32_t> words(768);
  for (uint32_t& word : words) word = generator.rgn();
  const uint32_t firstPrinted[8] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f,
                                    0x433f1afb, 0xedec154a, 0xd8370487, 0x46ca4f9a};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(words[511 - j], firstPrinted[j]) << "printed word " << j;
  EXPECT_EQ(words[256], 0x7a68710fu);  // last word of the first printed batch
  EXPECT_EQ(words[512], 0x4bb5af29u);  // last word of the second printed batch
}

// Exported sizes: a batch of N words is read from its last word down, and the
// (N+1)th call refills (the counter c counts the refills).
template <typename T>
class IssacSizeTest : public ::testing::Test {};
using Sizes = ::testing::Types<Issac<256>, Issac<1024>>;
TYPED_TEST_SUITE(IssacSizeTest, Sizes);

TYPED_TEST(IssacSizeTest, ReadsEachBatchFromTheLastWordAndRefillsAfterN) {
  constexpr unsigned N = TypeParam::N;
  std::vector<uint8_t> seed = crypto_test::randomBytes(4 * N, N);
  TypeParam generator;
  generator.init(1, seed.data());
  auto fields = fieldsOf(generator);
  EXPECT_EQ(fields.count, N);
  EXPECT_EQ(fields.c, 1u);
  for (unsigned i = 0; i < N; ++i) ASSERT_EQ(generator.rgn(), fields.results[N - 1 - i]) << i;
  EXPECT_EQ(fieldsOf(generator).c, 1u);

  uint32_t next = generator.rgn();
  auto refilled = fieldsOf(generator);
  EXPECT_EQ(refilled.c, 2u);
  EXPECT_EQ(refilled.count, N - 1);
  EXPECT_EQ(next, refilled.results[N - 1]);
  EXPECT_NE(std::vector<uint32_t>(refilled.results, refilled.results + N),
            std::vector<uint32_t>(fields.results, fields.results + N));
}

TYPED_TEST(IssacSizeTest, SameSeedSameStreamOtherSeedOtherStream) {
  constexpr unsigned N = TypeParam::N;
  std::vector<uint8_t> seed = crypto_test::randomBytes(4 * N, 3);
  std::vector<uint8_t> other = seed;
  other[4 * N - 1] ^= 1;  // the last seed byte matters too
  TypeParam first, second, third;
  first.init(1, seed.data());
  second.init(1, seed.data());
  third.init(1, other.data());
  std::vector<uint32_t> stream;
  int differences = 0;
  for (unsigned i = 0; i < 3 * N; ++i) {
    stream.push_back(first.rgn());
    ASSERT_EQ(stream.back(), second.rgn());
    differences += stream.back() != third.rgn();
  }
  EXPECT_GT(differences, int(3 * N) - 2);
  // A new init restarts the stream from its first word.
  first.init(1, seed.data());
  for (unsigned i = 0; i < 3 * N; ++i) ASSERT_EQ(first.rgn(), stream[i]) << i;

  // Without a seed the generator starts from its own fixed state.
  second.init(0, nullptr);
  third.init(0, nullptr);
  for (unsigned i = 0; i < 2 * N; ++i) ASSERT_EQ(second.rgn(), third.rgn()) << i;
}
