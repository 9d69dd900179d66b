#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <stdint.h>

// SHA-256 message digest with a byte-oriented streaming context: init, update
// any number of times with any lengths, final. Exported with C linkage.

#ifdef __cplusplus
extern "C" {
#endif

// 104 bytes, fields in this order.
typedef struct sha256_context {
  uint32_t total[2];   // bytes hashed so far: low word, then high word
  uint32_t state[8];   // working hash words
  uint8_t buffer[64];  // bytes of the current incomplete 64-byte block
} sha256_context;

// Starts a new message.
KVR_API void sha256_init(sha256_context* context);
// Adds length bytes; a length of 0 does nothing.
KVR_API void sha256_update(sha256_context* context, const unsigned char* data, unsigned int length);
// Pads and writes the 32-byte digest. The context is not reset: initialise it
// again before reuse.
KVR_API void sha256_final(sha256_context* context, unsigned char digest[32]);
// One-shot digest.
KVR_API void sha256(const unsigned char* data, unsigned int length, unsigned char digest[32]);

#ifdef __cplusplus
}
#endif
