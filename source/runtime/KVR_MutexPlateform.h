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

  // Room for the system's mutex, checked where it is known.
  static constexpr unsigned int NativeSize = 48;
  static constexpr unsigned int NativeAlignment = 8;

 private:
  alignas(NativeAlignment) unsigned char m_native[NativeSize];
};
