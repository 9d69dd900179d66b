/*
 * Gives the network services their networks manager, offline switch and version, taken from the
 * library singleton unless another environment is installed.
 */
#include "Network/KVR_NetworkEnvironment.h"

#include <atomic>
#include <mutex>

#include "kavrone/KVR_Kavrone.h"
#include "kavrone/KVR_NetworksManager.h"
#include "kavrone/KVR_SoftwareProfile.h"

namespace {

std::atomic<KVR_NetworkEnvironment*> g_installed{nullptr};

}  // namespace

KVR_NetworksManager& KVR_NetworkEnvironment::networksManager() {
  if (KVR_Kavrone* library = KVR_Kavrone::getInstancePointer()) return library->getNetworksManager();
  // Before the library singleton exists, one manager of the network services'
  // own stands in for it.
  static std::once_flag once;
  static KVR_NetworksManager* manager = nullptr;
  // One thread builds the manager while others wait. It is never deleted, so references to it stay
  // valid.
  std::call_once(once, [] { manager = new KVR_NetworksManager; });
  return *manager;
}

bool KVR_NetworkEnvironment::isInInternetOfflineMode() {
  // The profile exists once the host has set its software.
  KVR_Kavrone* library = KVR_Kavrone::getInstancePointer();
  if (!library || library->getSoftware() == -1) return false;
  return library->getSoftwareProfile().isInInternetOfflineMode();
}

uint32_t KVR_NetworkEnvironment::libraryVersion() {
  return static_cast<uint32_t>(KVR_Kavrone::getVersion());
}

std::string KVR_NetworkEnvironment::libraryVersionName() {
  return KVR_Kavrone::getVersionName();
}

void KVR_NetworkEnvironment::install(KVR_NetworkEnvironment* environment) {
  g_installed = environment;
}

KVR_NetworkEnvironment& KVR_NetworkEnvironment::current() {
  // Never deleted, so it still answers while static objects are destroyed.
  static KVR_NetworkEnvironment* defaults = new KVR_NetworkEnvironment;
  KVR_NetworkEnvironment* installed = g_installed.load();
  return installed ? *installed : *defaults;
}
