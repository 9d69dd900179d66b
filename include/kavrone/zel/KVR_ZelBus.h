#pragma once

#include <kavrone/core/KVR_Bus.h>
#include <kavrone/core/KVR_Device.h>
#include <kavrone/runtime/KVR_Export.h>

// Base of the buses of the maker's own devices (USB and network): the one
// step they share, opening a freshly built device once to learn in what
// state it can be used.
class KVR_API KVR_ZelBus : public KVR_Bus {
 public:
  ~KVR_ZelBus() override;

  // Opens the device and closes it again; state receives what the host may
  // do with it and the result tells whether the bus keeps it. Keeps a device
  // whose firmware is too old when keepTooOld is set, too new when
  // keepTooNew is set; third is carried along. A null device gives 54.
  bool probeDevice(KVR_Device* device, KVR_DeviceState* state, bool third, bool keepTooNew, bool keepTooOld);

 protected:
  KVR_ZelBus();
};
