#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "kavrone/runtime/KVR_ReadWriteLock.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/runtime/KVR_WaitCondition.h"

namespace {

bool tryLockFromOtherThread(KVR_Mutex& mutex) {
  bool taken = false;
  std::thread([&] {
    taken = mutex.tryLock();
    if (taken) mutex.unlock();
  }).join();
  return taken;
}

TEST(KVR_MutexTest, RecursiveWithReadableCount) {
  KVR_Mutex mutex(KVR_Mutex::Mode0);
  EXPECT_EQ(mutex.getMode(), KVR_Mutex::Mode0);
  mutex.lock();
  mutex.lock();
  EXPECT_EQ(mutex.getLockCount(), 2);
  EXPECT_FALSE(tryLockFromOtherThread(mutex));
  mutex.unlock();
  EXPECT_FALSE(tryLockFromOtherThread(mutex));
  mutex.unlock();
  EXPECT_EQ(mutex.getLockCount(), 0);
  EXPECT_TRUE(tryLockFromOtherThread(mutex));
}

TEST(KVR_MutexTest, LockerHoldsForItsScopeAndAcceptsNull) {
  KVR_Mutex mutex;
  {
    KVR_MutexLocker locker(mutex);
    EXPECT_FALSE(tryLockFromOtherThread(mutex));
  }
  EXPECT_TRUE(tryLockFromOtherThread(mutex));
  KVR_MutexLocker none(static_cast<KVR_Mutex*>(nullptr));
}

TEST(KVR_ReadWriteLockTest, ReadersShareWritersExclude) {
  KVR_ReadWriteLock lock;
  lock.lockForRead();
  bool secondReader = false;
  std::thread([&] {
    secondReader = lock.tryLockForRead();
    if (secondReader) lock.unlock();
  }).join();
  EXPECT_TRUE(secondReader);

  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    KVR_RWLLocker locker(&lock, 1);
    writerIn = true;
  });
  KVR_Thread::msleep(30, false);
  EXPECT_FALSE(writerIn.load());
  lock.unlock();
  writer.join();
  EXPECT_TRUE(writerIn.load());
}

TEST(KVR_ReadWriteLockTest, UnknownModeTakesNothing) {
  KVR_ReadWriteLock lock;
  {
    KVR_RWLLocker locker(&lock, 2);
    EXPECT_TRUE(lock.tryLockForWrite());
    lock.unlock();
  }
  // The locker released nothing it did not take.
  EXPECT_TRUE(lock.tryLockForWrite());
  lock.unlock();
  KVR_RWLLocker none(nullptr, 1);
}

TEST(KVR_WaitConditionTest, WakeOneFollowsPriorityThenArrival) {
  KVR_Mutex mutex;
  KVR_WaitCondition condition;
  std::mutex orderMutex;
  std::vector<int> order;
  std::atomic<int> waiting{0};
  auto waiter = [&](int id, int priority) {
    KVR_Thread::setCallingThreadPriority(priority);
    KVR_MutexLocker locker(mutex);
    ++waiting;
    condition.wait(&mutex);
    std::lock_guard<std::mutex> guard(orderMutex);
    order.push_back(id);
  };
  std::vector<std::thread> threads;
  const int priorities[] = {KVR_Thread::PriorityNormal, KVR_Thread::PriorityHighest, KVR_Thread::PriorityNormal};
  for (int id = 0; id < 3; ++id) {
    threads.emplace_back(waiter, id, priorities[id]);
    while (waiting.load() <= id) KVR_Thread::msleep(1, false);
    // The waiter registers under the mutex it then releases; taking it here
    // proves the waiter is inside wait().
    KVR_MutexLocker sync(mutex);
  }
  auto wakeAndWaitFor = [&](size_t count) {
    {
      KVR_MutexLocker locker(mutex);
      condition.wakeOne();
    }
    for (;;) {
      std::lock_guard<std::mutex> guard(orderMutex);
      if (order.size() >= count) return;
    }
  };
  wakeAndWaitFor(1);
  wakeAndWaitFor(2);
  wakeAndWaitFor(3);
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, std::vector<int>({1, 0, 2}));
}

TEST(KVR_WaitConditionTest, WakeUpsAreNotRememberedAndLimitsHold) {
  KVR_Mutex mutex;
  KVR_WaitCondition condition;
  EXPECT_FALSE(condition.wait(nullptr, 10));
  condition.wakeOne();
  KVR_MutexLocker locker(mutex);
  EXPECT_FALSE(condition.wait(&mutex, 0));
  KVR_HighResolutionTimer timer;
  EXPECT_FALSE(condition.wait(&mutex, 50));
  EXPECT_GE(timer.getElapsedMilliSeconds(), 50u);
  // The mutex is held again after the wait.
  EXPECT_EQ(mutex.getLockCount(), 1);
}

}  // namespace
