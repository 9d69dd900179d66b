#include "kavrone/dmx/KVR_DmxSender.h"

#include <algorithm>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/dmx/KVR_DmxOut.h"
#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "runtime/KVR_Spin.h"

namespace {

constexpr unsigned long long kIdleWaitMs = 1000;
constexpr int kSendPriority = 10;
// Frames one woken worker is given to send at least in the first round of a
// patch: a wake-up costs about as much as a few sends, so fewer frames than
// this would spend more on waking the worker than the parallel sends save.
constexpr uint32_t kOutputsPerWorker = 64;
// Later rounds give each woken worker about this much of the last round's
// send time (microseconds), about half a 44 Hz frame period, so a round on
// one worker still ends with half a frame to spare. Sends that only hand a
// datagram to the system take microseconds and share one socket, where
// parallel senders cost more processor time in the system than they save;
// sends that wait for a device take longer and are spread over more workers.
constexpr uint64_t kSendTimePerWorkerUs = 12000;
// How long a thread that waits for the end of a round polls for it before it
// sleeps (microseconds), and how long a round worker that ran out of rounds
// polls for the next one. A host that queues rounds back to back finds the
// last one ended, and the workers find the next one queued, without the
// sleep and the wake-up (several microseconds each); a worker whose rounds
// come a frame period apart sleeps at once.
constexpr uint32_t kRoundEndSpinUs = 30;
constexpr uint32_t kNextRoundSpinUs = 10;

}  // namespace

KVR_DmxSender::JobSender::JobSender(KVR_DmxSender* sender) : KVR_Object("KVR_DmxSender::JobSender"), m_sender(sender) {}

KVR_DmxSender::JobSender::~JobSender() = default;

void KVR_DmxSender::JobSender::run() {
  // The mark is set before the removal flag is read, and removeDevice sets
  // the flag before it reads the mark: as both are sequentially consistent,
  // one of the two sees the other, so no send starts unseen once the device
  // is removed.
  m_sendingThread.store(KVR_Thread::callingThreadID());
  // The round's frame set: the front index changes only while no round is
  // queued or running.
  const KVR_DmxSecuredBuffer* const* round = m_frames[m_sender->m_frontIndex].data();
  const size_t count = m_outputs.size();
  for (size_t k = 0; k < count;) {
    if (m_removed.load()) break;
    // The next output and its frame come into the cache while this send is
    // in the system: a round's outputs were last touched a frame ago.
    if (k + 1 < count) {
      if (const KVR_DmxOut* next = m_outputs[k + 1]) next->prefetchForSend();
      __builtin_prefetch(round[k + 1]);
    }
    KVR_DmxOut* output = m_outputs[k];
    if (!output) {
      ++k;
      continue;
    }
    // A run of outputs whose transport hands several frames to the system
    // at once goes together.
    if (k + 1 < count) {
      const size_t took = output->sendDmxSeries(&m_outputs[k], round + k, count - k);
      if (took > 0) {
        k += took;
        continue;
      }
    }
    // A refused frame leaves its error on this worker; the next one goes on.
    output->sendDmx(*round[k]);
    ++k;
  }
  m_sender->pSendEnded(this);
}

KVR_DmxSender::RoundWorker::RoundWorker(KVR_DmxSender* sender)
    : KVR_Object("KVR_DmxSender::RoundWorker"), m_sender(sender) {}

void KVR_DmxSender::RoundWorker::run() {
  // Timed once for all the device jobs this worker runs: a clock read costs
  // about as much as a quick send.
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMicroSeconds();
  m_sender->pRunRound();
  // Read by the next sendAll, once this round's workers have been counted
  // out.
  m_sender->m_roundSendUs.fetch_add(clock.getElapsedMicroSeconds() - start, std::memory_order_relaxed);
  m_sender->pJobsLeft(1);
}

KVR_DmxSender::KVR_DmxSender() : KVR_Object("KVR_DmxSender") {
  const uint32_t workers = m_pool.getMaxThreadsCount();
  // On one processor a poll only holds off the thread it waits for.
  m_spin = KVR_Thread::getOptimalThreadCount() > 1;
  if (m_spin) m_pool.setIdleSpin(kNextRoundSpinUs);
  m_workers.reserve(workers);
  for (uint32_t i = 0; i < workers; ++i) m_workers.push_back(new RoundWorker(this));
}

KVR_DmxSender::~KVR_DmxSender() {
  stop();
  for (auto& entry : m_jobs) delete entry.second;
  m_jobs.clear();
  for (RoundWorker* worker : m_workers) delete worker;
}

KVR_DmxSender& KVR_DmxSender::getInstance() {
  static KVR_DmxSender sender;
  return sender;
}

void KVR_DmxSender::pRunRound() {
  const size_t count = m_jobList.size();
  for (;;) {
    const size_t next = m_nextJob.fetch_add(1);
    if (next >= count) return;
    m_jobList[next]->run();
  }
}

uint32_t KVR_DmxSender::pRoundWorkers() {
  if (m_jobList.empty() || m_workers.empty()) return 0;
  const uint64_t lastRoundUs = m_roundSendUs.exchange(0, std::memory_order_relaxed);
  const bool measured = m_lastRoundMeasured;
  m_lastRoundMeasured = true;
  const uint32_t wanted =
      measured ? static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, lastRoundUs / kSendTimePerWorkerUs + 1))
               : (m_outputsCount + kOutputsPerWorker - 1) / kOutputsPerWorker;
  const uint32_t jobs = static_cast<uint32_t>(m_jobList.size());
  return std::max<uint32_t>(1, std::min({wanted, jobs, static_cast<uint32_t>(m_workers.size())}));
}

void KVR_DmxSender::pSendEnded(JobSender* job) {
  // The mark is cleared before the waiters are counted, and removeDevice
  // counts itself before it reads the mark under the send mutex: as both
  // are sequentially consistent, either the waiter sees the mark cleared or
  // this wakes it, under the mutex, once it waits.
  job->m_sendingThread.store(0);
  if (m_removalWaiters.load() == 0) return;
  KVR_MutexLocker locker(m_sendMutex);
  m_sendsChanged.wakeAll();
}

void KVR_DmxSender::pJobsLeft(uint32_t count) {
  uint32_t left = m_jobsInPool.load();
  while (!m_jobsInPool.compare_exchange_weak(left, count < left ? left - count : 0)) {
  }
  // The count is changed before the waiters are read, and a waiter counts
  // itself before it reads the count: as both are sequentially consistent,
  // either the waiter sees the new count or this sees the waiter. Taking the
  // send mutex then lets a waiter that read the old count reach its wait
  // first; the wake-up comes once the mutex is released, so the woken waiter
  // does not wait for it again.
  if (m_roundWaiters.load() == 0) return;
  { KVR_MutexLocker locker(m_sendMutex); }
  m_sendsChanged.wakeAll();
}

bool KVR_DmxSender::pStartRound(uint32_t& workers) {
  // Under the sender lock (exclusive): with no worker left to count out,
  // nothing else changes the count.
  if (m_jobsInPool.load() > 0) return false;
  workers = pRoundWorkers();
  m_jobsInPool.store(workers);
  return true;
}

bool KVR_DmxSender::pWaitForRoundEnd(const KVR_HighResolutionTimer& timer, unsigned long long milliseconds) {
  const auto ended = [this] { return m_jobsInPool.load() == 0; };
  if (ended()) return true;
  if (m_spin && kvrSpinUntil(ended, kRoundEndSpinUs)) return true;
  bool done = true;
  m_roundWaiters.fetch_add(1);
  {
    KVR_MutexLocker locker(m_sendMutex);
    while (!ended()) {
      if (milliseconds >= KVR_WaitCondition::Infinite) {
        m_sendsChanged.wait(&m_sendMutex);
        continue;
      }
      const uint64_t used = timer.getElapsedMilliSeconds();
      if (used >= milliseconds) {
        done = false;
        break;
      }
      m_sendsChanged.wait(&m_sendMutex, milliseconds - used);
    }
  }
  m_roundWaiters.fetch_sub(1);
  return done;
}

bool KVR_DmxSender::pLockWhenIdle(unsigned long long milliseconds, bool jobsReleased) {
  KVR_HighResolutionTimer timer;
  for (;;) {
    if (!pWaitForRoundEnd(timer, milliseconds)) return KVR_FAIL(KVR_Error_KvrTimeout, "");
    lockForWrite();
    // Nothing can be queued while the lock is held.
    if (m_jobsInPool.load() == 0) {
      // A job that ended its run may still be in the pool's hands for a
      // moment: it may be queued again then, not deleted.
      if (jobsReleased) m_pool.waitForAllJobsDone();
      return true;
    }
    unlock();
  }
}

void KVR_DmxSender::setOutputUniversesCount(unsigned int count) {
  KVR_RWLLocker locker(this, 1);
  m_patch.resize(count);
}

unsigned int KVR_DmxSender::getOutputUniversesCount() const {
  KVR_RWLLocker locker(const_cast<KVR_DmxSender*>(this), 0);
  return static_cast<unsigned int>(m_patch.size());
}

void KVR_DmxSender::patchUniverse(unsigned int index, KVR_Device* device, KVR_DmxOut* output) {
  KVR_RWLLocker locker(this, 1);
  if (index >= m_patch.size()) {
    setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
    return;
  }
  m_patch[index] = PatchEntry{device, output};
}

void KVR_DmxSender::removeDevice(KVR_Device* device) {
  KVR_RWLLocker locker(this, 1);
  for (PatchEntry& entry : m_patch) {
    if (entry.device == device) entry = PatchEntry{};
  }
  auto found = m_jobs.find(device);
  if (found == m_jobs.end()) return;
  JobSender* job = found->second;
  job->m_removed.store(true);
  // The running send ends without the sender lock, so it is waited for
  // while the lock keeps its job alive. Inside that send, or holding the
  // device mutex it needs, waiting would never end.
  if (device && static_cast<KVR_Mutex*>(device)->isLockedByCallingThread()) return;
  const uint32_t self = KVR_Thread::callingThreadID();
  m_removalWaiters.fetch_add(1);
  {
    KVR_MutexLocker sendLocker(m_sendMutex);
    for (;;) {
      const uint32_t sending = job->m_sendingThread.load();
      if (sending == 0 || sending == self) break;
      m_sendsChanged.wait(&m_sendMutex);
    }
  }
  m_removalWaiters.fetch_sub(1);
}

bool KVR_DmxSender::buildPatch() {
  if (!pLockWhenIdle(kIdleWaitMs, true)) return false;
  for (auto& entry : m_jobs) delete entry.second;
  m_jobs.clear();
  m_jobList.clear();
  m_outputsCount = 0;
  // The first round of the new patch is shared out by its frame count.
  m_lastRoundMeasured = false;
  m_roundSendUs.store(0, std::memory_order_relaxed);
  for (std::vector<KVR_DmxSecuredBuffer>& set : m_frameSets) set.resize(m_patch.size());
  for (uint32_t i = 0; i < m_patch.size(); ++i) {
    const PatchEntry& entry = m_patch[i];
    if (!entry.device) continue;
    JobSender*& job = m_jobs[entry.device];
    if (!job) {
      job = new JobSender(this);
      m_jobList.push_back(job);
    }
    if (entry.output) ++m_outputsCount;
    // A device with a null output is kept: its job skips that entry.
    job->m_outputs.push_back(entry.output);
    job->m_indexes.push_back(i);
    for (int set = 0; set < 2; ++set) job->m_frames[set].push_back(&m_frameSets[set][i]);
  }
  unlock();
  return true;
}

KVR_DmxSecuredBuffer& KVR_DmxSender::getDmxBuffer(unsigned int index) {
  KVR_RWLLocker locker(this, 0);
  std::vector<KVR_DmxSecuredBuffer>& set = m_frameSets[1 - m_frontIndex];
  if (index >= set.size()) {
    setErrorD(KVR_Error_OutOfBounds, "", true, __FILE__, __LINE__);
    return m_spare;
  }
  return set[index];
}

bool KVR_DmxSender::sendAll(bool copy, bool wait) {
  if (wait) {
    if (!pLockWhenIdle(kIdleWaitMs, false)) return false;
  } else {
    lockForWrite();
  }
  // With the wait, the sends have ended and nothing could be queued since.
  uint32_t workers = 0;
  if (!pStartRound(workers)) {
    unlock();
    return KVR_FAIL(KVR_Error_TryAgain, "");
  }
  std::vector<KVR_DmxSecuredBuffer>& front = m_frameSets[m_frontIndex];
  if (copy) {
    const std::vector<KVR_DmxSecuredBuffer>& filled = m_frameSets[1 - m_frontIndex];
    for (size_t i = 0; i < front.size() && i < filled.size(); ++i) {
      // The host may have resized a buffer; same sizes copy in place.
      if (front[i].getSize() == filled[i].getSize()) {
        front[i].copyFrom(filled[i]);
      } else {
        front[i] = filled[i];
      }
    }
  }
  // The pool's lock hands the round's frame set over to the workers that run
  // the jobs.
  m_frontIndex = 1 - m_frontIndex;
  m_nextJob.store(0);
  for (uint32_t i = 0; i < workers; ++i) m_pool.addJob(m_workers[i], kSendPriority);
  unlock();
  return true;
}

void KVR_DmxSender::stop() {
  {
    KVR_RWLLocker locker(this, 1);
    // Only this sender's round workers run on its pool; each is queued at
    // most once. The running ones take no further device job.
    uint32_t dropped = 0;
    for (RoundWorker* worker : m_workers) dropped += m_pool.removeJob(worker);
    m_nextJob.store(m_jobList.size());
    pJobsLeft(dropped);
  }
  pWaitForRoundEnd(KVR_HighResolutionTimer(), KVR_WaitCondition::Infinite);
  // A job whose run ended may still be in the pool's hands for a moment.
  m_pool.waitForAllJobsDone();
}
