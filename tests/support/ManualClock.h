#pragma once

#include <atomic>
#include <cstdint>

#include "kavrone/runtime/KVR_WaitCondition.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Seam.h"

// A clock the test sets by hand, installed for the lifetime of the object in
// place of the clock installed before it, which it puts back (create it
// before any thread that reads the time). Only the test and the
// code's own pauses move it: a sleep moves it by its length at once, and a
// wait with a limit runs out at once, moving it by the limit (a wait without
// limit waits for its wake-up). Counts the sleeps.
class ManualClock : public KVR_Clock {
 public:
  ManualClock() = default;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void setMilliSeconds(uint64_t ms) { m_us = ms * 1000; }
  void advanceMilliSeconds(uint64_t ms) { m_us += ms * 1000; }
  int sleeps() const { return m_sleeps.load(); }

  uint64_t getElapsedMicroSeconds() const override { return m_us.load(); }
  void sleepMilliSeconds(uint64_t ms) const override {
    ++m_sleeps;
    m_us += ms * 1000;
  }
  bool waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms) const override {
    if (ms == KVR_WaitCondition::Infinite) return condition.wait(&mutex);
    m_us += ms * 1000;
    return false;
  }

 private:
  mutable std::atomic<uint64_t> m_us{0};
  mutable std::atomic<int> m_sleeps{0};
  // Last, so the clock is whole before it is installed and taken away first.
  KVR_ScopedSeam<const KVR_Clock> m_installed{this};
};
