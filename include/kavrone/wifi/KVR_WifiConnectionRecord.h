#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <string>

// One link of the Wi-Fi module's TCP/IP layer as its status reply lists it.
// Known to the driver as KVR_WifiEsp82xx::ConnectionRecord.
struct KVR_API KVR_WifiConnectionRecord {
  uint8_t linkId = 0;
  // "TCP", "UDP" or "SSL", without quotes.
  std::string type;
  std::string remoteAddress;
  // The decimal digits as received.
  std::string remotePort;
  std::string localPort;
  // The module accepted the link as a server (false: it opened it).
  bool server = false;
};
