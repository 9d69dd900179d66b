#pragma once

#include "kavrone/facets/KVR_ZelInternetInterface.h"

// What the device families' network settings ask of the Internet facet after
// they read a settings block: bring the public port items in line with
// whether UPnP runs (KVR_ZelInternetInterface::pUpdateSettingItems). Hosts
// never reach this.
class KVR_ZelInternetSettingItemsHook {
 public:
  static void update(KVR_ZelInternetInterface& facet, bool upnpActive) { facet.pUpdateSettingItems(upnpActive); }
};
