#include "runtime/KVR_Clock.h"

#include <atomic>
#include <limits>
#include <mutex>

#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/runtime/KVR_WaitCondition.h"
#include "runtime/KVR_Seam.h"

namespace {

// The process's monotonic counter from load time, on a scale. A change of
// scale starts a new segment at the time then reached, so the time never
// jumps back or ahead.
class LoadTimeClock final : public KVR_Clock {
 public:
  uint64_t getElapsedMicroSeconds() const override {
    // Real time, without a lock, until a test first sets a scale: every log
    // line and time-out reads this clock.
    if (!m_scaled.load(std::memory_order_acquire)) return m_timer.getElapsedMicroSeconds();
    std::lock_guard<std::mutex> lock(m_segmentMutex);
    return pElapsed(m_timer.getElapsedMicroSeconds());
  }

  uint64_t realMilliSeconds(uint64_t ms) const override {
    if (ms == 0 || ms == KVR_WaitCondition::Infinite) return ms;
    const uint64_t perMille = m_perMille.load();
    if (ms > (std::numeric_limits<uint64_t>::max() - 999) / perMille) return KVR_WaitCondition::Infinite;
    // Rounded up: a wait that times out has lasted at least its length by
    // this clock, so a caller that measures after it never finds it short.
    return (ms * perMille + 999) / 1000;
  }

  void setScale(unsigned int perMille) {
    std::lock_guard<std::mutex> lock(m_segmentMutex);
    const uint64_t real = m_timer.getElapsedMicroSeconds();
    m_segmentStart = pElapsed(real);
    m_segmentRealStart = real;
    m_perMille = perMille == 0 ? 1 : perMille;
    // The first segment starts at the real time then reached, so the switch
    // to the locked path does not move the time.
    m_scaled.store(true, std::memory_order_release);
  }

 private:
  // Under m_segmentMutex.
  uint64_t pElapsed(uint64_t real) const {
    return m_segmentStart + (real - m_segmentRealStart) * 1000 / m_perMille.load();
  }

  KVR_HighResolutionTimer m_timer;
  mutable std::mutex m_segmentMutex;
  uint64_t m_segmentStart = 0;      // clock microseconds where the segment begins
  uint64_t m_segmentRealStart = 0;  // real microseconds where it begins
  // Written under m_segmentMutex; realMilliSeconds reads it without.
  std::atomic<uint64_t> m_perMille{1000};
  // Set once a scale was set; from then on the time is read by segment.
  std::atomic<bool> m_scaled{false};
};

// Never destroyed: log lines written while the process exits still read it.
LoadTimeClock& loadTimeClock() {
  static LoadTimeClock* clock = new LoadTimeClock;
  return *clock;
}

// Started with the library's static objects.
[[maybe_unused]] const LoadTimeClock& g_startAtLoad = loadTimeClock();

}  // namespace

void KVR_Clock::sleepMilliSeconds(uint64_t ms) const {
  KVR_Thread::msleep(realMilliSeconds(ms), false);
}

bool KVR_Clock::waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms) const {
  return condition.wait(&mutex, ms == KVR_WaitCondition::Infinite ? ms : realMilliSeconds(ms));
}

uint64_t KVR_Clock::realMilliSeconds(uint64_t ms) const {
  return ms;
}

void KVR_Clock::install(const KVR_Clock* clock) {
  KVR_Seam<const KVR_Clock>::install(clock);
}

const KVR_Clock& KVR_Clock::current() {
  const KVR_Clock* clock = KVR_Seam<const KVR_Clock>::installed();
  return clock ? *clock : loadTimeClock();
}

void KVR_Clock::setScalePerMille(unsigned int perMille) {
  loadTimeClock().setScale(perMille);
}
