#include "kavrone/runtime/KVR_ThreadPool.h"

#include <chrono>
#include <new>
#include <string>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"
#include "runtime/KVR_Spin.h"

namespace {

// An idle spell counts as short up to this many idle spins long: a spell
// without a spin lasts at least the wake-ups that ended it (the worker's,
// often the queuing thread's before it), so one a few spins long still
// means jobs that come back to back.
constexpr uint32_t kShortSpellSpins = 4;

}  // namespace

class KVR_ThreadPool::ThreadForPool : public KVR_Thread {
 public:
  explicit ThreadForPool(KVR_ThreadPool* pool) : KVR_Object("ThreadForPool"), m_pool(pool) {}
  ~ThreadForPool() override {
    terminate();
    waitFor(false);
  }

  // Its idle wait, under the pool lock: the worker waits on its own
  // condition until a waker takes it off the idle stack.
  KVR_WaitCondition m_wakeUp;
  ThreadForPool* m_nextIdle = nullptr;
  bool m_idle = false;
  // Whether its last idle spell was short, so that the next one starts with
  // the pool's idle spin; the worker's own.
  bool m_spinWorthy = false;

 protected:
  void* run() override {
    setName("KVR_ThreadPool::ThreadForPool::run");
    if (!isTerminating()) m_pool->workerLoop(*this);
    return nullptr;
  }

 private:
  KVR_ThreadPool* m_pool;
};

class KVR_ThreadPool::DelayerThread : public KVR_Thread {
 public:
  explicit DelayerThread(KVR_ThreadPool* pool) : KVR_Object("DelayerThread"), m_pool(pool) {}
  ~DelayerThread() override {
    terminate();
    waitFor(false);
  }

 protected:
  void* run() override {
    setName("DelayerThread For Pool");
    if (!isTerminating()) m_pool->delayerLoop(*this);
    return nullptr;
  }

 private:
  KVR_ThreadPool* m_pool;
};

KVR_ThreadPool::Job::Job() : KVR_Object("KVR_ThreadPool::Job") {}
KVR_ThreadPool::Job::~Job() = default;

KVR_ThreadPool::KVR_ThreadPool(unsigned int threadCount) : KVR_Object("KVR_ThreadPool"), KVR_Mutex(KVR_Mutex::Mode0) {
  init(threadCount);
}

KVR_ThreadPool::KVR_ThreadPool() : KVR_ThreadPool(KVR_Thread::getOptimalThreadCount()) {}

void KVR_ThreadPool::init(unsigned int threadCount) {
  m_delayer = new DelayerThread(this);
  if (threadCount == 0) {
    setErrorD(KVR_Error_InvalidArgument, "", true, __FILE__, __LINE__);
    return;
  }
  for (unsigned int i = 0; i < threadCount; ++i) {
    ThreadForPool* worker = new (std::nothrow) ThreadForPool(this);
    if (!worker) {
      setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
      return;
    }
    m_workers.push_back(worker);
    worker->setName("KVP:TP:" + std::to_string(i));
    worker->start();
  }
}

KVR_ThreadPool::~KVR_ThreadPool() {
  if (!isAllJobsDone()) waitForAllJobsDone(1000);
  clearJobList();
  m_delayer->terminate();
  m_delayer->interrupSleep();
  {
    KVR_MutexLocker locker(m_delayedLock);
    m_delayedCondition.wakeAll();
  }
  {
    KVR_MutexLocker locker(this);
    for (ThreadForPool* worker : m_workers) worker->terminate();
    while (m_idleTop) pWakeIdleWorker();
  }
  m_delayer->terminateWaitThenCancel(1000);
  for (ThreadForPool* worker : m_workers) worker->terminateWaitThenCancel(1000);
  // A worker still inside a job that never returns is waited for: its memory
  // cannot go while it runs.
  for (ThreadForPool* worker : m_workers) delete worker;
  delete m_delayer;
  pFreeSpares(m_pending);
  pFreeSpares(m_delayed);
}

KVR_ThreadPool::Job::Entry* KVR_ThreadPool::pEnqueue(Queue& queue, Job::Entry& own, Job* job, uint64_t key,
                                                     int priority) {
  Job::Entry* entry = &own;
  if (own.linked) {
    entry = queue.spares;
    if (entry) {
      queue.spares = entry->next;
    } else {
      entry = new (std::nothrow) Job::Entry;
      if (!entry) return nullptr;
      entry->spare = true;
    }
  }
  entry->job = job;
  entry->key = key;
  entry->priority = priority;
  entry->linked = true;
  // From the tail: most jobs come in at or after the back of their queue.
  Job::Entry* after = queue.tail;
  while (after && after->key > key) after = after->previous;
  entry->previous = after;
  entry->next = after ? after->next : queue.head;
  (entry->next ? entry->next->previous : queue.tail) = entry;
  (after ? after->next : queue.head) = entry;
  ++queue.size;
  return entry;
}

void KVR_ThreadPool::pDequeue(Queue& queue, Job::Entry* entry) {
  (entry->previous ? entry->previous->next : queue.head) = entry->next;
  (entry->next ? entry->next->previous : queue.tail) = entry->previous;
  --queue.size;
  entry->previous = nullptr;
  entry->next = nullptr;
  entry->linked = false;
  if (entry->spare) {
    entry->job = nullptr;
    entry->next = queue.spares;
    queue.spares = entry;
  }
}

void KVR_ThreadPool::pFreeSpares(Queue& queue) {
  while (Job::Entry* spare = queue.spares) {
    queue.spares = spare->next;
    delete spare;
  }
}

void KVR_ThreadPool::addJob(Job* job, int priority) {
  // There is nothing to run for a null job.
  if (!job) return;
  ThreadForPool* woken = nullptr;
  {
    KVR_MutexLocker locker(this);
    if (m_workers.empty()) return;
    if (!pEnqueue(m_pending, job->m_pendingEntry, job, static_cast<uint32_t>(priority), priority)) {
      setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
      return;
    }
    m_jobsAdded.fetch_add(1, std::memory_order_relaxed);
    // Each worker without a job looks at the queue under the lock before it
    // sleeps: while they cover the pending jobs, none needs waking.
    if (m_pending.size > m_lookingWorkers) woken = pTakeIdleWorker();
  }
  // Off the idle stack, the worker waits for this wake-up alone; given
  // after the lock is released, it does not wake to wait for the lock.
  if (woken) woken->m_wakeUp.wakeOne();
}

KVR_ThreadPool::ThreadForPool* KVR_ThreadPool::pTakeIdleWorker() {
  ThreadForPool* worker = m_idleTop;
  if (!worker) return nullptr;
  m_idleTop = worker->m_nextIdle;
  worker->m_nextIdle = nullptr;
  worker->m_idle = false;
  ++m_lookingWorkers;
  return worker;
}

void KVR_ThreadPool::pWakeIdleWorker() {
  if (ThreadForPool* worker = pTakeIdleWorker()) worker->m_wakeUp.wakeOne();
}

void KVR_ThreadPool::pSpinForJob(KVR_Thread& worker, uint32_t microseconds) {
  const uint64_t seen = m_jobsAdded.load(std::memory_order_relaxed);
  KVR_Mutex::unlock();
  kvrSpinUntil(
      [&] { return m_jobsAdded.load(std::memory_order_relaxed) != seen || worker.isTerminating(); },
      microseconds);
  KVR_Mutex::lock();
}

void KVR_ThreadPool::workerLoop(KVR_Thread& worker) {
  const auto leave = [this] {
    KVR_MutexLocker locker(this);
    --m_lookingWorkers;
  };
  {
    KVR_MutexLocker locker(this);
    ++m_lookingWorkers;
  }
  for (;;) {
    ++m_busyWorkers;
    Running running;
    {
      KVR_MutexLocker locker(this);
      if (Job::Entry* first = m_pending.head) {
        --m_lookingWorkers;
        running.job = first->job;
        pDequeue(m_pending, first);
        running.next = m_running;
        if (m_running) m_running->previous = &running;
        m_running = &running;
        // Counted with the running list, under the same lock: whoever sees
        // the list change sees the count agree with it.
        ++m_runningJobs;
        m_jobDone.wakeAll();
      }
    }
    if (Job* job = running.job) {
      // A job that runs out of memory is dropped (one line); the worker
      // goes on with the next.
      try {
        job->run();
      } catch (const std::bad_alloc&) {
        logStaticErrorLine("[KVR_ThreadPool] out of memory: a job was dropped");
      }
      if (job->getAutoDelete()) {
        {
          KVR_MutexLocker locker(this);
          running.usedObjects.swap(job->m_usedObjects);
          running.job = nullptr;
        }
        // The job's destructor is its owner's code: run without the pool
        // lock, still listed as running.
        delete job;
      }
      {
        KVR_MutexLocker locker(this);
        (running.previous ? running.previous->next : m_running) = running.next;
        if (running.next) running.next->previous = running.previous;
        --m_runningJobs;
        m_jobDone.wakeAll();
        ++m_lookingWorkers;
      }
      --m_busyWorkers;
      if (worker.isTerminating()) return leave();
      continue;
    }
    {
      KVR_MutexLocker locker(this);
      ++m_idleWorkers;
      if (!m_pending.head && !worker.isTerminating()) {
        if (m_idleWorkers == m_busyWorkers.load()) m_allDone.wakeAll();
        ThreadForPool& self = static_cast<ThreadForPool&>(worker);
        const uint32_t spinUs = m_idleSpinUs.load(std::memory_order_relaxed);
        std::chrono::steady_clock::time_point idleSince;
        if (spinUs > 0) {
          idleSince = std::chrono::steady_clock::now();
          if (self.m_spinWorthy) pSpinForJob(worker, spinUs);
        }
        if (!m_pending.head && !worker.isTerminating()) {
          // Counted again by its waker.
          --m_lookingWorkers;
          self.m_idle = true;
          self.m_nextIdle = m_idleTop;
          m_idleTop = &self;
          while (self.m_idle) self.m_wakeUp.wait(this);
        }
        if (spinUs > 0) {
          self.m_spinWorthy = std::chrono::steady_clock::now() - idleSince <=
                              std::chrono::microseconds(uint64_t{kShortSpellSpins} * spinUs);
        }
      }
      --m_idleWorkers;
    }
    --m_busyWorkers;
    if (worker.isTerminating()) return leave();
  }
}

void KVR_ThreadPool::addDelayedJob(unsigned long long delayMilliseconds, Job* job, int priority) {
  if (!job) return;
  KVR_MutexLocker locker(m_delayedLock);
  if (!m_delayer->isStartAsked() && !m_delayer->isRunning()) m_delayer->start();
  uint64_t due = getElapsedMilliSeconds() + delayMilliseconds;
  Job::Entry* entry = pEnqueue(m_delayed, job->m_delayedEntry, job, due, priority);
  if (!entry) {
    setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    return;
  }
  m_delayedCondition.wakeAll();
  if (entry == m_delayed.head) m_delayer->interrupSleep();
}
void KVR_ThreadPool::delayerLoop(KVR_Thread& delayer) {
  KVR_MutexLocker locker(m_delayedLock);
  for (;;) {
    while (!m_delayed.head && !delayer.isTerminating()) m_delayedCondition.wait(&m_delayedLock);
    if (delayer.isTerminating()) return;
    uint64_t now = getElapsedMilliSeconds();
    while (m_delayed.head && m_delayed.head->key <= now) {
      Job::Entry* due = m_delayed.head;
      Job* job = due->job;
      const int priority = due->priority;
      // Unlinked first: once queued, an auto-delete job may run and be gone
      // with its entry. Both steps happen under the delayed-jobs lock, so
      // nobody who counts the queues sees the job in neither.
      pDequeue(m_delayed, due);
      addJob(job, priority);
    }
    if (!m_delayed.head) {
      m_delayedCondition.wakeAll();
    } else {
      // Sleeps on the condition that addDelayedJob wakes under the same lock,
      // so an earlier job that arrives meanwhile is never slept through.
      m_delayedCondition.wait(&m_delayedLock, m_delayed.head->key - now);
    }
    if (delayer.isTerminating()) return;
  }
}

uint32_t KVR_ThreadPool::removeJob(const Job* job) {
  uint32_t removed = 0;
  KVR_MutexLocker delayedLocker(m_delayedLock);
  KVR_MutexLocker locker(this);
  for (Queue* queue : {&m_delayed, &m_pending}) {
    for (Job::Entry* entry = queue->head; entry;) {
      Job::Entry* next = entry->next;
      if (entry->job == job) {
        pDequeue(*queue, entry);
        ++removed;
      }
      entry = next;
    }
  }
  return removed;
}

bool KVR_ThreadPool::pRunningUses(KVR_Object* object) const {
  for (const Running* running = m_running; running; running = running->next) {
    if (running->job ? running->job->usesObject(object) : running->usedObjects.count(object) > 0) return true;
  }
  return false;
}

void KVR_ThreadPool::removePendingAndWaitRunningJobUsingObject(KVR_Object* object) {
  for (;;) {
    uint32_t count = 0;
    m_delayedLock.lock();
    KVR_MutexLocker locker(this);
    for (Queue* queue : {&m_delayed, &m_pending}) {
      for (Job::Entry* entry = queue->head; entry;) {
        Job::Entry* next = entry->next;
        if (entry->job->usesObject(object)) {
          pDequeue(*queue, entry);
          ++count;
        }
        entry = next;
      }
      // The running jobs are waited for without the delayed-jobs lock: a
      // running job may add delayed jobs.
      if (queue == &m_delayed) m_delayedLock.unlock();
    }
    while (pRunningUses(object)) {
      ++count;
      m_jobDone.wait(this);
    }
    if (count == 0) return;
  }
}

bool KVR_ThreadPool::pIsQueued(const Job* job) const {
  for (const Queue* queue : {&m_pending, &m_delayed}) {
    for (const Job::Entry* entry = queue->head; entry; entry = entry->next) {
      if (entry->job == job) return true;
    }
  }
  return false;
}

void KVR_ThreadPool::clearJobList() {
  KVR_MutexLocker delayedLocker(m_delayedLock);
  KVR_MutexLocker locker(this);
  for (Queue* queue : {&m_pending, &m_delayed}) {
    while (Job::Entry* entry = queue->head) {
      Job* job = entry->job;
      pDequeue(*queue, entry);
      // A job queued more than once is deleted with its last entry, when
      // none of its entries is linked any more.
      if (job->getAutoDelete() && !pIsQueued(job)) delete job;
    }
  }
  m_delayedCondition.wakeAll();
}

bool KVR_ThreadPool::waitForAllJobsDone(unsigned int milliseconds) {
  KVR_HighResolutionTimer timer;
  if (getJobsCount() == 0) return true;
  {
    KVR_MutexLocker locker(m_delayedLock);
    while (m_delayed.head) {
      uint64_t used = timer.getElapsedMilliSeconds();
      if (used > milliseconds) {
        return KVR_FAIL(KVR_Error_KvrTimeout, "");
      }
      if (!m_delayedCondition.wait(&m_delayedLock, milliseconds - used)) break;
    }
  }
  KVR_MutexLocker locker(this);
  if (m_runningJobs.load() + m_pending.size == 0) return true;
  uint64_t used = timer.getElapsedMilliSeconds();
  if (used > milliseconds) {
    return KVR_FAIL(KVR_Error_KvrTimeout, "");
  }
  // The all-done wake-up can come before every job left the running list;
  // wait on until the pool is really idle or the time is up.
  while (m_runningJobs.load() + m_pending.size > 0) {
    used = timer.getElapsedMilliSeconds();
    if (used >= milliseconds) return false;
    if (!m_allDone.wait(this, milliseconds - used) && m_runningJobs.load() + m_pending.size > 0) return false;
  }
  return true;
}

bool KVR_ThreadPool::waitForAllJobsDone() {
  {
    KVR_MutexLocker locker(m_delayedLock);
    while (m_delayed.head) m_delayedCondition.wait(&m_delayedLock);
  }
  KVR_MutexLocker locker(this);
  while (m_runningJobs.load() + m_pending.size > 0) m_allDone.wait(this);
  return true;
}

uint32_t KVR_ThreadPool::getJobsCount() const {
  return getDelayedJobsCount() + getPendingJobsCount() + getRunningJobsCount();
}

uint16_t KVR_ThreadPool::getPendingJobsCount() const {
  KVR_MutexLocker locker(const_cast<KVR_ThreadPool*>(this));
  return static_cast<uint16_t>(m_pending.size);
}

uint32_t KVR_ThreadPool::getDelayedJobsCount() const {
  KVR_MutexLocker locker(m_delayedLock);
  return m_delayed.size;
}
