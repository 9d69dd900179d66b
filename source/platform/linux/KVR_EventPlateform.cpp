#include "runtime/KVR_EventPlateform.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct KVR_EventPlateform::Native {
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;
};

KVR_EventPlateform::KVR_EventPlateform() : m_native(new Native) {}

KVR_EventPlateform::~KVR_EventPlateform() {
  delete m_native;
}

void KVR_EventPlateform::set() {
  std::lock_guard<std::mutex> guard(m_native->mutex);
  m_native->signalled = true;
  m_native->condition.notify_all();
}

void KVR_EventPlateform::reset() {
  std::lock_guard<std::mutex> guard(m_native->mutex);
  m_native->signalled = false;
}

bool KVR_EventPlateform::wait(unsigned long long milliseconds) {
  std::unique_lock<std::mutex> guard(m_native->mutex);
  if (milliseconds >= 4294967295ULL) {
    m_native->condition.wait(guard, [this] { return m_native->signalled; });
    return true;
  }
  return m_native->condition.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                      [this] { return m_native->signalled; });
}
