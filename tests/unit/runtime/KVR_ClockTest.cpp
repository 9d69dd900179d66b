#include <gtest/gtest.h>

#include <thread>

#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_WaitCondition.h"
#include "runtime/KVR_Clock.h"

namespace {

// The load-time clock on a test scale; real time again afterwards.
class KVR_ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { KVR_Clock::setScalePerMille(1000); }
  const KVR_Clock& clock() const { return KVR_Clock::current(); }
};

// The real length of a wait: scaled and rounded up (997 ms at 0.2 is 200
// real ms, not 199, so a wait that times out has lasted its whole length by
// the clock), at least 1 ms when not zero, and a wait without limit stays
// without limit.
TEST_F(KVR_ClockTest, RealLengthOfAWaitFollowsTheScale) {
  struct Case {
    unsigned int perMille;
    uint64_t ms;
    uint64_t real;
  } const cases[] = {
      {1000, 10500, 10500},
      {10, 10500, 105},
      {10, 50, 1},
      {10, 0, 0},
      {10, KVR_WaitCondition::Infinite, KVR_WaitCondition::Infinite},
      {0, 20000, 20},  // 0 counts as 1
      {200, 997, 200},
  };
  for (const Case& c : cases) {
    KVR_Clock::setScalePerMille(c.perMille);
    EXPECT_EQ(clock().realMilliSeconds(c.ms), c.real) << c.perMille << " " << c.ms;
  }
}

// Under a scale, a sleep takes a fraction of its length in real time, and
// the clock's time moves by at least the whole length: code that sleeps and
// then measures sees the time it slept.
TEST_F(KVR_ClockTest, SleepAndTimeAgreeUnderAScale) {
  KVR_Clock::setScalePerMille(5);
  KVR_HighResolutionTimer real;
  const uint64_t before = clock().getElapsedMilliSeconds();
  clock().sleepMilliSeconds(20000);
  EXPECT_GE(clock().getElapsedMilliSeconds() - before, 20000u);
  EXPECT_GE(real.getElapsedMilliSeconds(), 100u);
  EXPECT_LT(real.getElapsedMilliSeconds(), 20000u);
}

// A change of scale goes on from the time reached: the time never goes back
// (nor leaps ahead by the ratio of the scales).
TEST_F(KVR_ClockTest, ChangingTheScaleKeepsTheTimeGoingForward) {
  KVR_Clock::setScalePerMille(10);
  clock().sleepMilliSeconds(5000);
  const uint64_t fast = clock().getElapsedMicroSeconds();
  KVR_Clock::setScalePerMille(1000);
  const uint64_t slow = clock().getElapsedMicroSeconds();
  EXPECT_GE(slow, fast);
  EXPECT_LT(slow - fast, 1000000u);
}

// A scaled wait on a condition runs out after its scaled length, with the
// clock moved by the whole limit and the mutex held again; and a wake-up
// from another thread ends it early.
TEST_F(KVR_ClockTest, ScaledWaitEndsOnTimeOutAndOnWakeUp) {
  KVR_Clock::setScalePerMille(5);
  KVR_Mutex mutex;
  KVR_WaitCondition condition;
  KVR_MutexLocker locker(mutex);

  KVR_HighResolutionTimer real;
  const uint64_t before = clock().getElapsedMilliSeconds();
  EXPECT_FALSE(clock().waitCondition(condition, mutex, 20000));
  EXPECT_GE(clock().getElapsedMilliSeconds() - before, 20000u);
  EXPECT_LT(real.getElapsedMilliSeconds(), 20000u);
  EXPECT_EQ(mutex.getLockCount(), 1);

  bool signalled = false;
  // The waiter holds the mutex until it waits, so the wake-up finds it
  // waiting.
  std::thread waker([&] {
    KVR_MutexLocker wakerLocker(mutex);
    signalled = true;
    condition.wakeAll();
  });
  bool woken = false;
  while (!signalled) woken = clock().waitCondition(condition, mutex, 3600000);
  waker.join();
  EXPECT_TRUE(woken);
  EXPECT_EQ(mutex.getLockCount(), 1);
}

}  // namespace
