#pragma once

#include <string>

#include "runtime/KVR_Seam.h"

// What the core and the device classes ask of the resource folder, whose
// owner (the device families' module) installs itself when the library
// loads: KVR_Kavrone::setResourcesPath hands the folder on, and device
// classes of earlier modules fetch their pictures. Without an installed
// owner the folder goes nowhere and pictures are empty.
class KVR_ResourcesSeam {
 public:
  virtual ~KVR_ResourcesSeam() = default;
  virtual void setResourcesPath(const std::string& folder) = 0;
  // The item's text, empty when it cannot be had.
  virtual std::string getDeviceSvg(const std::string& fileName, const std::string& itemName) = 0;

  static void setFolder(const std::string& folder) {
    if (KVR_ResourcesSeam* owner = KVR_Seam<KVR_ResourcesSeam>::installed()) owner->setResourcesPath(folder);
  }
  static std::string deviceSvg(const std::string& fileName, const std::string& itemName) {
    KVR_ResourcesSeam* owner = KVR_Seam<KVR_ResourcesSeam>::installed();
    return owner ? owner->getDeviceSvg(fileName, itemName) : std::string();
  }
};
