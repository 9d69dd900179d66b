#pragma once

// Operating-system half of KVR_Mutex: one recursive mutex.
class KVR_MutexPlateform {
 public:
  KVR_MutexPlateform();
  ~KVR_MutexPlateform();
  KVR_MutexPlateform(const KVR_MutexPlateform&) = delete;
  KVR_MutexPlateform& operator=(const KVR_MutexPlateform&) = delete;

  void lock();
  bool tryLock();
  void unlock();

 private:
  struct Native;
  Native* m_native;
};
