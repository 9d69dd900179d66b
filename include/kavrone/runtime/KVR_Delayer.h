#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>

// Pause a datagram sender takes after each datagram of a broadcast, so that
// replies have a chance to arrive. Implemented by the network buses.
class KVR_API KVR_Delayer {
 public:
  virtual ~KVR_Delayer() = default;
  // Blocks for a bounded time; returns a count (the buses: replies received).
  virtual uint32_t delay() = 0;
};
