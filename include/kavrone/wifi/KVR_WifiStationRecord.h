#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <cstdint>
#include <vector>

// One station attached to the Wi-Fi module's own access point. Known to the
// driver as KVR_WifiEsp82xx::StationRecord.
struct KVR_API KVR_WifiStationRecord {
  // The six bytes of the station's MAC address, in printed order.
  std::vector<uint8_t> mac;
  // The IPv4 address the station holds (no port).
  KVR_HostAddress ip;
};
