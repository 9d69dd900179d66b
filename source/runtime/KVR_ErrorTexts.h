#pragma once

#include "kavrone/runtime/KVR_ErrorCode.h"

// The fixed text of a code from 0 to 154, or null for any other value.
const char* KVR_ErrorText(KVR_ErrorCode code);
