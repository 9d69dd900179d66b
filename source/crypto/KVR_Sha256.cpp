#include "kavrone/crypto/KVR_Sha256.h"

#include <cstring>

#include "runtime/KVR_CryptoWipe.h"

static_assert(sizeof(sha256_context) == 104, "sha256_context layout");

namespace {

constexpr uint32_t kInitialState[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                       0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

inline uint32_t rotr(uint32_t value, int bits) {
  return (value >> bits) | (value << (32 - bits));
}

inline uint32_t loadBigEndian(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void processBlock(sha256_context* context, const uint8_t* block) {
  uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = loadBigEndian(block + 4 * t);
  for (int t = 16; t < 64; ++t) {
    uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }

  uint32_t v[8];
  std::memcpy(v, context->state, sizeof(v));
  for (int t = 0; t < 64; ++t) {
    uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
    uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    uint32_t temp1 = v[7] + s1 + choice + kRoundConstants[t] + w[t];
    uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
    uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    uint32_t temp2 = s0 + majority;
    v[7] = v[6];
    v[6] = v[5];
    v[5] = v[4];
    v[4] = v[3] + temp1;
    v[3] = v[2];
    v[2] = v[1];
    v[1] = v[0];
    v[0] = temp1 + temp2;
  }
  for (int i = 0; i < 8; ++i) context->state[i] += v[i];
}

// Bytes waiting in the buffer: the byte count modulo the block size.
inline uint32_t waitingBytes(const sha256_context* context) {
  return context->total[0] & 63u;
}

void addToTotal(sha256_context* context, uint32_t length) {
  context->total[0] += length;
  if (context->total[0] < length) ++context->total[1];
}

}  // namespace

extern "C" {

void sha256_init(sha256_context* context) {
  context->total[0] = context->total[1] = 0;
  std::memcpy(context->state, kInitialState, sizeof(kInitialState));
  std::memset(context->buffer, 0, sizeof(context->buffer));
}

void sha256_update(sha256_context* context, const unsigned char* data, unsigned int length) {
  if (length == 0) return;
  uint32_t waiting = waitingBytes(context);
  addToTotal(context, length);
  if (waiting != 0) {
    uint32_t free = 64 - waiting;
    if (length < free) {
      std::memcpy(context->buffer + waiting, data, length);
      return;
    }
    std::memcpy(context->buffer + waiting, data, free);
    processBlock(context, context->buffer);
    data += free;
    length -= free;
  }
  while (length >= 64) {
    processBlock(context, data);
    data += 64;
    length -= 64;
  }
  if (length) std::memcpy(context->buffer, data, length);
}

void sha256_final(sha256_context* context, unsigned char digest[32]) {
  uint64_t bits = ((uint64_t(context->total[1]) << 32) | context->total[0]) * 8u;
  uint32_t index = waitingBytes(context);
  context->buffer[index++] = 0x80;
  if (index > 56) {
    std::memset(context->buffer + index, 0, 64 - index);
    processBlock(context, context->buffer);
    index = 0;
  }
  std::memset(context->buffer + index, 0, 56 - index);
  for (int i = 0; i < 8; ++i) context->buffer[56 + i] = uint8_t(bits >> (56 - 8 * i));
  processBlock(context, context->buffer);

  for (int i = 0; i < 32; ++i) digest[i] = uint8_t(context->state[i / 4] >> (24 - 8 * (i % 4)));
}

void sha256(const unsigned char* data, unsigned int length, unsigned char digest[32]) {
  sha256_context context;
  sha256_init(&context);
  sha256_update(&context, data, length);
  sha256_final(&context, digest);
  KVR_SecureWipe(&context, sizeof(context));
}

}  // extern "C"
