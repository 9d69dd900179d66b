#pragma once

#include <cstdint>
#include <string>

class KVR_NetworksManager;

// What the network services take from the library singleton: its networks
// manager, the host profile's offline switch and the library version. The
// defaults ask the singleton (without creating it); tests install their own.
class KVR_NetworkEnvironment {
 public:
  virtual ~KVR_NetworkEnvironment() = default;

  // Default: the singleton's manager; before the singleton exists, one
  // process-wide manager created on first use.
  virtual KVR_NetworksManager& networksManager();
  // Default: the host profile's answer; false before a profile is set.
  virtual bool isInInternetOfflineMode();
  // major * 65536 + minor * 256 + bug correction of the built library.
  virtual uint32_t libraryVersion();
  // Default: the library's version name.
  virtual std::string libraryVersionName();

  // Installs an environment (not owned); null restores the defaults.
  static void install(KVR_NetworkEnvironment* environment);
  static KVR_NetworkEnvironment& current();
};
