#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>

// A time-code facet. The library offers only the registration of its
// listeners: no device has the facet and no time-code listener is called.
class KVR_API KVR_TimeCodeInterface : public KVR_Interface {
 public:
  class TimeCodeListener : public KVR_Listener {
   public:
    ~TimeCodeListener() override = default;
  };

  ~KVR_TimeCodeInterface() override = default;

  // A null listener is ignored; any other is appended (no duplicate check).
  void addTimeCodeListener(TimeCodeListener* listener) {
    if (listener) m_timeCodeListeners.addListener(listener);
  }
  void removeTimeCodeListener(TimeCodeListener* listener) { m_timeCodeListeners.removeListener(listener); }

 protected:
  // Not among the types a device hands out.
  KVR_TimeCodeInterface() : KVR_Interface(-1) {}

 private:
  KVR_ListenerManager<TimeCodeListener> m_timeCodeListeners;
};
