#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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

// Bounds the waits that must end: a passing run never comes near it, a
// failing one stops instead of hanging. Real time, as no library wait is
// measured with it.
constexpr std::chrono::seconds kBound{60};

// Set once by one thread, waited for by another.
class Latch {
 public:
  void set() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_set = true;
    m_changed.notify_all();
  }
  bool waitWithinBound() {
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_changed.wait_for(guard, kBound, [this] { return m_set; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_set = false;
};

// A thread whose wait missed the bound is blocked for good and can never be
// joined: the run stops here with the reason.
void requireWithinBound(Latch& latch, const char* what) {
  if (latch.waitWithinBound()) return;
  std::fprintf(stderr, "Blocked for good: %s\n", what);
  std::abort();
}

// Mode 0 asks for a read, 1 for a write.
bool grantedToOtherThread(KVR_ReadWriteLock& lock, int mode) {
  bool granted = false;
  std::thread([&] {
    granted = mode == 0 ? lock.tryLockForRead() : lock.tryLockForWrite();
    if (granted) lock.unlock();
  }).join();
  return granted;
}

// Held for reading, a new reader is refused only once a writer waits.
bool waitUntilAWriterWaits(KVR_ReadWriteLock& lock) {
  const auto limit = std::chrono::steady_clock::now() + kBound;
  while (grantedToOtherThread(lock, 0)) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(KVR_ReadWriteLockTest, ReadersShareAndAWaitingWriterHoldsOffNewReaders) {
  KVR_ReadWriteLock lock;
  lock.lockForRead();
  EXPECT_TRUE(grantedToOtherThread(lock, 0));
  EXPECT_FALSE(grantedToOtherThread(lock, 1));

  std::atomic<bool> writerIn{false};
  Latch writerHolds, writerMayLeave;
  std::thread writer([&] {
    lock.lockForWrite();
    writerIn = true;
    writerHolds.set();
    writerMayLeave.waitWithinBound();
    lock.unlock();
  });
  EXPECT_TRUE(waitUntilAWriterWaits(lock));
  EXPECT_FALSE(writerIn.load());
  lock.unlock();
  EXPECT_TRUE(writerHolds.waitWithinBound());
  // The writer excludes everyone else.
  EXPECT_FALSE(grantedToOtherThread(lock, 0));
  EXPECT_FALSE(grantedToOtherThread(lock, 1));
  writerMayLeave.set();
  writer.join();
  EXPECT_TRUE(grantedToOtherThread(lock, 0));
  EXPECT_TRUE(grantedToOtherThread(lock, 1));
}

// A nested read that waited behind the writer would wait for ever: the writer
// waits for this very read to end.
TEST(KVR_ReadWriteLockTest, ReaderReentersWhileAWriterWaits) {
  KVR_ReadWriteLock lock;
  Latch holding, writerWaits, nestedDone, writerIn;
  int nestedReads = 0;
  std::thread reader([&] {
    KVR_RWLLocker outer(&lock, 0);
    holding.set();
    writerWaits.waitWithinBound();
    {
      KVR_RWLLocker nested(&lock, 0);
      if (lock.tryLockForRead()) {
        ++nestedReads;
        lock.unlock();
      }
      ++nestedReads;
    }
    // Still held for reading after the nested ones: the writer stays out.
    if (!grantedToOtherThread(lock, 1)) ++nestedReads;
    nestedDone.set();
  });
  requireWithinBound(holding, "reader start");
  std::thread writer([&] {
    KVR_RWLLocker locker(&lock, 1);
    writerIn.set();
  });
  EXPECT_TRUE(waitUntilAWriterWaits(lock));
  writerWaits.set();
  requireWithinBound(nestedDone, "nested read behind a waiting writer");
  reader.join();
  requireWithinBound(writerIn, "writer after the reader left");
  writer.join();
  EXPECT_EQ(nestedReads, 3);
}

// The readers hand the lock on so that it is never free between two reads,
// as emissions on three threads do; a writer must still get in. A reader
// leaves alone only once a writer waits, when no other reader can come.
TEST(KVR_ReadWriteLockTest, WriterGetsInWhileThreeReadersNeverLetGo) {
  KVR_ReadWriteLock lock;
  std::atomic<int> holding{0};
  std::atomic<int> reads{0};
  std::atomic<bool> writerWaits{false};
  std::atomic<bool> stop{false};
  auto reader = [&] {
    while (!stop) {
      lock.lockForRead();
      ++holding;
      ++reads;
      for (;;) {
        int now = holding.load();
        const bool mayLeave = now >= 2 || writerWaits || stop;
        if (mayLeave && holding.compare_exchange_weak(now, now - 1)) break;
        std::this_thread::yield();
      }
      lock.unlock();
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) readers.emplace_back(reader);
  std::thread probe([&] {
    while (!stop && !writerWaits) {
      if (lock.tryLockForRead()) {
        lock.unlock();
        std::this_thread::yield();
      } else {
        writerWaits = true;
      }
    }
  });
  const auto limit = std::chrono::steady_clock::now() + kBound;
  while (reads.load() < 30 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_GE(reads.load(), 30);

  Latch writerIn;
  std::thread writer([&] {
    KVR_RWLLocker locker(&lock, 1);
    writerIn.set();
  });
  EXPECT_TRUE(writerIn.waitWithinBound());
  // Stopped readers leave alone, so a writer kept out gets in now too.
  stop = true;
  writer.join();
  probe.join();
  for (auto& thread : readers) thread.join();
}

TEST(KVR_ReadWriteLockTest, WriterReentersInEitherModeAndOnlyHoldersRelease) {
  KVR_ReadWriteLock lock;
  lock.lockForWrite();
  lock.lockForRead();
  EXPECT_TRUE(lock.tryLockForRead());
  EXPECT_TRUE(lock.tryLockForWrite());
  lock.lock(1);
  // A thread that holds nothing releases nothing.
  std::thread([&] { lock.unlock(); }).join();
  for (int takes = 5; takes > 0; --takes) {
    EXPECT_FALSE(grantedToOtherThread(lock, 0)) << takes << " takes left";
    lock.unlock();
  }
  EXPECT_TRUE(grantedToOtherThread(lock, 1));
}

TEST(KVR_ReadWriteLockTest, ReaderAskingToWriteIsRefusedOrStopped) {
  KVR_ReadWriteLock lock;
  lock.lockForRead();
  EXPECT_FALSE(lock.tryLockForWrite());
  lock.unlock();
  EXPECT_TRUE(grantedToOtherThread(lock, 1));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        lock.lockForRead();
        lock.lockForWrite();
      },
      "holds the lock for reading asked for it for writing");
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
