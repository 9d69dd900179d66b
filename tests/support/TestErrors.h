#pragma once

#include "kavrone/runtime/KVR_Object.h"

// Resets the calling thread's last error to none, so that a test sees only
// what the code under it records next.
inline void clearError() {
  KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
}
