#pragma once

#include "kavrone/core/KVR_Device.h"

// What a factory tool may do with a device it has just flashed and that no
// host holds yet: open its transport without the full initialisation (the
// device moves to state 1), as KVR_Device::open does first. Hosts never
// reach this: it is the only part of a device's protected side that the
// modules after the core are given.
class KVR_DeviceReopenHook {
 public:
  static bool openCommunication(KVR_Device& device, bool fullOpen) { return device.pOpenCommunication(fullOpen); }
};
