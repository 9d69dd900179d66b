#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <string>

// The release channel of a firmware image. A plain 32-bit integer.
using KVR_FirmwareChannel = int32_t;

enum : KVR_FirmwareChannel {
  KVR_FirmwareChannel_Stable = 0,
  KVR_FirmwareChannel_Beta = 1,
  KVR_FirmwareChannel_Testing = 2,
};

// Number of release channels (0 to 2).
constexpr int KVR_FirmwareChannelCount = 3;

// "STABLE", "BETA" or "TESTING"; an empty text for any other value.
KVR_API std::string KVR_FirmwareChannelName(KVR_FirmwareChannel channel);
