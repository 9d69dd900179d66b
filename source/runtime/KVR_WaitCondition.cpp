#include "kavrone/runtime/KVR_WaitCondition.h"

#include <list>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "runtime/KVR_EventPlateform.h"

namespace {

struct Waiter {
  int priority = 0;
  bool woken = false;
  KVR_EventPlateform event;
};

}  // namespace

class KVR_WaitConditionPrivate {
 public:
  ~KVR_WaitConditionPrivate() {
    for (Waiter* waiter : waiters) delete waiter;
    for (Waiter* waiter : freeList) delete waiter;
  }

  KVR_Mutex mutex{KVR_Mutex::Mode1};
  std::list<Waiter*> waiters;   // highest priority first, arrival order among equals
  std::list<Waiter*> freeList;  // entries of earlier waits, reused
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
  Waiter* waiter;
  {
    KVR_MutexLocker locker(m_private->mutex);
    if (m_private->freeList.empty()) {
      waiter = new Waiter;
    } else {
      waiter = m_private->freeList.front();
      m_private->freeList.pop_front();
    }
    waiter->priority = KVR_Thread::getCallingThreadPriority();
    waiter->woken = false;
    auto position = m_private->waiters.begin();
    while (position != m_private->waiters.end() && (*position)->priority >= waiter->priority) ++position;
    m_private->waiters.insert(position, waiter);
  }

  mutex->unlock();
  bool signalled = waiter->event.wait(milliseconds);
  mutex->lock();

  {
    KVR_MutexLocker locker(m_private->mutex);
    m_private->waiters.remove(waiter);
    // A wake-up that arrived as the time ran out is passed on, not swallowed.
    bool passOn = !signalled && waiter->woken;
    waiter->event.reset();
    m_private->freeList.push_back(waiter);
    if (passOn) {
      for (Waiter* next : m_private->waiters) {
        if (!next->woken) {
          next->woken = true;
          next->event.set();
          break;
        }
      }
    }
  }
  return signalled;
}

void KVR_WaitCondition::wakeOne() {
  KVR_MutexLocker locker(m_private->mutex);
  for (Waiter* waiter : m_private->waiters) {
    if (!waiter->woken) {
      waiter->woken = true;
      waiter->event.set();
      return;
    }
  }
}

void KVR_WaitCondition::wakeAll() {
  KVR_MutexLocker locker(m_private->mutex);
  for (Waiter* waiter : m_private->waiters) {
    waiter->woken = true;
    waiter->event.set();
  }
}
