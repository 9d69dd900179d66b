#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <string>
#include <vector>

// One access point as the Wi-Fi module reports it (a scan entry, or the
// access point the station has joined). Known to the driver as
// KVR_WifiEsp82xx::AccessPointRecord.
struct KVR_API KVR_WifiAccessPointRecord {
  // 0 open, 1 WEP, 2 WPA PSK, 3 WPA2 PSK, 4 WPA/WPA2 PSK.
  uint8_t encryption = 0;
  std::string ssid;
  // Signal level in dBm as the module prints it (negative).
  float rssi = 0.0F;
  // The six bytes of the access point's MAC address, in printed order.
  std::vector<uint8_t> bssid;
  uint8_t channel = 0;
  int32_t frequencyOffset = 0;
  int32_t frequencyCalibration = 0;
  // The record was filled completely (scan), or the station is joined.
  bool valid = false;
};
