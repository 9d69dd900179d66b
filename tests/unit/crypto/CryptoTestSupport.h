#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Hex text and reproducible random bytes for the cryptography tests.
namespace crypto_test {

inline std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::string toHex(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

inline std::string toHex(const std::vector<uint8_t>& bytes) {
  return toHex(bytes.data(), bytes.size());
}

// The same bytes on every run, so a failure can be replayed.
inline std::vector<uint8_t> randomBytes(size_t length, uint32_t seed) {
  std::mt19937 engine(seed);
  std::vector<uint8_t> bytes(length);
  for (auto& byte : bytes) byte = uint8_t(engine());
  return bytes;
}

inline std::vector<uint8_t> reversed(std::vector<uint8_t> bytes) {
  return {bytes.rbegin(), bytes.rend()};
}

}  // namespace crypto_test
