#pragma once

#include <chrono>
#include <cstdint>

// A short busy wait, for a wait that ends within microseconds, where going
// to sleep and being woken costs more than the wait itself (a sleeping
// thread's wake-up takes several microseconds, more on a virtual machine).
// The limit is real time, not the library's clock: a test's clock that does
// not move must not make it endless.

inline void kvrSpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// Polls ready() for up to the given time; true once it held.
template <class Ready>
bool kvrSpinUntil(Ready ready, uint32_t microseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  for (uint32_t polls = 1;; ++polls) {
    if (ready()) return true;
    kvrSpinPause();
    // The clock is read now and then only: a read costs tens of polls.
    if (polls % 16 == 0 && std::chrono::steady_clock::now() >= end) return ready();
  }
}
