#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/core/KVR_SoftwareProfile.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "net/KVR_NetworkEnvironment.h"

namespace {

// The network services' view of the library: the singleton's networks
// manager and host profile, asked without creating the singleton, and the
// library version.
class KVR_KavroneNetworkEnvironment final : public KVR_NetworkEnvironment {
 public:
  KVR_NetworksManager& networksManager() override {
    if (KVR_Kavrone* library = KVR_Kavrone::getInstancePointer()) return library->getNetworksManager();
    // Before the library singleton exists, the network services' own
    // process-wide manager stands in for it.
    return KVR_NetworkEnvironment::networksManager();
  }

  bool isInInternetOfflineMode() override {
    // The profile exists once the host has set its software.
    KVR_Kavrone* library = KVR_Kavrone::getInstancePointer();
    if (!library || library->getSoftware() == -1) return false;
    return library->getSoftwareProfile().isInInternetOfflineMode();
  }

  uint32_t libraryVersion() override { return static_cast<uint32_t>(KVR_Kavrone::getVersion()); }
  std::string libraryVersionName() override { return KVR_Kavrone::getVersionName(); }
};

// Installed when the library loads; lives as long as the process.
const bool g_installed = [] {
  KVR_NetworkEnvironment::installLibraryEnvironment(new KVR_KavroneNetworkEnvironment);
  return true;
}();

}  // namespace
