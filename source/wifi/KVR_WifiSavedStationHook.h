#pragma once

#include "kavrone/wifi/KVR_WifiEsp82xx.h"

// What the device families' network settings read and set of the Wi-Fi
// driver: the cache of the module's saved station addresses (address, mask,
// gateway), which their address items show and change. The caller holds the
// owner device's lock once (KVR_WifiCommandScope) while it uses the cache.
// Hosts never reach this.
class KVR_WifiSavedStationHook {
 public:
  using Addresses = KVR_WifiEsp82xx::AddressCache;
  // The device whose lock guards the cache.
  static KVR_ZelDevice* owner(KVR_WifiEsp82xx& wifi) { return wifi.getOwner(); }
  // Reads the addresses from the module when the cache is older than its
  // life; false when the module did not answer.
  static bool refresh(KVR_WifiEsp82xx& wifi) { return wifi.pRefreshStaIpCache(); }
  static Addresses& addresses(KVR_WifiEsp82xx& wifi) { return wifi.m_savedStationCache; }
};
