#pragma once

#include <cstddef>
#include <cstdint>

// SHA-1 streaming context: init, any number of updates of any length, final.
// 96 bytes, fields in this order.
struct sha1_context {
  uint32_t state[5];   // working hash words
  uint32_t blocks[2];  // complete 64-byte blocks processed: low word, then high word
  uint8_t buffer[64];  // bytes of the current incomplete block
  uint32_t index;      // number of bytes waiting in buffer (0 to 63)
};
static_assert(sizeof(sha1_context) == 96, "sha1_context layout");

void sha1_init(sha1_context* context);
// Adds length bytes of data (length comes before data).
void sha1_update(sha1_context* context, size_t length, const void* data);
// Pads, writes the first n bytes (n at most 20) of the big-endian digest, then
// resets the context to its initial values so that it can be reused at once.
void sha1_final(sha1_context* context, size_t n, uint8_t* digest);

// SHA-1 digests for the library's own users (the hashed machine identity).
class KVR_Sha1 {
 public:
  static constexpr size_t DigestSize = 20;

  KVR_Sha1() { sha1_init(&m_context); }
  ~KVR_Sha1();

  // One-shot digest.
  static void hash(const void* data, size_t length, uint8_t digest[20]);

  void update(const void* data, size_t length) { sha1_update(&m_context, length, data); }
  // Writes the 20-byte digest and starts a new message.
  void final(uint8_t digest[20]) { sha1_final(&m_context, DigestSize, digest); }

 private:
  sha1_context m_context;
};
