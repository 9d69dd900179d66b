#pragma once

#include <cstdint>

// Static queries about the running machine and process.
class KVR_System {
 public:
  // Time since the library was loaded.
  static uint64_t getElapsedMicroSeconds();
  static uint64_t getElapsedMilliSeconds();
  static uint64_t getElapsedSeconds();
};
