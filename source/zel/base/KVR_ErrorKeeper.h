#pragma once

#include "kavrone/runtime/KVR_Object.h"

// Keeps the calling thread's last error across clean-up steps that may record
// errors of their own: the failure that led there stays the one reported.
class KVR_ErrorKeeper {
 public:
  KVR_ErrorKeeper() : m_error(KVR_Object::getLastError()) {}
  ~KVR_ErrorKeeper() { KVR_Object::setErrorD(m_error, "", false, __FILE__, __LINE__); }
  KVR_ErrorKeeper(const KVR_ErrorKeeper&) = delete;
  KVR_ErrorKeeper& operator=(const KVR_ErrorKeeper&) = delete;

 private:
  KVR_ErrorCode m_error;
};
