#pragma once

#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"

// Records the error as the calling thread's last error, with an error line,
// and gives false: `return KVR_FAIL(KVR_Error_UsageError, "");`.
#define KVR_FAIL(code, message) (KVR_SET_ERROR((code), (message)), false)
