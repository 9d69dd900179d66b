#include "kavrone/runtime/KVR_WaitCondition.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_Thread.h"

namespace {

// One waiting thread, on that thread's stack for the length of its wait, so
// that waiting allocates nothing. The condition's list mutex guards the links
// and the woken flag; the thread sleeps on its own condition variable with
// that mutex, so a wake-up set under it can never be missed.
struct Waiter {
  int priority = 0;
  bool woken = false;
  Waiter* previous = nullptr;
  Waiter* next = nullptr;
  std::condition_variable wakeUp;
};

}  // namespace

class KVR_WaitConditionPrivate {
 public:
  // Before the first waiter of lower priority: highest first, arrival order
  // among equals.
  void insert(Waiter& waiter) {
    Waiter* after = tail;
    while (after && after->priority < waiter.priority) after = after->previous;
    waiter.previous = after;
    waiter.next = after ? after->next : head;
    (waiter.next ? waiter.next->previous : tail) = &waiter;
    (after ? after->next : head) = &waiter;
  }

  void remove(Waiter& waiter) {
    (waiter.previous ? waiter.previous->next : head) = waiter.next;
    (waiter.next ? waiter.next->previous : tail) = waiter.previous;
  }

  // Under the mutex: the waiter cannot leave its wait, and its stack, before
  // the notification is done.
  static void wake(Waiter& waiter) {
    waiter.woken = true;
    waiter.wakeUp.notify_one();
  }

  std::mutex mutex;
  Waiter* head = nullptr;
  Waiter* tail = nullptr;
};

KVR_WaitCondition::KVR_WaitCondition() : m_private(new KVR_WaitConditionPrivate) {}

KVR_WaitCondition::~KVR_WaitCondition() {
  delete m_private;
}

bool KVR_WaitCondition::wait(KVR_Mutex* mutex) {
  return wait(mutex, Infinite);
}

bool KVR_WaitCondition::wait(KVR_Mutex* mutex, unsigned long long milliseconds) {
  if (!mutex) return false;
  Waiter self;
  self.priority = KVR_Thread::getCallingThreadPriority();
  std::unique_lock<std::mutex> lock(m_private->mutex);
  m_private->insert(self);
  // Registered before the caller's mutex goes: a waker that takes it next
  // finds this waiter in the list. The hold is set aside, not given up: a
  // mutex that reports its holders counts this thread until the wait ends.
  mutex->pUnlock();
  const auto isWoken = [&self] { return self.woken; };
  if (milliseconds >= Infinite) {
    self.wakeUp.wait(lock, isWoken);
  } else {
    // A wake-up that lands as the time runs out still counts: the flag is
    // read under the same mutex that sets it, so it is never swallowed.
    self.wakeUp.wait_for(lock, std::chrono::milliseconds(milliseconds), isWoken);
  }
  const bool woken = self.woken;
  m_private->remove(self);
  lock.unlock();
  mutex->pLock();
  return woken;
}

void KVR_WaitCondition::wakeOne() {
  std::lock_guard<std::mutex> guard(m_private->mutex);
  for (Waiter* waiter = m_private->head; waiter; waiter = waiter->next) {
    if (!waiter->woken) {
      KVR_WaitConditionPrivate::wake(*waiter);
      return;
    }
  }
}

void KVR_WaitCondition::wakeAll() {
  std::lock_guard<std::mutex> guard(m_private->mutex);
  for (Waiter* waiter = m_private->head; waiter; waiter = waiter->next) KVR_WaitConditionPrivate::wake(*waiter);
}
