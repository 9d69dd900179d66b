#pragma once

#include <kavrone/dmx/KVR_DmxSecuredBuffer.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_HighResolutionTimer.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>
#include <kavrone/runtime/KVR_ThreadPool.h>
#include <kavrone/runtime/KVR_WaitCondition.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class KVR_Device;
class KVR_DmxOut;

// Sends many output universes at once. The host sets the number of output
// universes, patches each index to a device and one of its universes, builds
// the patch, fills one frame per index and calls sendAll: the frames of each
// device go to one job on the sender's own pool, so devices are served in
// parallel and the frames of one device in patch order. A round wakes as many
// workers as the last round's send time calls for: sends that only hand
// datagrams to the system go out on few workers, sends that wait for their
// devices on more.
// A run of outputs whose transport hands several frames to the system at
// once (the universes of one Art-Net node: one batch of datagrams) goes
// through the first one's sendDmxSeries; each frame still has the steps and
// the result of its own sendDmx.
//
// Frames are double-buffered: getDmxBuffer hands out the host's set while the
// jobs send the other; sendAll swaps them. The host must not write the
// buffers while it calls sendAll on another thread.
class KVR_API KVR_DmxSender : public KVR_ApiObject, private KVR_ReadWriteLock {
 public:
  // The sends of one device, run by a worker of the round. Each round runs
  // without the sender lock: the outputs and frame pointers are fixed when
  // the patch is built and the round's frame set (the front index) is
  // handed over when the round is queued.
  class JobSender : public KVR_ThreadPool::Job {
   public:
    explicit JobSender(KVR_DmxSender* sender);
    ~JobSender() override;
    void run() override;

   private:
    friend class KVR_DmxSender;
    KVR_DmxSender* m_sender;
    std::vector<KVR_DmxOut*> m_outputs;  // in patch order; a null one is skipped
    std::vector<uint32_t> m_indexes;     // the frame buffer of each output
    // The frame of each output in each frame set, taken when the patch is
    // built (the sets are resized only then).
    std::vector<const KVR_DmxSecuredBuffer*> m_frames[2];
    // Set by removeDevice: the job then sends nothing until the next
    // buildPatch replaces it.
    std::atomic<bool> m_removed{false};
    // The thread running the job, 0 when none.
    std::atomic<uint32_t> m_sendingThread{0};
  };

  // The one sender, made on the first call; the first call must not run on
  // two threads at once.
  static KVR_DmxSender& getInstance();

  // Patch changes take effect at the next buildPatch.
  void setOutputUniversesCount(unsigned int count);
  unsigned int getOutputUniversesCount() const;
  // An index at or beyond the count is refused with error 23.
  void patchUniverse(unsigned int index, KVR_Device* device, KVR_DmxOut* output);
  // Unpatches the device and waits for a send of it that is running (unless
  // called from within that send, or while holding the device's mutex, which
  // that send needs).
  void removeDevice(KVR_Device* device);
  // Waits up to 1000 ms for the sends to finish (else 17), then makes one job
  // per patched device and sizes the frame sets to the patch.
  bool buildPatch();
  // A buffer of the host's set; an index beyond the last built patch is
  // refused with 23 and gives a spare buffer that nothing sends.
  KVR_DmxSecuredBuffer& getDmxBuffer(unsigned int index);
  // Swaps the frame sets and queues the round. While sends still run it
  // answers 29 (wait false) or waits up to 1000 ms (wait true, else 17).
  // With copy, the host's set keeps the frames just handed to the jobs.
  bool sendAll(bool copy, bool wait);
  // Drops the queued sends and waits for the running ones.
  void stop();

 protected:
  KVR_DmxSender();
  ~KVR_DmxSender() override;

 private:
  struct PatchEntry {
    KVR_Device* device = nullptr;
    KVR_DmxOut* output = nullptr;
  };

  // One worker's share of a round: it runs the round's device jobs that no
  // other worker took yet, one at a time, until none is left.
  class RoundWorker : public KVR_ThreadPool::Job {
   public:
    explicit RoundWorker(KVR_DmxSender* sender);
    void run() override;

   private:
    KVR_DmxSender* m_sender;
  };

  // Takes the sender lock exclusive once no send is queued or running; false
  // with 17 when that does not happen within the limit. With jobsReleased,
  // also waits until the pool let go of the jobs, so they may be deleted.
  bool pLockWhenIdle(unsigned long long milliseconds, bool jobsReleased);
  // Chooses the round's workers and counts them as handed to the pool,
  // unless sends of the last round are still queued or running.
  bool pStartRound(uint32_t& workers);
  // Until no round worker is queued or running, or the limit (counted from
  // the timer's start; Infinite for none) has passed: false then. Polls
  // briefly before it sleeps.
  bool pWaitForRoundEnd(const KVR_HighResolutionTimer& timer, unsigned long long milliseconds);
  // How many workers a round of the built patch wakes: by its frame count in
  // the first round of a patch, then by the time the last round's sends took.
  // Called under the sender lock (exclusive) once the last round's workers
  // are counted out.
  uint32_t pRoundWorkers();
  // Runs the round's device jobs no worker took yet, one at a time.
  void pRunRound();
  void pSendEnded(JobSender* job);
  void pJobsLeft(uint32_t count);

  KVR_ThreadPool m_pool;
  uint32_t m_frontIndex = 0;
  std::vector<PatchEntry> m_patch;
  std::vector<KVR_DmxSecuredBuffer> m_frameSets[2];
  std::map<KVR_Device*, JobSender*> m_jobs;
  // The same jobs in the patch order of their devices' first index, the
  // order a round hands them out in.
  std::vector<JobSender*> m_jobList;
  // One per pool worker, made with the sender.
  std::vector<RoundWorker*> m_workers;
  uint32_t m_outputsCount = 0;  // patched outputs of the built patch
  // The next job of m_jobList a round worker takes; at or past its size no
  // job is left. Reset by sendAll before the round is queued.
  std::atomic<size_t> m_nextJob{0};
  // The time the workers of the last round spent sending, in microseconds,
  // and whether that round was one of the built patch (guarded by the sender
  // lock).
  std::atomic<uint64_t> m_roundSendUs{0};
  bool m_lastRoundMeasured = false;
  KVR_DmxSecuredBuffer m_spare{512};

  // Round workers handed to the pool whose run has not ended: set under the
  // sender lock (exclusive) when none is left, counted down by each worker
  // as its run ends.
  std::atomic<uint32_t> m_jobsInPool{0};
  // The end of the last round worker and of each device's send, for the
  // threads that sleep until then.
  KVR_Mutex m_sendMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_sendsChanged;
  // Threads sleeping, or about to, until the round's workers are counted
  // out: the last one wakes them only when there are some.
  std::atomic<uint32_t> m_roundWaiters{0};
  // Whether waits for a round's end, and the pool's workers between rounds,
  // poll briefly before they sleep (not on one processor).
  bool m_spin = false;
  // Threads in removeDevice waiting for a device's send to end: a send wakes
  // them only when there are some.
  std::atomic<uint32_t> m_removalWaiters{0};
};
