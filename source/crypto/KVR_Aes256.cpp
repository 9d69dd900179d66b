#include "crypto/KVR_Aes256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "runtime/KVR_Fail.h"

namespace {

constexpr uint8_t kZeroVector[16] = {};
// libcrypto takes lengths as int: longer buffers go in whole-block pieces,
// the chaining carrying on from one piece to the next.
constexpr size_t kLargestPiece = size_t(INT_MAX) & ~size_t(15);

// A context of one direction holding the key schedule of key. Padding is off:
// callers pass whole blocks and get as many bytes back, none held back.
EVP_CIPHER_CTX* makeContext(const uint8_t key[32], int encrypting) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (!context) {
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
  if (EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key, kZeroVector, encrypting) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    EVP_CIPHER_CTX_free(context);
    KVR_SET_ERROR(KVR_Error_InternalError, "");
    return nullptr;
  }
  return context;
}

// A second context with the same key schedule, or null (error recorded).
EVP_CIPHER_CTX* duplicate(const EVP_CIPHER_CTX* source) {
  if (!source) return nullptr;
  EVP_CIPHER_CTX* copy = EVP_CIPHER_CTX_new();
  if (!copy) {
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
  if (EVP_CIPHER_CTX_copy(copy, source) != 1) {
    EVP_CIPHER_CTX_free(copy);
    KVR_SET_ERROR(KVR_Error_InternalError, "");
    return nullptr;
  }
  return copy;
}

// CBC in place with the context's direction, the chaining restarting from iv.
bool runCbc(EVP_CIPHER_CTX* context, uint8_t* buffer, size_t length, const uint8_t iv[16]) {
  if (length % 16 != 0) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  if (!context) {
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  if (length == 0) return true;
  // Without a cipher and a key libcrypto keeps the key schedule and only
  // takes the new vector; -1 keeps the direction.
  if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, iv, -1) != 1) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  for (size_t offset = 0; offset < length;) {
    const size_t piece = std::min(length - offset, kLargestPiece);
    int written = 0;
    if (EVP_CipherUpdate(context, buffer + offset, &written, buffer + offset, int(piece)) != 1 ||
        size_t(written) != piece) {
      return KVR_FAIL(KVR_Error_InternalError, "");
    }
    offset += piece;
  }
  return true;
}

}  // namespace

// Freeing a libcrypto cipher context clears its key schedule first.
aes256_context::~aes256_context() {
  EVP_CIPHER_CTX_free(encryption);
  EVP_CIPHER_CTX_free(decryption);
}

aes256_context::aes256_context(const aes256_context& other)
    : encryption(duplicate(other.encryption)), decryption(duplicate(other.decryption)) {
  // Both directions or none: a half-copied key must not work one way only.
  if (!encryption || !decryption) *this = aes256_context();
}

aes256_context& aes256_context::operator=(const aes256_context& other) {
  if (this != &other) *this = aes256_context(other);
  return *this;
}

aes256_context::aes256_context(aes256_context&& other) noexcept
    : encryption(std::exchange(other.encryption, nullptr)), decryption(std::exchange(other.decryption, nullptr)) {}

aes256_context& aes256_context::operator=(aes256_context&& other) noexcept {
  if (this != &other) {
    EVP_CIPHER_CTX_free(encryption);
    EVP_CIPHER_CTX_free(decryption);
    encryption = std::exchange(other.encryption, nullptr);
    decryption = std::exchange(other.decryption, nullptr);
  }
  return *this;
}

bool aes256_set_key(aes256_context* context, const uint8_t key[32]) {
  // The old key goes first, so a failure leaves no key rather than a stale one.
  *context = aes256_context();
  aes256_context keyed;
  keyed.encryption = makeContext(key, 1);
  if (!keyed.encryption) return false;
  keyed.decryption = makeContext(key, 0);
  if (!keyed.decryption) return false;
  *context = std::move(keyed);
  return true;
}

// One block chained from a zero vector is the block cipher itself.
bool aes256_encrypt_block(aes256_context* context, uint8_t block[16]) {
  return runCbc(context->encryption, block, 16, kZeroVector);
}

bool aes256_decrypt_block(aes256_context* context, uint8_t block[16]) {
  return runCbc(context->decryption, block, 16, kZeroVector);
}

bool aes256_cbc_encrypt(aes256_context* context, uint8_t* buffer, size_t length, const uint8_t iv[16]) {
  return runCbc(context->encryption, buffer, length, iv);
}

bool aes256_cbc_decrypt(aes256_context* context, uint8_t* buffer, size_t length, const uint8_t iv[16]) {
  return runCbc(context->decryption, buffer, length, iv);
}
