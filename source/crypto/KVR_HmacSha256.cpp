#include "crypto/KVR_HmacSha256.h"

#include <cstring>

#include "runtime/KVR_CryptoWipe.h"

void hmac_sha256_init(hmac_sha256_context* context, const unsigned char* key, unsigned int keyLength) {
  // A key longer than the block is replaced by its digest.
  unsigned char hashedKey[32];
  if (keyLength > 64) {
    sha256(key, keyLength, hashedKey);
    key = hashedKey;
    keyLength = 32;
  }
  for (unsigned int i = 0; i < 64; ++i) {
    unsigned char k = i < keyLength ? key[i] : 0;
    context->innerPad[i] = k ^ 0x36;
    context->outerPad[i] = k ^ 0x5C;
  }
  KVR_SecureWipe(hashedKey, sizeof(hashedKey));

  sha256_init(&context->inner);
  sha256_update(&context->inner, context->innerPad, 64);
  sha256_init(&context->outer);
  sha256_update(&context->outer, context->outerPad, 64);
}

void sha256_update(hmac_sha256_context* context, const unsigned char* data, unsigned int length) {
  sha256_update(&context->inner, data, length);
}

void hmac_sha256_final(hmac_sha256_context* context, unsigned char* mac, unsigned int n) {
  unsigned char digest[32];
  sha256_final(&context->inner, digest);
  sha256_update(&context->outer, digest, sizeof(digest));
  sha256_final(&context->outer, digest);
  std::memcpy(mac, digest, n < 32 ? n : 32);
  KVR_SecureWipe(digest, sizeof(digest));
  KVR_SecureWipe(context, sizeof(*context));
}

void hmac_sha256(const unsigned char* key, unsigned int keyLength, const unsigned char* message,
                 unsigned int messageLength, unsigned char* mac, unsigned int n) {
  hmac_sha256_context context;
  hmac_sha256_init(&context, key, keyLength);
  sha256_update(&context, message, messageLength);
  hmac_sha256_final(&context, mac, n);
}
