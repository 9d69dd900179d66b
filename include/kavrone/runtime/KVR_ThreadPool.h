#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_HighResolutionTimer.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Thread.h>
#include <kavrone/runtime/KVR_WaitCondition.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <set>

// Runs short jobs on a fixed set of workers, the smallest priority number
// first (compared as unsigned, so -1 runs last), and delayed jobs once they
// fall due. Jobs run outside every pool lock: a job may queue further jobs on
// its own pool. Lock order: the delayed-jobs lock before the pool lock.
// Queuing and running a job allocate nothing: a job carries its own place in
// each queue (a job queued twice in the same queue takes a spare place the
// pool keeps for reuse), and a running job is listed on its worker's stack.
// A job must stay alive while it is queued or running.
class KVR_API KVR_ThreadPool : public KVR_ApiObject, private KVR_Mutex, private KVR_HighResolutionTimer {
 public:
  class Job : public KVR_ApiObject {
   public:
    Job();
    ~Job() override;
    virtual void run() = 0;

    // A job with auto delete is deleted by the pool after it ran, or when the
    // pool drops it.
    void setAutoDelete(bool on) { m_autoDelete = on; }
    bool getAutoDelete() const { return m_autoDelete; }
    // Names an object the job works on, so its owner can withdraw the job.
    void addUsedObject(KVR_Object* object) { m_usedObjects.insert(object); }
    bool usesObject(KVR_Object* object) const { return m_usedObjects.count(object) > 0; }

   private:
    friend class KVR_ThreadPool;
    // One place in the pending or the delayed queue, linked under that
    // queue's lock.
    struct Entry {
      Entry* previous = nullptr;
      Entry* next = nullptr;
      Job* job = nullptr;
      uint64_t key = 0;  // the queue's order: unsigned priority, or due time
      int priority = 0;  // as given, handed on when a delayed job falls due
      bool linked = false;
      bool spare = false;  // the pool's, not a job's
    };

    bool m_autoDelete = false;
    std::set<KVR_Object*> m_usedObjects;
    Entry m_pendingEntry;
    Entry m_delayedEntry;
  };

  explicit KVR_ThreadPool(unsigned int threadCount);
  KVR_ThreadPool();
  ~KVR_ThreadPool() override;

  virtual void addJob(Job* job, int priority);
  void addDelayedJob(unsigned long long delayMilliseconds, Job* job, int priority);
  // Withdraws every pending and delayed entry of the job (neither run nor
  // deleted); returns how many.
  uint32_t removeJob(const Job* job);
  // Withdraws the jobs that use the object and waits until no running job
  // uses it. A job must not call this for an object it uses itself.
  void removePendingAndWaitRunningJobUsingObject(KVR_Object* object);
  // Drops every pending and delayed job; auto-delete jobs are deleted.
  void clearJobList();
  bool waitForAllJobsDone(unsigned int milliseconds);
  bool waitForAllJobsDone();

  uint32_t getJobsCount() const;
  uint32_t getMaxThreadsCount() const { return static_cast<uint32_t>(m_workers.size()); }
  uint16_t getPendingJobsCount() const;
  uint16_t getRunningJobsCount() const { return m_runningJobs.load(); }
  uint32_t getRunningThreadsCount() const { return m_busyWorkers.load(); }
  uint32_t getDelayedJobsCount() const;
  bool hasPendingJobs() const { return getPendingJobsCount() > 0; }

  // Lets a worker that ran out of jobs look for a new one for up to this
  // many microseconds before it sleeps, when its last idle spell was short
  // (jobs that come back to back): a job queued meanwhile is taken without a
  // wake-up. After a long idle spell it sleeps at once, so a pool whose jobs
  // come seldom spins for nothing. 0 (the default) always sleeps at once.
  void setIdleSpin(uint32_t microseconds) { m_idleSpinUs.store(microseconds, std::memory_order_relaxed); }
  bool isAllJobsDone() const { return getJobsCount() == 0; }

 private:
  class ThreadForPool;
  class DelayerThread;
  friend class ThreadForPool;
  friend class DelayerThread;

  // Entries in key order, equal keys in arrival order.
  struct Queue {
    Job::Entry* head = nullptr;
    Job::Entry* tail = nullptr;
    uint32_t size = 0;
    // Spare entries, chained through next.
    Job::Entry* spares = nullptr;
  };
  // A job being run, listed on its worker's stack.
  struct Running {
    // Null while an auto-delete job is destroyed; its used objects are then
    // kept here, so a wait for the jobs of an object also waits for the
    // destructor, which lets go of what the job held.
    Job* job = nullptr;
    std::set<KVR_Object*> usedObjects;
    Running* previous = nullptr;
    Running* next = nullptr;
  };

  void workerLoop(KVR_Thread& worker);
  void delayerLoop(KVR_Thread& delayer);
  void init(unsigned int threadCount);
  // Takes the top worker off the idle stack and wakes it; under the pool
  // lock.
  void pWakeIdleWorker();
  // Takes the top worker off the idle stack, if any, for its waker to wake
  // once the pool lock is released, and counts it as looking for a job;
  // under the pool lock.
  ThreadForPool* pTakeIdleWorker();
  // The idle spin of a worker that found no job, entered and left under the
  // pool lock, which it releases meanwhile.
  void pSpinForJob(KVR_Thread& worker, uint32_t microseconds);
  // Queues the job through its own entry, or a spare one when its own is in
  // use; null when no spare can be had.
  static Job::Entry* pEnqueue(Queue& queue, Job::Entry& own, Job* job, uint64_t key, int priority);
  // Unlinks the entry and returns it to its job or to the spares.
  static void pDequeue(Queue& queue, Job::Entry* entry);
  static void pFreeSpares(Queue& queue);
  // Whether an entry of either queue still names the job.
  bool pIsQueued(const Job* job) const;
  bool pRunningUses(KVR_Object* object) const;

  Queue m_pending;               // guarded by the pool lock
  Running* m_running = nullptr;  // guarded by the pool lock
  KVR_WaitCondition m_jobDone;
  std::list<ThreadForPool*> m_workers;
  std::atomic<uint32_t> m_busyWorkers{0};
  KVR_WaitCondition m_allDone;
  // The idle workers, the last one to go idle on top: a new job wakes the
  // top one, whose caches still hold what the last jobs touched. Guarded by
  // the pool lock.
  ThreadForPool* m_idleTop = nullptr;
  uint32_t m_idleWorkers = 0;
  // Workers awake without a job (between two jobs, in their idle spin, or
  // just taken off the idle stack), guarded by the pool lock: each looks at
  // the queue before it sleeps, so while they are at least as many as the
  // pending jobs, a new job wakes no sleeping worker.
  uint32_t m_lookingWorkers = 0;
  // Counts the jobs queued, for the spinning workers to watch without the
  // lock.
  std::atomic<uint64_t> m_jobsAdded{0};
  std::atomic<uint32_t> m_idleSpinUs{0};
  Queue m_delayed;  // guarded by the delayed-jobs lock
  mutable KVR_Mutex m_delayedLock{KVR_Mutex::Mode0};
  KVR_WaitCondition m_delayedCondition;
  DelayerThread* m_delayer = nullptr;
  // The size of the running set: changed with it under the pool lock, read
  // without the lock.
  std::atomic<uint16_t> m_runningJobs{0};
};
