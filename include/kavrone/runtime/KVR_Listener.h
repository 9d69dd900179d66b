#pragma once

#include <kavrone/runtime/KVR_Export.h>

template <class Listener>
class KVR_ListenerManager;

// Base of every listener interface the host implements.
class KVR_API KVR_Listener {
 public:
  virtual ~KVR_Listener() = default;

 protected:
  // Called by a manager on each listener it adds; no effect here.
  virtual void incrementRecordCount() {}
  virtual void decrementRecordCount() {}

  template <class Listener>
  friend class KVR_ListenerManager;
};
