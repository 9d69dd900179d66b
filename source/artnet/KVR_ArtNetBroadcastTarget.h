#pragma once

#include <vector>

#include "kavrone/runtime/values/KVR_HostAddress.h"

// Where the ArtDmx broadcast sender sends. By default the Art-Net port on
// the broadcast address and the directed broadcast of every network in use;
// a process that must keep its traffic elsewhere (a loopback harness, a
// routed setup) sets an explicit address list and port instead.
struct KVR_ArtNetBroadcastTarget {
  unsigned short port = 6454;
  // Empty: the broadcast addresses of the networks in use.
  std::vector<KVR_HostAddress> addresses;

  static KVR_ArtNetBroadcastTarget get();
  static void set(const KVR_ArtNetBroadcastTarget& target);
};
