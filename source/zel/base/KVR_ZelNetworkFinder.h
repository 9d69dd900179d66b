#pragma once

#include <cstdint>

#include "runtime/KVR_Seam.h"

// The search for a device's network side that the USB transports ask for
// (the Ethernet facet of a USB device) without naming the network bus, which
// lives beside them rather than below: the ZelNet bus installs it in
// KVR_Seam<const KVR_ZelNetworkFinder> when the library loads (not owned, it
// lives as long as the process).
struct KVR_ZelNetworkFinder {
  // Looks for the device with this serial number on the LAN; the time to its
  // answer in microseconds when asked for. False with the error left behind.
  bool (*findDevice)(uint32_t serial, uint64_t* responseTimeUs);
};
