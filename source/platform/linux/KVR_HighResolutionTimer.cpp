#include "kavrone/runtime/KVR_HighResolutionTimer.h"

#include <time.h>

uint64_t KVR_HighResolutionTimer::getTime() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000ULL + static_cast<uint64_t>(now.tv_nsec) / 1000ULL;
}
