#pragma once

#include <cstddef>
#include <cstdint>

// libcrypto's cipher context, kept opaque here so users of this header need
// no OpenSSL headers.
struct evp_cipher_ctx_st;

// AES-256 (FIPS 197) with libcrypto, which uses the processor's AES
// instructions where it has them. aes256_set_key builds the key schedule
// once, in one libcrypto context per direction; every later call reuses it
// and only restarts the chaining, so a frame costs no key expansion and no
// allocation.
//
// The context owns the key schedule: the destructor clears and frees it. A
// copy holds its own schedule of the same key (a copy that cannot get one is
// left without a key and refuses to work, recording the error). One context
// serves one thread at a time.
struct aes256_context {
  aes256_context() = default;
  ~aes256_context();
  aes256_context(const aes256_context& other);
  aes256_context& operator=(const aes256_context& other);
  aes256_context(aes256_context&& other) noexcept;
  aes256_context& operator=(aes256_context&& other) noexcept;

  evp_cipher_ctx_st* encryption = nullptr;  // null until a key is set
  evp_cipher_ctx_st* decryption = nullptr;
};

// Sets the 32-byte key. False, with the error recorded and the context left
// without a key, when libcrypto cannot set it up.
bool aes256_set_key(aes256_context* context, const uint8_t key[32]);
// One 16-byte block in place. False (block unchanged, error recorded) when no
// key is set or libcrypto fails.
bool aes256_encrypt_block(aes256_context* context, uint8_t block[16]);
bool aes256_decrypt_block(aes256_context* context, uint8_t block[16]);

// CBC in place over whole 16-byte blocks. The chaining starts from a copy of
// iv on every call (iv is not changed). A length that is not a multiple of 16
// would run past the caller's buffer: it is refused (false, buffer unchanged,
// error recorded), as is a call before any key is set. A length of 0 changes
// nothing and succeeds.
bool aes256_cbc_encrypt(aes256_context* context, uint8_t* buffer, size_t length, const uint8_t iv[16]);
bool aes256_cbc_decrypt(aes256_context* context, uint8_t* buffer, size_t length, const uint8_t iv[16]);
