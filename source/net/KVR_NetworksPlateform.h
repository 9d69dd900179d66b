#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One adapter as the system lists it.
struct KVR_NetworkAdapterInfo {
  enum class Kind {
    Kept,     // Ethernet or wireless: a network the library uses
    Skipped,  // loopback, point-to-point, tunnels and the like: left out silently
    Unknown,  // any other type: left out with a warning
  };
  std::string name;
  std::vector<uint8_t> mac;
  unsigned int address = 0;  // first IPv4 address, host order; 0 when none
  unsigned int mask = 0;     // its mask, host order
  Kind kind = Kind::Skipped;
  unsigned int systemType = 0;  // the system's hardware type number
};

// Source of the machine's adapters. The system's own is the default; tests
// install one they script.
class KVR_NetworksPlateform {
 public:
  enum class Listing { Ok, OutOfMemory, Failed };

  virtual ~KVR_NetworksPlateform() = default;
  // The adapters in the system's order; on Failed, systemError says why.
  virtual Listing listAdapters(std::vector<KVR_NetworkAdapterInfo>& adapters, unsigned int& systemError) = 0;
  // Whether the machine is connected to some network, into alive; Failed
  // (systemError says why, alive untouched) when the system could not tell.
  virtual Listing isNetworkAlive(bool& alive, unsigned int& systemError) = 0;

  // Installs a source (not owned); null restores the system's.
  static void install(KVR_NetworksPlateform* source);
  static KVR_NetworksPlateform& current();
  static KVR_NetworksPlateform& system();
};
