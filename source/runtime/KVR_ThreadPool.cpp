#include "kavrone/runtime/KVR_ThreadPool.h"

#include <string>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"

class KVR_ThreadPool::ThreadForPool : public KVR_Thread {
 public:
  explicit ThreadForPool(KVR_ThreadPool* pool) : KVR_Object("ThreadForPool"), m_pool(pool) {}
  ~ThreadForPool() override {
    terminate();
    waitFor(false);
  }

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
    m_idle.wakeAll();
  }
  m_delayer->terminateWaitThenCancel(1000);
  for (ThreadForPool* worker : m_workers) worker->terminateWaitThenCancel(1000);
  // A worker still inside a job that never returns is waited for: its memory
  // cannot go while it runs.
  for (ThreadForPool* worker : m_workers) delete worker;
  delete m_delayer;
}

void KVR_ThreadPool::addJob(Job* job, int priority) {
  KVR_MutexLocker locker(this);
  if (m_workers.empty()) return;
  m_pending.emplace(static_cast<uint32_t>(priority), job);
  if (m_idleWorkers > 0) m_idle.wakeOne();
}

void KVR_ThreadPool::workerLoop(KVR_Thread& worker) {
  for (;;) {
    ++m_busyWorkers;
    Job* job = nullptr;
    {
      KVR_MutexLocker locker(this);
      if (!m_pending.empty()) {
        job = m_pending.begin()->second;
        m_pending.erase(m_pending.begin());
        m_running.insert(job);
        // Counted with the running set, under the same lock: whoever sees the
        // set change sees the count agree with it.
        ++m_runningJobs;
        m_jobDone.wakeAll();
      }
    }
    if (job) {
      job->run();
      bool autoDelete = job->getAutoDelete();
      {
        KVR_MutexLocker locker(this);
        m_running.erase(m_running.find(job));
        --m_runningJobs;
        m_jobDone.wakeAll();
      }
      // The job's destructor is its owner's code: run without the pool lock.
      if (autoDelete) delete job;
      --m_busyWorkers;
      if (worker.isTerminating()) return;
      continue;
    }
    {
      KVR_MutexLocker locker(this);
      ++m_idleWorkers;
      if (m_pending.empty() && !worker.isTerminating()) {
        if (m_idleWorkers == m_busyWorkers.load()) m_allDone.wakeAll();
        m_idle.wait(this);
      }
      --m_idleWorkers;
    }
    --m_busyWorkers;
    if (worker.isTerminating()) return;
  }
}

void KVR_ThreadPool::addDelayedJob(unsigned long long delayMilliseconds, Job* job, int priority) {
  KVR_MutexLocker locker(m_delayedLock);
  if (!m_delayer->isStartAsked() && !m_delayer->isRunning()) m_delayer->start();
  uint64_t due = getElapsedMilliSeconds() + delayMilliseconds;
  auto inserted = m_delayed.emplace(due, std::make_pair(priority, job));
  m_delayedCondition.wakeAll();
  if (inserted == m_delayed.begin()) m_delayer->interrupSleep();
}

void KVR_ThreadPool::delayerLoop(KVR_Thread& delayer) {
  KVR_MutexLocker locker(m_delayedLock);
  for (;;) {
    while (m_delayed.empty() && !delayer.isTerminating()) m_delayedCondition.wait(&m_delayedLock);
    if (delayer.isTerminating()) return;
    uint64_t now = getElapsedMilliSeconds();
    while (!m_delayed.empty() && m_delayed.begin()->first <= now) {
      auto [priority, job] = m_delayed.begin()->second;
      if (job) addJob(job, priority);
      m_delayed.erase(m_delayed.begin());
    }
    if (m_delayed.empty()) {
      m_delayedCondition.wakeAll();
    } else {
      // Sleeps on the condition that addDelayedJob wakes under the same lock,
      // so an earlier job that arrives meanwhile is never slept through.
      m_delayedCondition.wait(&m_delayedLock, m_delayed.begin()->first - now);
    }
    if (delayer.isTerminating()) return;
  }
}

uint32_t KVR_ThreadPool::removeJob(const Job* job) {
  uint32_t removed = 0;
  KVR_MutexLocker delayedLocker(m_delayedLock);
  KVR_MutexLocker locker(this);
  for (auto it = m_delayed.begin(); it != m_delayed.end();) {
    if (it->second.second == job) {
      it = m_delayed.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    if (it->second == job) {
      it = m_pending.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

void KVR_ThreadPool::removePendingAndWaitRunningJobUsingObject(KVR_Object* object) {
  for (;;) {
    uint32_t count = 0;
    m_delayedLock.lock();
    KVR_MutexLocker locker(this);
    for (auto it = m_delayed.begin(); it != m_delayed.end();) {
      if (it->second.second && it->second.second->usesObject(object)) {
        it = m_delayed.erase(it);
        ++count;
      } else {
        ++it;
      }
    }
    m_delayedLock.unlock();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
      if (it->second && it->second->usesObject(object)) {
        it = m_pending.erase(it);
        ++count;
      } else {
        ++it;
      }
    }
    for (;;) {
      bool inUse = false;
      for (Job* job : m_running) {
        if (job->usesObject(object)) inUse = true;
      }
      if (!inUse) break;
      ++count;
      m_jobDone.wait(this);
    }
    if (count == 0) return;
  }
}

void KVR_ThreadPool::clearJobList() {
  KVR_MutexLocker delayedLocker(m_delayedLock);
  KVR_MutexLocker locker(this);
  for (auto& entry : m_pending) {
    if (entry.second && entry.second->getAutoDelete()) delete entry.second;
  }
  m_pending.clear();
  for (auto& entry : m_delayed) {
    Job* job = entry.second.second;
    if (job && job->getAutoDelete()) delete job;
  }
  m_delayed.clear();
  m_delayedCondition.wakeAll();
}

bool KVR_ThreadPool::waitForAllJobsDone(unsigned int milliseconds) {
  KVR_HighResolutionTimer timer;
  if (getJobsCount() == 0) return true;
  {
    KVR_MutexLocker locker(m_delayedLock);
    while (!m_delayed.empty()) {
      uint64_t used = timer.getElapsedMilliSeconds();
      if (used > milliseconds) {
        return KVR_FAIL(KVR_Error_KvrTimeout, "");
      }
      if (!m_delayedCondition.wait(&m_delayedLock, milliseconds - used)) break;
    }
  }
  KVR_MutexLocker locker(this);
  if (m_running.size() + m_pending.size() == 0) return true;
  uint64_t used = timer.getElapsedMilliSeconds();
  if (used > milliseconds) {
    return KVR_FAIL(KVR_Error_KvrTimeout, "");
  }
  // The all-done wake-up can come before every job left the running set's
  // count; wait on until the pool is really idle or the time is up.
  while (m_running.size() + m_pending.size() > 0) {
    used = timer.getElapsedMilliSeconds();
    if (used >= milliseconds) return false;
    if (!m_allDone.wait(this, milliseconds - used) && m_running.size() + m_pending.size() > 0) return false;
  }
  return true;
}

bool KVR_ThreadPool::waitForAllJobsDone() {
  {
    KVR_MutexLocker locker(m_delayedLock);
    while (!m_delayed.empty()) m_delayedCondition.wait(&m_delayedLock);
  }
  KVR_MutexLocker locker(this);
  while (m_running.size() + m_pending.size() > 0) m_allDone.wait(this);
  return true;
}

uint32_t KVR_ThreadPool::getJobsCount() const {
  return getDelayedJobsCount() + getPendingJobsCount() + getRunningJobsCount();
}

uint16_t KVR_ThreadPool::getPendingJobsCount() const {
  KVR_MutexLocker locker(const_cast<KVR_ThreadPool*>(this));
  return static_cast<uint16_t>(m_pending.size());
}

uint32_t KVR_ThreadPool::getDelayedJobsCount() const {
  KVR_MutexLocker locker(m_delayedLock);
  return static_cast<uint32_t>(m_delayed.size());
}
