/*
 * Computes SHA-1 digests of data that arrives in pieces. Updates feed whole 64-byte blocks to
 * processBlock and keep the remainder in the context, which carries all state between calls.
 * Finishing pads the remainder, writes the digest and leaves the context ready for a new message.
 */
#include "runtime/KVR_Sha1.h"

#include <cstring>

#include "runtime/KVR_CryptoWipe.h"

namespace {

constexpr uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// bits must stay within 1 to 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
inline uint32_t rotl(uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

// Built from single bytes, so neither the host's byte order nor the alignment of the input
// matters.
inline uint32_t loadBigEndian(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void processBlock(sha1_context* context, const uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = loadBigEndian(block + 4 * t);
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  uint32_t a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3],
           e = context->state[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    uint32_t temp = rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  context->state[0] += a;
  context->state[1] += b;
  context->state[2] += c;
  context->state[3] += d;
  context->state[4] += e;

  // Carries into the high word when the low word wraps to 0, giving a 64-bit block count.
  if (++context->blocks[0] == 0) ++context->blocks[1];
}

}  // namespace

void sha1_init(sha1_context* context) {
  std::memcpy(context->state, kInitialState, sizeof(kInitialState));
  context->blocks[0] = context->blocks[1] = 0;
  std::memset(context->buffer, 0, sizeof(context->buffer));
  context->index = 0;
}

void sha1_update(sha1_context* context, size_t length, const void* data) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (length == 0) return;
  // With 60 bytes waiting and 10 arriving, 4 complete the block and 6 end up in the buffer. A
  // length equal to the free space is processed at once, so index never rests at 64.
  if (context->index != 0) {
    size_t free = 64 - context->index;
    if (length < free) {
      std::memcpy(context->buffer + context->index, bytes, length);
      context->index += uint32_t(length);
      return;
    }
    std::memcpy(context->buffer + context->index, bytes, free);
    processBlock(context, context->buffer);
    bytes += free;
    length -= free;
    context->index = 0;
  }
  while (length >= 64) {
    processBlock(context, bytes);
    bytes += 64;
    length -= 64;
  }
  std::memcpy(context->buffer, bytes, length);
  context->index = uint32_t(length);
}

void sha1_final(sha1_context* context, size_t n, uint8_t* digest) {
  // The bit length counts the whole blocks and the waiting bytes.
  uint64_t blocks = (uint64_t(context->blocks[1]) << 32) | context->blocks[0];
  // Taken before padding, because processBlock raises the block count. One block and 3 waiting
  // bytes give 512 + 24 = 536 bits.
  uint64_t bits = blocks * 512u + uint64_t(context->index) * 8u;

  uint32_t index = context->index;
  context->buffer[index++] = 0x80;
  // The length field needs the last 8 bytes. With 55 bytes waiting, the marker leaves exactly 8;
  // with 56 it leaves 7, so a second block is needed.
  if (64 - index < 8) {
    std::memset(context->buffer + index, 0, 64 - index);
    processBlock(context, context->buffer);
    index = 0;
  }
  std::memset(context->buffer + index, 0, 56 - index);
  for (int i = 0; i < 8; ++i) context->buffer[56 + i] = uint8_t(bits >> (56 - 8 * i));
  processBlock(context, context->buffer);

  if (n > 20) n = 20;
  for (size_t i = 0; i < n; ++i) digest[i] = uint8_t(context->state[i / 4] >> (24 - 8 * (i % 4)));

  KVR_SecureWipe(context, sizeof(*context));
  sha1_init(context);
}

KVR_Sha1::~KVR_Sha1() {
  KVR_SecureWipe(&m_context, sizeof(m_context));
}

void KVR_Sha1::hash(const void* data, size_t length, uint8_t digest[20]) {
  sha1_context context;
  sha1_init(&context);
  sha1_update(&context, length, data);
  sha1_final(&context, DigestSize, digest);
}
