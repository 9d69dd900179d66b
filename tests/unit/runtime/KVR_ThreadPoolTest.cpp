#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_ThreadPool.h"

namespace {

// Records its label into a shared log when it runs.
class RecordingJob : public KVR_ThreadPool::Job {
 public:
  RecordingJob(std::vector<std::string>* log, std::mutex* mutex, std::string label, std::function<void()> body = {})
      : KVR_Object("RecordingJob"), m_log(log), m_mutex(mutex), m_label(std::move(label)), m_body(std::move(body)) {}
  void run() override {
    if (m_body) m_body();
    std::lock_guard<std::mutex> guard(*m_mutex);
    m_log->push_back(m_label);
  }

 private:
  std::vector<std::string>* m_log;
  std::mutex* m_mutex;
  std::string m_label;
  std::function<void()> m_body;
};

class Gate {
 public:
  void open() { m_open = true; }
  void waitOpen() const {
    while (!m_open) KVR_Thread::msleep(1, false);
  }

 private:
  std::atomic<bool> m_open{false};
};

class KVR_ThreadPoolTest : public ::testing::Test {
 protected:
  std::vector<std::string> log;
  std::mutex mutex;
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> guard(mutex);
    return log;
  }
};

TEST_F(KVR_ThreadPoolTest, BusyPoolRunsQueuedJobsByPriorityUnsigned) {
  KVR_ThreadPool pool(1);
  Gate gate;
  std::atomic<bool> blockerRunning{false};
  RecordingJob blocker(&log, &mutex, "blocker", [&] {
    blockerRunning = true;
    gate.waitOpen();
  });
  pool.addJob(&blocker, 0);
  while (!blockerRunning) KVR_Thread::msleep(1, false);
  RecordingJob j10(&log, &mutex, "10"), j5a(&log, &mutex, "5a"), j7(&log, &mutex, "7"), j5b(&log, &mutex, "5b"),
      jMinus(&log, &mutex, "-1");
  pool.addJob(&jMinus, -1);
  pool.addJob(&j10, 10);
  pool.addJob(&j5a, 5);
  pool.addJob(&j7, 7);
  pool.addJob(&j5b, 5);
  EXPECT_EQ(pool.getPendingJobsCount(), 5);
  gate.open();
  ASSERT_TRUE(pool.waitForAllJobsDone(5000));
  EXPECT_EQ(snapshot(), std::vector<std::string>({"blocker", "5a", "5b", "7", "10", "-1"}));
  EXPECT_TRUE(pool.isAllJobsDone());
}

TEST_F(KVR_ThreadPoolTest, DelayedJobsEnterInDueOrderAndAnEarlierOneWakesTheDelayer) {
  KVR_ThreadPool pool(2);
  RecordingJob j300(&log, &mutex, "300"), j100(&log, &mutex, "100"), j200(&log, &mutex, "200");
  KVR_HighResolutionTimer timer;
  pool.addDelayedJob(300, &j300, 0);
  KVR_Thread::msleep(10, false);  // the delayer now sleeps towards 300 ms
  pool.addDelayedJob(100, &j100, 0);
  pool.addDelayedJob(200, &j200, 0);
  EXPECT_EQ(pool.getDelayedJobsCount(), 3u);
  EXPECT_FALSE(pool.isAllJobsDone());
  while (snapshot().empty()) KVR_Thread::msleep(1, false);
  uint64_t firstAt = timer.getElapsedMilliSeconds();
  EXPECT_GE(firstAt, 100u);
  EXPECT_LT(firstAt, 290u);
  ASSERT_TRUE(pool.waitForAllJobsDone(5000));
  EXPECT_EQ(snapshot(), std::vector<std::string>({"100", "200", "300"}));
}

TEST_F(KVR_ThreadPoolTest, RemovalAndClearing) {
  KVR_ThreadPool pool(1);
  Gate gate;
  std::atomic<bool> blockerRunning{false};
  RecordingJob blocker(&log, &mutex, "blocker", [&] {
    blockerRunning = true;
    gate.waitOpen();
  });
  pool.addJob(&blocker, 0);
  while (!blockerRunning) KVR_Thread::msleep(1, false);

  RecordingJob twice(&log, &mutex, "twice");
  pool.addJob(&twice, 1);
  pool.addDelayedJob(60000, &twice, 1);
  EXPECT_EQ(pool.removeJob(&twice), 2u);

  KVR_Object target("Target");
  RecordingJob usesTarget(&log, &mutex, "target");
  usesTarget.addUsedObject(&target);
  pool.addJob(&usesTarget, 1);
  pool.addDelayedJob(60000, &usesTarget, 1);

  std::atomic<int> deleted{0};
  struct Counted : RecordingJob {
    std::atomic<int>* counter;
    Counted(std::vector<std::string>* l, std::mutex* m, std::atomic<int>* c)
        : KVR_Object("Counted"), RecordingJob(l, m, "counted"), counter(c) {
      setAutoDelete(true);
    }
    ~Counted() override { ++*counter; }
  };
  pool.addJob(new Counted(&log, &mutex, &deleted), 2);
  pool.addDelayedJob(60000, new Counted(&log, &mutex, &deleted), 2);

  pool.removePendingAndWaitRunningJobUsingObject(&target);
  EXPECT_EQ(pool.getJobsCount(), 3u);  // the blocker and the two counted jobs
  pool.clearJobList();
  EXPECT_EQ(deleted.load(), 2);
  gate.open();
  ASSERT_TRUE(pool.waitForAllJobsDone(5000));
  EXPECT_EQ(snapshot(), std::vector<std::string>({"blocker"}));
}

TEST_F(KVR_ThreadPoolTest, AutoDeleteAfterRunAndWaitingForARunningObject) {
  KVR_ThreadPool pool(2);
  std::atomic<int> deleted{0};
  struct Counted : KVR_ThreadPool::Job {
    std::atomic<int>* counter;
    explicit Counted(std::atomic<int>* c) : KVR_Object("Counted"), counter(c) { setAutoDelete(true); }
    ~Counted() override { ++*counter; }
    void run() override {}
  };
  pool.addJob(new Counted(&deleted), 0);
  ASSERT_TRUE(pool.waitForAllJobsDone(5000));
  // A finished job is no longer counted, even while the worker is still
  // deleting it: the wait below for the next job to start relies on it.
  EXPECT_EQ(pool.getRunningJobsCount(), 0u);
  for (int i = 0; i < 1000 && deleted == 0; ++i) KVR_Thread::msleep(1, false);
  EXPECT_EQ(deleted.load(), 1);

  KVR_Object target("Target");
  std::atomic<bool> finished{false};
  RecordingJob slow(&log, &mutex, "slow", [&] {
    KVR_Thread::msleep(100, false);
    finished = true;
  });
  slow.addUsedObject(&target);
  pool.addJob(&slow, 0);
  // The count turns 1 only once "slow" is in the running set, so the removal
  // below has to wait for it rather than withdraw it from the queue.
  while (pool.getRunningJobsCount() == 0 && !finished) KVR_Thread::msleep(1, false);
  pool.removePendingAndWaitRunningJobUsingObject(&target);
  EXPECT_TRUE(finished.load());
}

// The wait for the jobs of an object also waits for the destructor of an
// auto-delete job, which may let go of what the job held for that object.
TEST_F(KVR_ThreadPoolTest, WaitingForTheJobsOfAnObjectWaitsForTheirDestructors) {
  KVR_ThreadPool pool(1);
  KVR_Object target("Target");
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool inDestructor = false;
  bool open = false;
  std::atomic<bool> destroyed{false};
  struct Holding : KVR_ThreadPool::Job {
    std::function<void()> onDestroy;
    Holding() : KVR_Object("Holding") { setAutoDelete(true); }
    ~Holding() override { onDestroy(); }
    void run() override {}
  };
  auto* job = new Holding;
  job->addUsedObject(&target);
  job->onDestroy = [&] {
    std::unique_lock<std::mutex> lock(gateMutex);
    inDestructor = true;
    gateChanged.notify_all();
    gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
    destroyed = true;
  };
  pool.addJob(job, 0);
  {
    std::unique_lock<std::mutex> lock(gateMutex);
    ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return inDestructor; }));
  }
  std::atomic<bool> returned{false};
  // Opens the gate once the wait returned, or after a while when it waits
  // as it should.
  std::thread opener([&] {
    for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(gateMutex);
    open = true;
    gateChanged.notify_all();
  });
  pool.removePendingAndWaitRunningJobUsingObject(&target);
  returned = true;
  EXPECT_TRUE(destroyed.load());
  opener.join();
}

// Keeps its worker busy from the moment it runs until it is released.
class HoldingJob : public KVR_ThreadPool::Job {
 public:
  HoldingJob() : KVR_Object("HoldingJob") {}
  void run() override {
    m_running = true;
    m_release.waitOpen();
  }
  void waitRunning() const {
    while (!m_running) KVR_Thread::msleep(1, false);
  }
  void release() { m_release.open(); }

 private:
  std::atomic<bool> m_running{false};
  Gate m_release;
};

// Counts its deletions; deleted by the pool once it ran or was dropped.
class AutoDeleteJob : public KVR_ThreadPool::Job {
 public:
  explicit AutoDeleteJob(std::atomic<int>* deletions) : KVR_Object("AutoDeleteJob"), m_deletions(deletions) {
    setAutoDelete(true);
  }
  ~AutoDeleteJob() override { ++*m_deletions; }
  void run() override {}

 private:
  std::atomic<int>* m_deletions;
};

// A job may sit in a queue more than once: each entry runs, each counts, and
// an auto-delete job queued in both queues is deleted once when cleared.
TEST_F(KVR_ThreadPoolTest, JobQueuedSeveralTimes) {
  KVR_ThreadPool pool(1);
  HoldingJob holder;
  pool.addJob(&holder, 0);
  holder.waitRunning();

  RecordingJob again(&log, &mutex, "again");
  for (int i = 0; i < 3; ++i) pool.addJob(&again, 1);
  for (int i = 0; i < 2; ++i) pool.addDelayedJob(60000, &again, 1);
  EXPECT_EQ(pool.getPendingJobsCount(), 3);
  EXPECT_EQ(pool.getDelayedJobsCount(), 2u);
  EXPECT_EQ(pool.removeJob(&again), 5u);
  EXPECT_EQ(pool.getJobsCount(), 1u);

  std::atomic<int> deletions{0};
  auto* twice = new AutoDeleteJob(&deletions);
  pool.addJob(twice, 2);
  pool.addJob(twice, 2);
  pool.addDelayedJob(60000, twice, 2);
  pool.clearJobList();
  EXPECT_EQ(deletions.load(), 1);

  // Queued twice while the worker is held, between jobs of other priorities.
  RecordingJob before(&log, &mutex, "before"), after(&log, &mutex, "after");
  pool.addJob(&after, 3);
  pool.addJob(&again, 2);
  pool.addJob(&before, 1);
  pool.addJob(&again, 2);
  holder.release();
  ASSERT_TRUE(pool.waitForAllJobsDone(5000));
  EXPECT_EQ(snapshot(), std::vector<std::string>({"before", "again", "again", "after"}));
}

// Each job is queued as the one before ends its run, while its worker is
// still between jobs (or spinning for the next, or just gone to sleep after
// a pause): no job may be left queued with every worker asleep.
TEST_F(KVR_ThreadPoolTest, JobQueuedAsTheLastOneEndsIsRun) {
  struct Case {
    unsigned int threads;
    uint32_t spinUs;
  };
  for (const Case c : {Case{1, 0}, Case{3, 0}, Case{1, 10}, Case{3, 10}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " workers, idle spin " << c.spinUs << " us");
    KVR_ThreadPool pool(c.threads);
    pool.setIdleSpin(c.spinUs);
    std::atomic<int> runs{0};
    RecordingJob counter(&log, &mutex, "run", [&] { ++runs; });
    const int jobs = 2000;
    for (int i = 1; i <= jobs; ++i) {
      pool.addJob(&counter, 0);
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (runs.load() < i && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
      ASSERT_EQ(runs.load(), i) << "job " << i << " was not run";
      if (i % 250 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(pool.waitForAllJobsDone(5000));
    EXPECT_EQ(snapshot().size(), static_cast<size_t>(jobs));
    std::lock_guard<std::mutex> guard(mutex);
    log.clear();
  }
}

TEST_F(KVR_ThreadPoolTest, WaitForAllJobsDoneTimesOut) {
  KVR_ThreadPool pool(1);
  RecordingJob slow(&log, &mutex, "slow", [] { KVR_Thread::msleep(200, false); });
  pool.addJob(&slow, 0);
  KVR_HighResolutionTimer timer;
  EXPECT_FALSE(pool.waitForAllJobsDone(50));
  EXPECT_GE(timer.getElapsedMilliSeconds(), 50u);
  EXPECT_LT(timer.getElapsedMilliSeconds(), 200u);
  EXPECT_TRUE(pool.waitForAllJobsDone());
}

TEST_F(KVR_ThreadPoolTest, PoolWithoutWorkersRefusesAndIgnoresJobs) {
  KVR_ThreadPool pool(0);
  EXPECT_EQ(KVR_Object::getLastError(), 28);
  EXPECT_EQ(pool.getMaxThreadsCount(), 0u);
  RecordingJob job(&log, &mutex, "never");
  pool.addJob(&job, 0);
  EXPECT_EQ(pool.getJobsCount(), 0u);
  EXPECT_TRUE(snapshot().empty());
}

TEST_F(KVR_ThreadPoolTest, WorkersRenameThemselvesWhenTheyRun) {
  KVR_ThreadPool pool(2);
  std::atomic<KVR_Thread*> worker{nullptr};
  RecordingJob probe(&log, &mutex, "probe", [&] { worker = KVR_Thread::getKVRThread(KVR_Thread::callingThreadID()); });
  pool.addJob(&probe, 0);
  ASSERT_TRUE(pool.waitForAllJobsDone(5000));
  ASSERT_NE(worker.load(), nullptr);
  EXPECT_EQ(worker.load()->getName(), "KVR_ThreadPool::ThreadForPool::run");
  EXPECT_EQ(worker.load()->getClassName(), "ThreadForPool");
}

}  // namespace
