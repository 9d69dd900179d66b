#pragma once

#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <string>

// A network device the host names by hand: its address, the TCP port of its
// session server, and the user name and password of the login. The password
// is held in memory only; nothing logs or stores it.
struct KVR_ZelNetManualDeviceReference {
  KVR_HostAddress address;
  uint16_t port = 0;
  std::string name;
  KVR_WString password;
};
