#pragma once

#include <cstddef>

// Operating-system source of random bytes.
class KVR_RandomGeneratorPlateform {
 public:
  // False, with the reason as the thread's system error, when the system
  // cannot produce the bytes.
  static bool fill(void* buffer, size_t length);
};
