#pragma once

#include <kavrone/core/KVR_Bus.h>
#include <kavrone/core/KVR_Device.h>
#include <kavrone/runtime/KVR_Export.h>

// Base of the buses of the maker's own devices (USB and network): the one
// step they share, opening a freshly built device once to learn in what
// state it can be used.
class KVR_API KVR_ZelBus : public KVR_Bus {
 public:
  // The statuses of the found and arrival reports.
  enum FoundStatus : KVR_DeviceState {
    FoundUsable = 0,
    FoundFirmwareTooOld = 3,
    FoundFirmwareTooNew = 4,
    FoundNotDriven = 6,
    FoundUsedElsewhere = 7,
    FoundFailed = 8,
    FoundRefused = 9,
  };

  ~KVR_ZelBus() override;

  // Opens the device and closes it again; state receives the report status
  // of what the host may do with it and the result tells whether the bus
  // keeps it:
  //   opened, or refused only the login (100)   usable        kept
  //   36 firmware too old                       too old       keepTooOld
  //   37 firmware too new                       too new       keepTooNew
  //   16 used by another program                used else.    kept
  //   10, 31 access refused                     refused       dropped
  //   9, 41, 54                                 state as given, kept
  //   any other error                           failed        dropped
  // The open's error stays the last error. third is carried along. A null
  // device gives 54 (failed, dropped).
  bool probeDevice(KVR_Device* device, KVR_DeviceState* state, bool third, bool keepTooNew, bool keepTooOld);
  // True on the thread running a probe: a model whose close would restart
  // the device leaves that out, or every probe of the device that comes
  // back would restart it again.
  static bool isProbingOnThisThread();

 protected:
  KVR_ZelBus();
};
