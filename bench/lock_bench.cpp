// The read-write lock: how long a writer waits for it while 1 to 3 threads
// keep reading it (each read held across a short piece of work and taken
// again at once, as emissions on several threads take a listener list), set
// against the same writer on a free lock; and what a read costs one thread,
// first and nested, set against std::shared_mutex; and what an uncontended
// lock and unlock of the recursive mutex costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_ReadWriteLock.h"

namespace {

using Clock = std::chrono::steady_clock;

class ContinuousReaders {
 public:
  ContinuousReaders(KVR_ReadWriteLock& lock, int count) {
    for (int i = 0; i < count; ++i) {
      m_threads.emplace_back([this, &lock] {
        while (!m_stop.load(std::memory_order_relaxed)) {
          lock.lockForRead();
          for (int k = 0; k < 200; ++k) benchmark::DoNotOptimize(k);
          lock.unlock();
        }
      });
    }
  }
  ~ContinuousReaders() {
    m_stop = true;
    for (auto& thread : m_threads) thread.join();
  }
  ContinuousReaders(const ContinuousReaders&) = delete;
  ContinuousReaders& operator=(const ContinuousReaders&) = delete;

 private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

double writeNanoSeconds(KVR_ReadWriteLock& lock, int rounds) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    lock.lockForWrite();
    lock.unlock();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
}

void BM_WriterUnderReaders(benchmark::State& state) {
  KVR_ReadWriteLock lock;
  const double freeNs = writeNanoSeconds(lock, 10000);
  ContinuousReaders readers(lock, static_cast<int>(state.range(0)));
  double totalNs = 0;
  double worstNs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    lock.lockForWrite();
    const double waitedNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    lock.unlock();
    totalNs += waitedNs;
    worstNs = std::max(worstNs, waitedNs);
  }
  const double meanNs = totalNs / static_cast<double>(state.iterations());
  state.counters["wait_mean_ns"] = meanNs;
  state.counters["wait_max_us"] = worstNs / 1000;
  state.counters["free_lock_ns"] = freeNs;
  state.counters["ratio_to_free_lock"] = meanNs / freeNs;
}
BENCHMARK(BM_WriterUnderReaders)->DenseRange(1, 3)->UseRealTime();

void BM_Read(benchmark::State& state) {
  KVR_ReadWriteLock lock;
  std::shared_mutex reference;
  constexpr int kRounds = 10000;
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    reference.lock_shared();
    reference.unlock_shared();
  }
  const double referenceNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kRounds;
  // Arg 1: the thread already holds a read, as a listener that emits again.
  const bool nested = state.range(0) != 0;
  if (nested) lock.lockForRead();
  const auto begin = Clock::now();
  for (auto _ : state) {
    lock.lockForRead();
    lock.unlock();
  }
  const double readNs =
      std::chrono::duration<double, std::nano>(Clock::now() - begin).count() / static_cast<double>(state.iterations());
  if (nested) lock.unlock();
  state.counters["shared_mutex_ns"] = referenceNs;
  state.counters["ratio_to_shared_mutex"] = readNs / referenceNs;
}
BENCHMARK(BM_Read)->Arg(0)->Arg(1);

// The time of one iteration is that of an uncontended lock and unlock.
void BM_MutexLockUnlock(benchmark::State& state) {
  KVR_Mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_MutexLockUnlock);

}  // namespace

BENCHMARK_MAIN();
