// Installs the resource folder's owner for the core when the library loads.

#include "core/KVR_ResourcesSeam.h"
#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/zel/resources/KVR_Ressources.h"

namespace {

// The host's one folder serves the resource files and the firmware images.
class ResourcesOwner : public KVR_ResourcesSeam {
 public:
  void setResourcesPath(const std::string& folder) override {
    KVR_Ressources::getInstance()->setResourcesPath(folder);
    KVR_FirmwareImageRegistry::setResourcesPath(folder);
  }
  std::string getDeviceSvg(const std::string& fileName, const std::string& itemName) override {
    return KVR_Ressources::getInstance()->getDeviceSvg(fileName, itemName);
  }
};

const bool g_installed = [] {
  static ResourcesOwner owner;
  KVR_Seam<KVR_ResourcesSeam>::install(&owner);
  return true;
}();

}  // namespace
