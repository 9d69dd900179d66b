#pragma once

#include <cstdint>
#include <string>

class KVR_NetworksManager;

// What the network services take from the library around them: its networks
// manager, the host profile's offline switch and the library version.
//
// The library core installs its own environment when the library loads
// (installLibraryEnvironment), which asks the singleton without creating it.
// Tests install theirs over it (install); the members a test environment does
// not override still answer as the library's. Before any environment is
// installed the network services stand on their own: one process-wide
// manager, never offline, version 0 and an empty version name.
class KVR_NetworkEnvironment {
 public:
  virtual ~KVR_NetworkEnvironment() = default;

  virtual KVR_NetworksManager& networksManager();
  virtual bool isInInternetOfflineMode();
  // major * 65536 + minor * 256 + bug correction of the built library.
  virtual uint32_t libraryVersion();
  virtual std::string libraryVersionName();

  // Installs an environment (not owned); null restores the library's.
  static void install(KVR_NetworkEnvironment* environment);
  // Installs the library core's environment (not owned, lives as long as the
  // process).
  static void installLibraryEnvironment(KVR_NetworkEnvironment* environment);
  static KVR_NetworkEnvironment& current();

 private:
  // The library's environment when it is another object than this one.
  KVR_NetworkEnvironment* pLibrary();
};
