#include "crypto/KVR_ZelEccAgreement.h"

namespace KVR_ZelEccAgreement {

bool deriveSessionKey(const uint8_t devicePublicKey[64], const uint8_t* staticCompressedKey,
                      const uint8_t privateKey[32], uint8_t sessionKey[32]) {
  uint8_t staticPublic[KVR_Ecc::PublicKeySize];
  uint8_t secretStatic[KVR_Ecc::SecretSize];
  uint8_t secretSession[KVR_Ecc::SecretSize];
  bool derived = staticCompressedKey && KVR_Ecc::decompress(staticCompressedKey, staticPublic) &&
                 KVR_Ecc::sharedSecret(staticPublic, privateKey, secretStatic) &&
                 KVR_Ecc::sharedSecret(devicePublicKey, privateKey, secretSession);
  if (derived) {
    for (size_t i = 0; i < KVR_Ecc::SecretSize; ++i) sessionKey[i] = secretSession[i] ^ secretStatic[i];
  } else {
    KVR_SET_ERROR(KVR_Error_InternalError, "");
  }
  KVR_SecureWipe(secretStatic, sizeof(secretStatic));
  KVR_SecureWipe(secretSession, sizeof(secretSession));
  return derived;
}

}  // namespace KVR_ZelEccAgreement
