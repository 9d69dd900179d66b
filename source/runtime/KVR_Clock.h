#pragma once

#include <cstdint>

class KVR_Mutex;
class KVR_WaitCondition;

// The library's one time base: every module reads the time, sleeps and waits
// on a condition with a limit through the current clock, so that a test can
// run the fixed waits of seconds (protocol time-outs, pauses between
// attempts) on a shortened time while the counts of polls and retries stay
// what they are in real time. Durations are in milliseconds of the clock.
//
// The default is the load-time clock: the process's monotonic counter,
// started with the library's static objects, in real time. Tests either set
// its scale (setScalePerMille) or install a clock of their own (install).
//
// Threads: the time, sleep and wait calls of a clock may run on any thread,
// concurrently. A clock a test installs must stay alive, and installed,
// while any thread may call through it: install it before starting the
// threads that use it (log lines read the time too) and remove it after they
// have stopped. setScalePerMille may be called from any thread; it is meant
// for test set-up.
class KVR_Clock {
 public:
  virtual ~KVR_Clock() = default;

  // Time on this clock since its origin; never goes back.
  virtual uint64_t getElapsedMicroSeconds() const = 0;
  uint64_t getElapsedMilliSeconds() const { return getElapsedMicroSeconds() / 1000; }

  // Pauses the calling thread for ms milliseconds of this clock.
  virtual void sleepMilliSeconds(uint64_t ms) const;
  // Waits on condition, whose mutex the caller holds exactly once, until it
  // is woken or ms milliseconds of this clock have passed
  // (KVR_WaitCondition::Infinite waits without limit); true when woken. As
  // with the condition itself, the caller tests its state again after.
  virtual bool waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms) const;
  // The real milliseconds that ms milliseconds of this clock last: for a
  // wait the library runs on a primitive of its own (a poll on sockets).
  // Such a wait does not move a clock that only moves by its own waits.
  virtual uint64_t realMilliSeconds(uint64_t ms) const;

  // Installs a clock (not owned); null restores the load-time clock. For
  // test set-up; see the threading note above.
  static void install(const KVR_Clock* clock);
  static const KVR_Clock& current();

  // Runs the load-time clock on a test scale, in thousandths: each sleep and
  // wait lasts perMille / 1000 of its length in real time (at least 1 ms
  // when it is not zero; waits without limit stay so) and the clock's time
  // runs faster by the inverse, so that the time read agrees with the waits.
  // 1000, the default, is real time; 0 counts as 1. The time goes on from
  // where it stands when the scale changes. A clock installed in the
  // load-time clock's place keeps its own time.
  static void setScalePerMille(unsigned int perMille);
};
