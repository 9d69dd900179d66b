#pragma once

// The device base is public; modules of the library include it from here.
#include "kavrone/zeldevice/KVR_ZelDevice.h"
