#include "crypto/KVR_Ecc.h"

#include "crypto/KVR_EccPlateform.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "runtime/KVR_CryptoWipe.h"

bool KVR_Ecc::makeKey(uint8_t publicKey[64], uint8_t privateKey[32]) {
  uint8_t random[32];
  bool made = false;
  // A zero scalar (or one equal to the order) is refused by the curve layer;
  // a new draw then succeeds with overwhelming likelihood.
  for (int attempt = 0; attempt < 4 && !made; ++attempt) {
    if (!KVR_RandomGenerator::getInstance()->fillBuffer(random, sizeof(random))) break;
    made = KVR_EccPlateform::makeKey(random, publicKey, privateKey);
  }
  KVR_SecureWipe(random, sizeof(random));
  return made;
}

void KVR_Ecc::compress(const uint8_t publicKey[64], uint8_t compressed[33]) {
  compressed[0] = uint8_t(0x02 | (publicKey[32] & 1));
  for (int i = 0; i < 32; ++i) compressed[1 + i] = publicKey[31 - i];
}

bool KVR_Ecc::decompress(const uint8_t compressed[33], uint8_t publicKey[64]) {
  return KVR_EccPlateform::decompress(compressed, publicKey);
}

bool KVR_Ecc::sharedSecret(const uint8_t publicKey[64], const uint8_t privateKey[32], uint8_t secret[32]) {
  return KVR_EccPlateform::sharedSecret(publicKey, privateKey, secret);
}
