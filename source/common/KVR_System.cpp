/*
 * Measures elapsed time from the loading of the library, through a clock that can be replaced. The
 * KVR_System queries all ask KVR_Clock::current, which gives the installed clock or else the
 * load-time one.
 */
#include "kavrone/KVR_System.h"

#include <atomic>

#include "KVR_Clock.h"
#include "kavrone/KVR_HighResolutionTimer.h"

namespace {

// The load-time timer: the origin of every elapsed-time query.
class LoadTimeClock final : public KVR_Clock {
 public:
  uint64_t getElapsedMicroSeconds() const override { return m_timer.getElapsedMicroSeconds(); }

 private:
  KVR_HighResolutionTimer m_timer;
};

const LoadTimeClock& loadTimeClock() {
  // Built on the first call, so a static object of another file may ask for the time before
  // g_startAtLoad is set.
  static const LoadTimeClock clock;
  return clock;
}

// Started with the library's static objects.
[[maybe_unused]] const LoadTimeClock& g_startAtLoad = loadTimeClock();

std::atomic<const KVR_Clock*> g_installed{nullptr};

}  // namespace

void KVR_Clock::install(const KVR_Clock* clock) { g_installed.store(clock); }

const KVR_Clock& KVR_Clock::current() {
  const KVR_Clock* clock = g_installed.load();
  return clock ? *clock : loadTimeClock();
}

uint64_t KVR_System::getElapsedMicroSeconds() { return KVR_Clock::current().getElapsedMicroSeconds(); }
// The division drops the rest: 1999 microseconds give 1.
uint64_t KVR_System::getElapsedMilliSeconds() { return getElapsedMicroSeconds() / 1000; }
uint64_t KVR_System::getElapsedSeconds() { return getElapsedMicroSeconds() / 1000000; }
