#pragma once

#include <cstdint>

// The kinds of bus through which devices reach the host. A plain 32-bit
// integer so that callers may pass any value; names come from
// KVR_Bus::getNameForBusType.
using KVR_BusType = int32_t;

enum : KVR_BusType {
  // All four bus types at once, in the library's bus operations.
  KVR_BusType_All = -2,
  // The library singleton's own answer as a bus.
  KVR_BusType_Library = -1,
  // The maker's USB devices through the primary USB driver.
  KVR_BusType_ZelUsb = 0,
  // The same devices through the secondary USB driver.
  KVR_BusType_ZelUsbSecondary = 1,
  // The maker's network devices.
  KVR_BusType_ZelNet = 2,
  // Art-Net nodes.
  KVR_BusType_ArtNet = 3,
};
