#pragma once

#include <string>

#include "kavrone/wifi/KVR_WifiInterface.h"

// Reads the AT and SDK versions and the build time (seconds since 1970, the
// module's compile time taken as the host's local time) out of an AT+GMR
// reply. A reply without its echo or its final "OK" records 34; lines or a
// date that do not match fail without a new error.
bool KVR_Esp82xx_ParseGmrReply(const std::string& reply, KVR_WifiInterface::ExtendedFirmwareVersion& at,
                               KVR_WifiInterface::FirmwareVersion& sdk, unsigned long long& buildTime);
// The version of the module firmware's own extensions in an AT+GMR reply;
// 0 when it reports none.
KVR_WifiInterface::FirmwareVersion KVR_Esp82xx_ParseCustomVersion(const std::string& reply);
