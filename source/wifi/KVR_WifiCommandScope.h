#pragma once

#include "zeldevice/KVR_ZelDevice.h"

// Holds the owner device's lock for one driver operation, after refusing the
// thread that delivers the module's output (error 63): that thread must stay
// free to deliver the reply a commanding thread waits for, so it is turned
// away before it could queue for the lock.
class KVR_WifiCommandScope {
 public:
  explicit KVR_WifiCommandScope(KVR_ZelDevice* owner) : m_owner(owner) {
    if (m_owner && m_owner->checkCallingThread(false)) {
      m_owner->lock();
      m_entered = true;
    } else if (!m_owner) {
      KVR_Object::setErrorD(KVR_Error_InternalError, "", true, __FILE__, __LINE__);
    }
  }
  ~KVR_WifiCommandScope() {
    if (m_entered) m_owner->unlock();
  }
  KVR_WifiCommandScope(const KVR_WifiCommandScope&) = delete;
  KVR_WifiCommandScope& operator=(const KVR_WifiCommandScope&) = delete;

  explicit operator bool() const { return m_entered; }

 private:
  KVR_ZelDevice* m_owner;
  bool m_entered = false;
};
