#pragma once

#include <cstddef>
#include <cstdint>

// AES-256 working byte by byte, with the round keys computed on the fly, so a
// context is 96 bytes and a block costs no allocation. The context holds key
// material: wipe it (KVR_SecureWipe) when it is no longer needed.
struct aes256_context {
  uint8_t key[32];     // working round-key material during a block operation
  uint8_t enckey[32];  // the cipher key: start of the encryption key schedule
  uint8_t deckey[32];  // the schedule advanced to its end: start of decryption
};
static_assert(sizeof(aes256_context) == 96, "aes256_context layout");

void aes256_set_key(aes256_context* context, const uint8_t key[32]);
// One 16-byte block in place.
void aes256_encrypt_block(aes256_context* context, uint8_t block[16]);
void aes256_decrypt_block(aes256_context* context, uint8_t block[16]);

// CBC in place over whole 16-byte blocks. The chaining starts from a copy of
// iv on every call (iv is not changed). A length that is not a multiple of 16
// would run past the caller's buffer: it is refused (false, buffer unchanged).
// A length of 0 changes nothing and succeeds.
bool aes256_cbc_encrypt(aes256_context* context, uint8_t* buffer, size_t length, const uint8_t iv[16]);
bool aes256_cbc_decrypt(aes256_context* context, uint8_t* buffer, size_t length, const uint8_t iv[16]);
