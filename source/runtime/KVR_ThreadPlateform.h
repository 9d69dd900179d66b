#pragma once

#include <cstdint>
#include <string>

// Operating-system half of KVR_Thread and of the process's thread queries.
class KVR_ThreadPlateform {
 public:
  using Entry = void (*)(void* argument);

  KVR_ThreadPlateform();
  ~KVR_ThreadPlateform();
  KVR_ThreadPlateform(const KVR_ThreadPlateform&) = delete;
  KVR_ThreadPlateform& operator=(const KVR_ThreadPlateform&) = delete;

  // Creates a running thread on entry(argument). On failure returns false and
  // leaves the reason as the calling thread's system error.
  bool create(Entry entry, void* argument);
  bool isCreated() const;
  // Reclaims the finished thread's resources (blocks until it ends).
  void join();
  // Lets the thread run on without owner; its resources go when it ends.
  void detach();

  static uint32_t callingThreadId();
  // The system keeps at most 15 characters of a thread name.
  static void setCallingThreadName(const std::string& name);
  static unsigned int processorCount();
  static void sleepMilliSeconds(unsigned long long milliseconds);
  // The calling thread's last operating-system error number.
  static unsigned int lastSystemError();

 private:
  struct Native;
  Native* m_native;
};
