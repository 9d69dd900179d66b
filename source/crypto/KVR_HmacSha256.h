#pragma once

#include <cstddef>
#include <cstdint>

#include "kavrone/crypto/KVR_Sha256.h"

// HMAC-SHA256 (block size 64). The keys belong to the callers; the context
// holds key-derived pads and is wiped by the final step.
struct hmac_sha256_context {
  sha256_context inner;
  sha256_context outer;
  uint8_t innerPad[64];
  uint8_t outerPad[64];
};

void hmac_sha256_init(hmac_sha256_context* context, const unsigned char* key, unsigned int keyLength);
// Adds message bytes: the update of the inner digest.
void sha256_update(hmac_sha256_context* context, const unsigned char* data, unsigned int length);
// Writes the first n bytes (n at most 32) of the MAC, then wipes the context;
// initialise it again before reuse.
void hmac_sha256_final(hmac_sha256_context* context, unsigned char* mac, unsigned int n);
// One-shot MAC of a message.
void hmac_sha256(const unsigned char* key, unsigned int keyLength, const unsigned char* message,
                 unsigned int messageLength, unsigned char* mac, unsigned int n);
