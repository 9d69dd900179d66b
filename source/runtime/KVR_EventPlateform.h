#pragma once

// Operating-system half of a manual-reset event, created non-signalled.
class KVR_EventPlateform {
 public:
  KVR_EventPlateform();
  ~KVR_EventPlateform();
  KVR_EventPlateform(const KVR_EventPlateform&) = delete;
  KVR_EventPlateform& operator=(const KVR_EventPlateform&) = delete;

  void set();
  void reset();
  // Waits until signalled or until the limit (4294967295 = no limit);
  // true when signalled.
  bool wait(unsigned long long milliseconds);

 private:
  struct Native;
  Native* m_native;
};
