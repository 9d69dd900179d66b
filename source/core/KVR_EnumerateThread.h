#pragma once

#include "kavrone/core/KVR_BusType.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Thread.h"

class KVR_Bus;
class KVR_Kavrone;

// Runs one bus's discovery for one enumeration, named "EnumerateThread_" and
// the bus type's name; reports the bus's outcome to the enumeration listeners
// and its end to the library, then deletes itself. The library outlives every
// such thread: its destructor waits until all are gone.
class KVR_EnumerateThread : public KVR_Thread {
 public:
  KVR_EnumerateThread(KVR_Bus* bus, bool keepTooOld, bool keepTooNew, bool third, KVR_Kavrone* library);
  ~KVR_EnumerateThread() override;

  KVR_BusType getBusType() const { return m_busType; }

 protected:
  void* run() override;

 private:
  KVR_Bus* m_bus;
  bool m_keepTooOld;
  bool m_keepTooNew;
  bool m_third;
  KVR_Kavrone* m_library;
  KVR_BusType m_busType;
  bool m_result = false;
  KVR_ErrorCode m_error = 0;
};
