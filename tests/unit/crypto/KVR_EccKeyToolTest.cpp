#include <gtest/gtest.h>

#include <sstream>

#include "P256Reference.h"
#include "kavrone/crypto/KVR_EccKeyTool.h"
#include "support/LogCapture.h"

using namespace crypto_test;

namespace {

// The "0x.." values of one line after its label.
std::vector<uint64_t> valuesOf(const std::string& line, const std::string& label) {
  EXPECT_EQ(line.rfind(label, 0), 0u) << line;
  std::vector<uint64_t> values;
  std::istringstream in(line.substr(label.size()));
  for (std::string item; std::getline(in, item, ',');) {
    if (item.find("0x") == std::string::npos) continue;
    values.push_back(std::stoull(item, nullptr, 16));
  }
  return values;
}

std::vector<uint8_t> fromWords(const std::vector<uint64_t>& words) {
  std::vector<uint8_t> bigEndian;
  for (size_t w = words.size(); w-- > 0;)
    for (int shift = 56; shift >= 0; shift -= 8) bigEndian.push_back(uint8_t(words[w] >> shift));
  return bigEndian;
}

}  // namespace

// Eight lines, and every form of the key pair describes the same key: the
// public point is the private scalar times the generator.
TEST(KVR_EccKeyToolTest, TextHoldsOneConsistentKeyPair) {
  LogCapture logs;
  std::string text = genetareEccKey();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(lines[0], "Public Key:");
  EXPECT_EQ(lines[4], "Private Key:");

  std::vector<uint64_t> x = valuesOf(lines[1], "x = "), y = valuesOf(lines[2], "y = ");
  std::vector<uint64_t> compressed = valuesOf(lines[3], "Compressed = ");
  std::vector<uint64_t> words = valuesOf(lines[5], "64bits = "), halves = valuesOf(lines[6], "32bitsLE = ");
  std::vector<uint64_t> native = valuesOf(lines[7], "native = ");
  ASSERT_EQ(x.size(), 4u);
  ASSERT_EQ(y.size(), 4u);
  ASSERT_EQ(compressed.size(), 33u);
  ASSERT_EQ(words.size(), 4u);
  ASSERT_EQ(halves.size(), 8u);
  ASSERT_EQ(native.size(), 32u);

  std::vector<uint8_t> scalar(native.begin(), native.end());
  EXPECT_EQ(fromWords(words), scalar);
  for (int w = 0; w < 4; ++w) EXPECT_EQ(halves[2 * w] | halves[2 * w + 1] << 32, words[w]) << w;

  std::vector<uint8_t> point = fromWords(x);
  std::vector<uint8_t> yBytes = fromWords(y);
  point.insert(point.end(), yBytes.begin(), yBytes.end());
  P256Reference reference;
  EXPECT_EQ(toHex(point), toHex(reference.multiply(scalar)));
  EXPECT_EQ(std::vector<uint8_t>(compressed.begin(), compressed.end()), compressedOf(point));

  // Hexadecimal without leading zeros.
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
    EXPECT_FALSE(text[at + 2] == '0' && text[at + 3] != ',') << text.substr(at, 20);
  EXPECT_EQ(logs.errors.str() + logs.infos.str() + logs.warnings.str(), "");
}
