#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/runtime/KVR_WaitCondition.h"

namespace {

// Threads that wait on one condition, each started only once the one before
// is inside its wait, so their arrival order is the order of start.
class Waiters {
 public:
  ~Waiters() {
    for (std::thread& thread : m_threads) thread.join();
  }

  // limitMs is the waiter's limit (Infinite for none).
  void start(int id, int priority, unsigned long long limitMs = KVR_WaitCondition::Infinite) {
    const int before = m_waiting.load();
    m_threads.emplace_back([this, id, priority, limitMs] {
      KVR_Thread::setCallingThreadPriority(priority);
      KVR_MutexLocker locker(mutex);
      ++m_waiting;
      const bool woken = condition.wait(&mutex, limitMs);
      std::lock_guard<std::mutex> guard(m_doneMutex);
      m_done.push_back(woken ? id : -id);
    });
    while (m_waiting.load() == before) KVR_Thread::msleep(1, false);
    // The waiter registers under the mutex it then releases: taking it here
    // proves the waiter is inside wait().
    KVR_MutexLocker sync(mutex);
  }

  // Waits until count waiters have left their wait; their ids in that order,
  // negative for one whose time ran out.
  std::vector<int> waitForDone(size_t count) {
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(m_doneMutex);
        if (m_done.size() >= count) return m_done;
      }
      KVR_Thread::msleep(1, false);
    }
  }

  void wakeOne() {
    KVR_MutexLocker locker(mutex);
    condition.wakeOne();
  }

  KVR_Mutex mutex;
  KVR_WaitCondition condition;

 private:
  std::atomic<int> m_waiting{0};
  std::vector<std::thread> m_threads;
  std::mutex m_doneMutex;
  std::vector<int> m_done;
};

// Waiters placed at the head, in the middle and at the tail of the list wake
// one per wakeOne, highest priority first, arrival order among equals.
TEST(KVR_WaitConditionTest, WakeOneOrderForEveryPlaceInTheList) {
  struct Case {
    std::vector<int> priorities;  // in arrival order; waiter ids count from 1
    std::vector<int> wakeOrder;
  };
  const Case cases[] = {
      {{KVR_Thread::PriorityNormal, KVR_Thread::PriorityNormal, KVR_Thread::PriorityNormal}, {1, 2, 3}},
      {{KVR_Thread::PriorityLowest, KVR_Thread::PriorityNormal, KVR_Thread::PriorityHighest}, {3, 2, 1}},
      {{KVR_Thread::PriorityNormal, KVR_Thread::PriorityLowest, KVR_Thread::PriorityAboveNormal,
        KVR_Thread::PriorityNormal, KVR_Thread::PriorityHighest},
       {5, 3, 1, 4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.priorities));
    Waiters waiters;
    for (size_t i = 0; i < c.priorities.size(); ++i) waiters.start(static_cast<int>(i + 1), c.priorities[i]);
    for (size_t woken = 1; woken <= c.priorities.size(); ++woken) {
      waiters.wakeOne();
      waiters.waitForDone(woken);
    }
    EXPECT_EQ(waiters.waitForDone(c.priorities.size()), c.wakeOrder);
  }
}

// A waiter whose time runs out leaves the middle of the list; the ones before
// and after it are still woken, in order, and a wakeAll reaches every waiter.
TEST(KVR_WaitConditionTest, TimedOutWaiterLeavesTheListWhole) {
  Waiters waiters;
  waiters.start(1, KVR_Thread::PriorityHighest);
  waiters.start(3, KVR_Thread::PriorityLowest);
  waiters.start(4, KVR_Thread::PriorityLowest);
  // Arrives last, between 1 and 3 by its priority.
  waiters.start(2, KVR_Thread::PriorityNormal, 20);
  EXPECT_EQ(waiters.waitForDone(1), std::vector<int>({-2}));
  waiters.wakeOne();
  EXPECT_EQ(waiters.waitForDone(2), std::vector<int>({-2, 1}));
  {
    KVR_MutexLocker locker(waiters.mutex);
    waiters.condition.wakeAll();
  }
  std::vector<int> done = waiters.waitForDone(4);
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[2] + done[3], 7);  // 3 and 4, both woken, in either order
  EXPECT_GT(done[2] * done[3], 0);
}

// Two threads hand a turn back and forth through one condition many times;
// a lost wake-up shows as a wait that runs out of its (long) limit.
TEST(KVR_WaitConditionTest, PingPongLosesNoWakeUp) {
  KVR_Mutex mutex;
  KVR_WaitCondition condition;
  int turn = 0;
  std::atomic<bool> lost{false};
  const int rounds = 2000;
  auto player = [&](int me) {
    for (int i = 0; i < rounds && !lost; ++i) {
      KVR_MutexLocker locker(mutex);
      while (turn != me && !lost) {
        if (!condition.wait(&mutex, 10000) && turn != me) lost = true;
      }
      turn = 1 - me;
      condition.wakeAll();
    }
  };
  std::thread other(player, 1);
  player(0);
  other.join();
  EXPECT_FALSE(lost.load());
  EXPECT_EQ(mutex.getLockCount(), 0);
}

}  // namespace
