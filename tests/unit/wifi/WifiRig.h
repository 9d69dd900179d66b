#pragma once

#include <string>

#include "kavrone/runtime/KVR_Object.h"
#include "sim/SimEsp82xxModule.h"

// A device with its scripted module and the driver on its AT channel, the
// channel started, the module's waits on a time scale (the library clock,
// set up first and removed last). Members are torn down driver first.
struct WifiRig {
  explicit WifiRig(uint64_t scale = 20) : timing(scale) {
    device.setChannel(&module);
    module.startAt();
    module.on("AT\r\n", "\r\nOK\r\n");
  }

  // The sends so far, and forgets them.
  std::vector<std::string> sent() { return module.sent(); }
  KVR_ErrorCode error() const { return KVR_Object::getLastError(); }

  ScaledWifiClock timing;
  FakeWifiDevice device;
  SimEsp82xxModule module{&device};
  FakeEsp82xx driver{&device, &module};
};
