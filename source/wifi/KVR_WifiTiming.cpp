#include "wifi/KVR_WifiTiming.h"

#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/runtime/KVR_WaitCondition.h"

uint64_t KVR_WifiTiming::nowMs() const {
  return KVR_HighResolutionTimer::getTime() / 1000;
}

void KVR_WifiTiming::sleepMs(uint64_t ms) {
  KVR_Thread::msleep(ms, false);
}

bool KVR_WifiTiming::waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms) {
  return condition.wait(&mutex, ms);
}

KVR_WifiTiming& KVR_WifiTiming::standard() {
  static KVR_WifiTiming timing;
  return timing;
}
