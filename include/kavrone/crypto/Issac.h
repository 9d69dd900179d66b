#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

// The ISAAC random-number generator over a state of BITS bits (N = BITS / 32
// words of results and of memory). Issac<256> (8 words) and Issac<1024> (32
// words) are the library's key-stream generators; a state of 8192 bits is the
// published 256-word generator.
//
// Construction does nothing: call init before the first rgn. The object holds
// no allocation and is trivially copyable; an owner that seeds it with secret
// material wipes it when done.
template <int BITS>
class KVR_API Issac {
 public:
  static constexpr unsigned int N = unsigned(BITS) / 32;
  static_assert(BITS % 256 == 0 && (N & (N - 1)) == 0, "the state is a power-of-two count of eight-word groups");

  // flag 0: start from the generator's own unseeded state (seed unused).
  // Otherwise seed points to N 32-bit words in the machine's byte order
  // (4 * N bytes) and must not be null.
  void init(int flag, const void* seed);
  // The next 32-bit output word; a batch is read from its last word down.
  uint32_t rgn();

 private:
  void refill();

  uint32_t count;  // results still unread
  uint32_t results[N];
  uint32_t memory[N];
  uint32_t a, b, c;
};

namespace kvr_isaac_detail {

inline void mix(uint32_t* v) {
  v[0] ^= v[1] << 11, v[3] += v[0], v[1] += v[2];
  v[1] ^= v[2] >> 2, v[4] += v[1], v[2] += v[3];
  v[2] ^= v[3] << 8, v[5] += v[2], v[3] += v[4];
  v[3] ^= v[4] >> 16, v[6] += v[3], v[4] += v[5];
  v[4] ^= v[5] << 10, v[7] += v[4], v[5] += v[6];
  v[5] ^= v[6] >> 4, v[0] += v[5], v[6] += v[7];
  v[6] ^= v[7] << 8, v[1] += v[6], v[7] += v[0];
  v[7] ^= v[0] >> 9, v[2] += v[7], v[0] += v[1];
}

constexpr unsigned int log2(unsigned int n) {
  return n <= 1 ? 0 : 1 + log2(n / 2);
}

}  // namespace kvr_isaac_detail

template <int BITS>
void Issac<BITS>::init(int flag, const void* seed) {
  using kvr_isaac_detail::mix;
  a = b = c = 0;
  uint32_t v[8];
  for (uint32_t& word : v) word = 0x9e3779b9u;  // the golden ratio
  for (int i = 0; i < 4; ++i) mix(v);

  if (flag) {
    std::memcpy(results, seed, sizeof(results));
    for (const uint32_t* source : {static_cast<const uint32_t*>(results), static_cast<const uint32_t*>(memory)}) {
      for (unsigned int i = 0; i < N; i += 8) {
        for (int j = 0; j < 8; ++j) v[j] += source[i + j];
        mix(v);
        std::memcpy(memory + i, v, sizeof(v));
      }
    }
  } else {
    for (unsigned int i = 0; i < N; i += 8) {
      mix(v);
      std::memcpy(memory + i, v, sizeof(v));
    }
  }
  refill();
  count = N;
}

template <int BITS>
uint32_t Issac<BITS>::rgn() {
  if (count == 0) {
    refill();
    count = N;
  }
  return results[--count];
}

template <int BITS>
void Issac<BITS>::refill() {
  constexpr unsigned int half = N / 2;
  constexpr unsigned int shift = 2 + kvr_isaac_detail::log2(N);
  b += ++c;
  for (unsigned int i = 0; i < N; ++i) {
    switch (i & 3) {
      case 0:
        a ^= a << 13;
        break;
      case 1:
        a ^= a >> 6;
        break;
      case 2:
        a ^= a << 2;
        break;
      default:
        a ^= a >> 16;
        break;
    }
    uint32_t x = memory[i];
    a += memory[(i + half) % N];
    uint32_t y = memory[(x >> 2) % N] + a + b;
    memory[i] = y;
    b = memory[(y >> shift) % N] + x;
    results[i] = b;
  }
}

// The two generators the library exports.
extern template class Issac<256>;
extern template class Issac<1024>;
