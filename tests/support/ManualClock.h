#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/KVR_Clock.h"

// A clock the test sets by hand, installed for the lifetime of the object.
class ManualClock : public KVR_Clock {
 public:
  ManualClock() { KVR_Clock::install(this); }
  ~ManualClock() override { KVR_Clock::install(nullptr); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void setMilliSeconds(uint64_t ms) { m_us = ms * 1000; }
  uint64_t getElapsedMicroSeconds() const override { return m_us.load(); }

 private:
  std::atomic<uint64_t> m_us{0};
};
