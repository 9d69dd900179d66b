#include "kavrone/crypto/KVR_EccKeyTool.h"

#include <cstdint>
#include <sstream>

#include "crypto/KVR_Ecc.h"
#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_CryptoWipe.h"

namespace {

uint64_t word64(const uint8_t* littleEndian) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | littleEndian[i];
  return word;
}

// The four 64-bit words of a 32-byte little-endian number, least significant
// first.
void writeWords(std::ostream& out, const uint8_t* number) {
  for (int w = 0; w < 4; ++w) out << "0x" << word64(number + 8 * w) << ", ";
}

void writeBytes(std::ostream& out, const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) out << "0x" << unsigned(bytes[i]) << ", ";
}

}  // namespace

std::string genetareEccKey() {
  uint8_t publicKey[KVR_Ecc::PublicKeySize];
  uint8_t privateKey[KVR_Ecc::PrivateKeySize];
  if (!KVR_Ecc::makeKey(publicKey, privateKey)) {
    KVR_SET_ERROR(KVR_Error_TryAgain, "");
    return "false";
  }
  uint8_t compressed[KVR_Ecc::CompressedKeySize];
  KVR_Ecc::compress(publicKey, compressed);
  uint8_t bigEndian[KVR_Ecc::PrivateKeySize];
  for (int i = 0; i < 32; ++i) bigEndian[i] = privateKey[31 - i];

  std::ostringstream out;
  out << std::hex;
  out << "Public Key:\n";
  out << "x = ";
  writeWords(out, publicKey);
  out << "\ny = ";
  writeWords(out, publicKey + 32);
  out << "\nCompressed = ";
  writeBytes(out, compressed, 33);
  out << "\nPrivate Key:\n";
  out << "64bits = ";
  writeWords(out, privateKey);
  out << "\n32bitsLE = ";
  for (int w = 0; w < 4; ++w) {
    uint64_t word = word64(privateKey + 8 * w);
    out << "0x" << uint32_t(word) << ", 0x" << uint32_t(word >> 32) << ", ";
  }
  out << "\nnative = ";
  writeBytes(out, bigEndian, 32);
  out << "\n";

  KVR_SecureWipe(privateKey, sizeof(privateKey));
  KVR_SecureWipe(bigEndian, sizeof(bigEndian));
  return out.str();
}
