#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/KVR_WaitCondition.h>

#include <atomic>
#include <cstdint>
#include <string>

class KVR_ThreadPlateform;
struct JNIEnv_;

// Base of every thread the library runs. A subclass overrides run(), which
// polls isTerminating() and returns; terminate() asks it to stop and
// interrupSleep() cuts an interruptableSleep() short.
//
// Threads are never killed: when a cooperative stop times out the thread is
// reported, left to finish on its own, and the wait fails.
class KVR_API KVR_Thread : public virtual KVR_Object {
 public:
  // Scheduling priorities the library keeps per thread; the wait conditions
  // wake higher priorities first.
  enum Priority {
    PriorityLowest = -2,
    PriorityBelowNormal = -1,
    PriorityNormal = 0,
    PriorityAboveNormal = 1,
    PriorityHighest = 2
  };

  explicit KVR_Thread(std::string name);
  KVR_Thread();
  ~KVR_Thread() override;
  KVR_Thread(const KVR_Thread&) = delete;
  KVR_Thread& operator=(const KVR_Thread&) = delete;

  bool start();
  void terminate() { m_terminateRequested = true; }
  // Asks to stop, waits up to the limit and, only after a time-out, gives the
  // thread up (cancel) and waits for it without limit.
  void terminateWaitThenCancel(unsigned long long milliseconds);
  // Waits for run() to return. From the thread itself it returns at once.
  void waitFor(bool waitStart);
  // True when run() returned in time (or never ran); false with 17 on time-out
  // and 54 when called from the thread itself.
  bool waitFor(unsigned long long milliseconds, bool waitStart);
  // Last resort after a timed-out stop. This platform never kills a thread:
  // the time-out is reported and the call fails; a thread never started
  // fails with 24.
  bool cancel();

  // Sleeps up to the limit; false when interrupSleep() woke it.
  bool interruptableSleep(unsigned long long milliseconds);
  bool interrupSleep();

  void setName(const std::string& name);
  std::string getName() const;
  uint32_t getID() const { return m_threadId.load(); }

  bool isRunning() const { return m_running; }
  bool isStartAsked() const { return m_startAsked; }
  bool isTerminating() const { return m_terminateRequested; }
  bool getDestroyedWhenFinished() const { return m_destroyedWhenFinished; }
  void setDestroyedWhenFinished(bool on) { m_destroyedWhenFinished = on; }

  static uint32_t callingThreadID();
  // The registered thread object of that id while it runs, or null.
  static KVR_Thread* getKVRThread(unsigned int threadId);
  static bool msleep(unsigned long long milliseconds, bool busyWait);
  static unsigned int getOptimalThreadCount();

  static void setCallingThreadPriority(int priority);
  static int getCallingThreadPriority();

  // Java binding: the thread's JNI environment, attaching it to the Java VM
  // the binding stored. Null when the library was not loaded through Java.
  JNIEnv_* getJniEnv();
  static JNIEnv_* getCurrentJniEnv(bool verbose);
  static void detachJni();

 protected:
  virtual void* run();
  virtual void onTerminate(void* result);

 private:
  static void entry(void* self);
  void finishRun();

  std::atomic<bool> m_terminateRequested{false};
  std::string m_name;
  mutable KVR_Mutex m_nameMutex{KVR_Mutex::Mode1};
  KVR_ThreadPlateform* m_plateform;
  std::atomic<uint32_t> m_threadId{0};
  KVR_Mutex m_sleepMutex{KVR_Mutex::Mode0};
  bool m_interrupted = false;
  KVR_WaitCondition m_sleepCondition;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_startAsked{false};
  std::atomic<bool> m_destroyedWhenFinished{false};
  KVR_Mutex m_runMutex{KVR_Mutex::Mode1};
  // Signalled when run() has returned and onTerminate() is done.
  KVR_Mutex m_doneMutex{KVR_Mutex::Mode0};
  KVR_WaitCondition m_doneCondition;
  bool m_done = true;
  bool m_startReturned = false;
  bool m_givenUp = false;
  JNIEnv_* m_jniEnv = nullptr;
  bool m_attachedByLibrary = false;
};
