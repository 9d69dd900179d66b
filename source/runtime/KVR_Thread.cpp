#include "kavrone/runtime/KVR_Thread.h"

#include <map>
#include <new>

#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "runtime/KVR_Fail.h"
#include "runtime/KVR_JniThreadAttach.h"
#include "runtime/KVR_ThreadPlateform.h"

namespace {

struct Registry {
  KVR_ReadWriteLock lock;
  std::map<uint32_t, KVR_Thread*> threads;
};

Registry& registry() {
  // Never destroyed: threads may still leave it while the process exits.
  static Registry* instance = new Registry;
  return *instance;
}

thread_local int t_priority = KVR_Thread::PriorityNormal;

}  // namespace

KVR_Thread::KVR_Thread(std::string name)
    : KVR_Object("KVR_Thread"), m_name(std::move(name)), m_plateform(new KVR_ThreadPlateform) {}

KVR_Thread::KVR_Thread() : KVR_Thread(std::string()) {}

KVR_Thread::~KVR_Thread() {
  // A start that was asked is either running or has failed; wait until it is
  // one or the other.
  while (m_startAsked && !m_started) {
    {
      KVR_MutexLocker locker(m_doneMutex);
      if (m_done) break;
    }
    KVR_ThreadPlateform::sleepMilliSeconds(10);
  }
  if (m_plateform->isCreated() && callingThreadID() != m_threadId) {
    m_terminateRequested = true;
    interrupSleep();
    if (!waitFor(120000, false) && getLastError() == KVR_Error_KvrTimeout) {
      cancel();
      // Never free the object under a thread that still runs in it.
      waitFor(false);
    }
  }
  m_runMutex.lock();
  m_runMutex.unlock();
  delete m_plateform;
}

bool KVR_Thread::start() {
  if (m_plateform->isCreated()) waitFor(false);
  m_startAsked = true;
  m_terminateRequested = false;
  {
    KVR_MutexLocker locker(m_doneMutex);
    m_done = false;
    m_givenUp = false;
    m_startReturned = false;
  }
  m_threadId = 0;
  if (!m_plateform->create(&KVR_Thread::entry, this)) {
    unsigned int systemError = KVR_ThreadPlateform::lastSystemError();
    {
      // Not running: waiting for the thread (its owner's destructor does)
      // returns at once.
      KVR_MutexLocker locker(m_doneMutex);
      m_startAsked = false;
      m_done = true;
      m_doneCondition.wakeAll();
    }
    try {
      logErrorLine("[KVR_Thread::start] unable to start Thread with name: " + getName());
    } catch (const std::bad_alloc&) {
    }
    KVR_LoadSystemError(true, systemError);
    return false;
  }
  // The thread publishes its id first thing and waits for this hand-shake, so
  // getID() is valid on return and a thread that deletes itself when done
  // cannot do so while start() still looks at it.
  KVR_MutexLocker locker(m_doneMutex);
  while (m_threadId == 0) m_doneCondition.wait(&m_doneMutex, 10);
  m_startReturned = true;
  m_doneCondition.wakeAll();
  return true;
}

void KVR_Thread::entry(void* self) {
  static_cast<KVR_Thread*>(self)->finishRun();
}

// Short of memory the thread runs all the same, unnamed or unregistered; a
// std::bad_alloc that run() lets out ends the thread, not the process.
void KVR_Thread::finishRun() {
  uint32_t id = KVR_ThreadPlateform::callingThreadId();
  try {
    KVR_ThreadPlateform::setCallingThreadName(getName());
  } catch (const std::bad_alloc&) {
  }
  m_runMutex.lock();
  try {
    KVR_RWLLocker locker(&registry().lock, 1);
    registry().threads[id] = this;
  } catch (const std::bad_alloc&) {
  }
  {
    KVR_MutexLocker locker(m_doneMutex);
    m_running = true;
    m_started = true;
    m_threadId = id;
    m_doneCondition.wakeAll();
    while (!m_startReturned) m_doneCondition.wait(&m_doneMutex, 10);
  }
  void* result = nullptr;
  try {
    result = run();
  } catch (const std::bad_alloc&) {
    logStaticErrorLine("[KVR_Thread::run] out of memory: the thread ends");
  }
  m_running = false;
  onTerminate(result);
  m_runMutex.unlock();
  {
    KVR_RWLLocker locker(&registry().lock, 1);
    registry().threads.erase(id);
  }
  if (m_attachedByLibrary) {
    KVR_JniDetachCurrentThread();
    m_attachedByLibrary = false;
    m_jniEnv = nullptr;
  }
  if (m_destroyedWhenFinished) {
    {
      KVR_MutexLocker locker(m_doneMutex);
      m_done = true;
    }
    delete this;
    return;
  }
  // Last touch of the object: a waiter may delete it once this returns.
  KVR_MutexLocker locker(m_doneMutex);
  m_done = true;
  m_doneCondition.wakeAll();
}

void KVR_Thread::terminateWaitThenCancel(unsigned long long milliseconds) {
  if (!m_running) return;
  m_terminateRequested = true;
  if (!waitFor(milliseconds, false) && getLastError() == KVR_Error_KvrTimeout && m_running) cancel();
}

void KVR_Thread::waitFor(bool waitStart) {
  if (callingThreadID() == m_threadId && m_running) return;
  while (waitStart && m_startAsked && !m_started) {
    {
      KVR_MutexLocker locker(m_doneMutex);
      if (m_done) break;
    }
    KVR_ThreadPlateform::sleepMilliSeconds(10);
  }
  {
    KVR_MutexLocker locker(m_doneMutex);
    while (!m_done) m_doneCondition.wait(&m_doneMutex);
  }
  m_plateform->join();
}

bool KVR_Thread::waitFor(unsigned long long milliseconds, bool waitStart) {
  if (callingThreadID() == m_threadId && m_running) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  while (waitStart && m_startAsked && !m_started) {
    {
      KVR_MutexLocker locker(m_doneMutex);
      if (m_done) break;
    }
    KVR_ThreadPlateform::sleepMilliSeconds(10);
  }
  KVR_HighResolutionTimer timer;
  {
    KVR_MutexLocker locker(m_doneMutex);
    while (!m_done) {
      uint64_t used = timer.getElapsedMilliSeconds();
      if (used >= milliseconds || !m_doneCondition.wait(&m_doneMutex, milliseconds - used)) {
        if (m_done) break;
        return KVR_FAIL(KVR_Error_KvrTimeout, "");
      }
    }
  }
  m_plateform->join();
  return true;
}

bool KVR_Thread::cancel() {
  if (!m_plateform->isCreated()) {
    logErrorLine("[KVR_Thread::kill] cannot kill an invalid thread (ie not started)");
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  // Killing a thread would leave its locks held and its memory in use: the
  // thread is left to finish by itself and the caller is told it did not stop.
  {
    KVR_MutexLocker locker(m_doneMutex);
    if (m_done) return true;
    m_givenUp = true;
  }
  logErrorLine("[KVR_Thread::cancel] thread " + getName() + " did not stop in time; it is left to finish");
  return KVR_FAIL(KVR_Error_KvrTimeout, "");
}

bool KVR_Thread::interruptableSleep(unsigned long long milliseconds) {
  KVR_MutexLocker locker(m_sleepMutex);
  m_interrupted = false;
  // A stop asked just before the sleep would otherwise be slept through.
  if (m_terminateRequested) return false;
  m_sleepCondition.wait(&m_sleepMutex, milliseconds);
  return !m_interrupted;
}

bool KVR_Thread::interrupSleep() {
  KVR_MutexLocker locker(m_sleepMutex);
  m_interrupted = true;
  m_sleepCondition.wakeAll();
  return true;
}

void KVR_Thread::setName(const std::string& name) {
  KVR_MutexLocker locker(m_nameMutex);
  m_name = name;
  if (callingThreadID() == m_threadId) KVR_ThreadPlateform::setCallingThreadName(name);
}

std::string KVR_Thread::getName() const {
  KVR_MutexLocker locker(m_nameMutex);
  return m_name;
}

uint32_t KVR_Thread::callingThreadID() {
  return KVR_ThreadPlateform::callingThreadId();
}

KVR_Thread* KVR_Thread::getKVRThread(unsigned int threadId) {
  KVR_RWLLocker locker(&registry().lock, 0);
  auto found = registry().threads.find(threadId);
  return found == registry().threads.end() ? nullptr : found->second;
}

bool KVR_Thread::msleep(unsigned long long milliseconds, bool busyWait) {
  if (!busyWait) {
    KVR_ThreadPlateform::sleepMilliSeconds(milliseconds);
    return true;
  }
  KVR_HighResolutionTimer timer;
  while (timer.getElapsedMilliSeconds() < milliseconds) {
  }
  return true;
}

unsigned int KVR_Thread::getOptimalThreadCount() {
  return KVR_ThreadPlateform::processorCount();
}

void KVR_Thread::setCallingThreadPriority(int priority) {
  t_priority = priority;
}
int KVR_Thread::getCallingThreadPriority() {
  return t_priority;
}

void* KVR_Thread::run() {
  return nullptr;
}
void KVR_Thread::onTerminate(void*) {}

JNIEnv_* KVR_Thread::getJniEnv() {
  if (!m_jniEnv && callingThreadID() == m_threadId) {
    bool attached = false;
    m_jniEnv = KVR_JniEnvForCurrentThread(attached);
    m_attachedByLibrary = attached;
  }
  return m_jniEnv;
}

JNIEnv_* KVR_Thread::getCurrentJniEnv(bool verbose) {
  if (!KVR_JniHasVm()) return nullptr;
  if (JNIEnv_* env = KVR_JniExistingEnv()) return env;
  uint32_t id = callingThreadID();
  if (KVR_Thread* thread = getKVRThread(id)) {
    if (verbose) {
      KVR_StaticInfoStream("KVR_Thread") << "[KVR_Thread::getCurrentJniEnv] get JniEnv for :" << id << std::endl;
    }
    return thread->getJniEnv();
  }
  bool attached = false;
  JNIEnv_* env = KVR_JniEnvForCurrentThread(attached);
  if (verbose && attached) {
    KVR_StaticInfoStream("KVR_Thread")
        << "[KVR_Thread::getCurrentJniEnv] call for non KVR_Thread and non Java Thread, add cleanup_JNI to thread:"
        << id << std::endl;
  }
  return env;
}

void KVR_Thread::detachJni() {
  KVR_JniDetachCurrentThread();
}
