#pragma once

#include <vector>

#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "runtime/KVR_Seam.h"

// The ports and targets of the ZelNet bus. The defaults are the protocol's:
// the bus binds UDP 2430, sends to the devices' port 2430 and broadcasts its
// probes. A harness that keeps its traffic on loopback installs its own
// (KVR_ScopedSeam<KVR_ZelNetSettings>) before the bus opens its socket.
struct KVR_ZelNetSettings {
  // The port the bus binds; 0 takes a free one chosen by the system, kept for
  // later rebinds of the same bus.
  unsigned short busPort = 2430;
  // The UDP port of a discovered device.
  unsigned short devicePort = 2430;
  // Empty: the broadcast addresses of the networks in use; otherwise the
  // probes go to these addresses only.
  std::vector<KVR_HostAddress> discoveryTargets;
  // Whether the alive thread rebroadcasts for hot-plug listeners; a
  // harness that counts the probes turns it off.
  bool aliveRebroadcast = true;
  // The ports the host's TCP server tries in order (0: a free one chosen by
  // the system).
  std::vector<unsigned short> serverPorts = {2430,  24300, 24301, 24302, 24303, 24304,
                                             24305, 24306, 24307, 24308, 24309};

  // The installed settings, or the defaults.
  static const KVR_ZelNetSettings& current() {
    static const KVR_ZelNetSettings defaults;
    const KVR_ZelNetSettings* installed = KVR_Seam<KVR_ZelNetSettings>::installed();
    return installed ? *installed : defaults;
  }
};
