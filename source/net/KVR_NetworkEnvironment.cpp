#include "net/KVR_NetworkEnvironment.h"

#include <atomic>
#include <mutex>

#include "kavrone/net/KVR_NetworksManager.h"
#include "runtime/KVR_Seam.h"

namespace {

std::atomic<KVR_NetworkEnvironment*> g_library{nullptr};

}  // namespace

KVR_NetworkEnvironment* KVR_NetworkEnvironment::pLibrary() {
  KVR_NetworkEnvironment* library = g_library.load();
  return library != this ? library : nullptr;
}

KVR_NetworksManager& KVR_NetworkEnvironment::networksManager() {
  if (KVR_NetworkEnvironment* library = pLibrary()) return library->networksManager();
  static std::once_flag once;
  static KVR_NetworksManager* manager = nullptr;
  std::call_once(once, [] { manager = new KVR_NetworksManager; });
  return *manager;
}

bool KVR_NetworkEnvironment::isInInternetOfflineMode() {
  if (KVR_NetworkEnvironment* library = pLibrary()) return library->isInInternetOfflineMode();
  return false;
}

uint32_t KVR_NetworkEnvironment::libraryVersion() {
  if (KVR_NetworkEnvironment* library = pLibrary()) return library->libraryVersion();
  return 0;
}

std::string KVR_NetworkEnvironment::libraryVersionName() {
  if (KVR_NetworkEnvironment* library = pLibrary()) return library->libraryVersionName();
  return std::string();
}

void KVR_NetworkEnvironment::install(KVR_NetworkEnvironment* environment) {
  KVR_Seam<KVR_NetworkEnvironment>::install(environment);
}

void KVR_NetworkEnvironment::installLibraryEnvironment(KVR_NetworkEnvironment* environment) {
  g_library = environment;
}

KVR_NetworkEnvironment& KVR_NetworkEnvironment::current() {
  static KVR_NetworkEnvironment* standalone = new KVR_NetworkEnvironment;
  if (KVR_NetworkEnvironment* installed = KVR_Seam<KVR_NetworkEnvironment>::installed()) return *installed;
  if (KVR_NetworkEnvironment* library = g_library.load()) return *library;
  return *standalone;
}
