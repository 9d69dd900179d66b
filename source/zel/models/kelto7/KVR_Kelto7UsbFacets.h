#pragma once

#include "kavrone/core/KVR_Interface.h"
#include "kavrone/facets/KVR_EthernetInterface.h"
#include "kavrone/facets/KVR_IoPortInterface.h"
#include "kavrone/shows/KVR_DmxSampledStandAloneInterface.h"
#include "kavrone/shows/KVR_RtcInterface.h"
#include "kavrone/zel/usb/KVR_UsbEthernetInterface.h"

// The facets the Kelto7B and Kelto7C USB models have exactly while Open:
// Ethernet, DMX, ports, both stand-alone kinds (one object), clock and files.
namespace KVR_Kelto7UsbFacets {

inline bool isOpenFacet(KVR_InterfaceType type) {
  switch (type) {
    case KVR_InterfaceType_Ethernet:
    case KVR_InterfaceType_DmxIo:
    case KVR_InterfaceType_IoPort:
    case KVR_InterfaceType_DmxComputedStandAlone:
    case KVR_InterfaceType_DmxSampledStandAlone:
    case KVR_InterfaceType_Rtc:
    case KVR_InterfaceType_FileManager:
      return true;
    default:
      return false;
  }
}

// The model's facet of one of those types, whatever its state; null for
// another type.
template <class Model>
KVR_Interface* facet(Model* model, KVR_InterfaceType type) {
  switch (type) {
    case KVR_InterfaceType_Ethernet:
      return static_cast<KVR_EthernetInterface*>(static_cast<KVR_UsbEthernetInterface*>(model));
    case KVR_InterfaceType_DmxIo:
      return static_cast<KVR_DmxIoInterface*>(model);
    case KVR_InterfaceType_IoPort:
      return static_cast<KVR_IoPortInterface*>(model);
    case KVR_InterfaceType_DmxComputedStandAlone:
    case KVR_InterfaceType_DmxSampledStandAlone:
      return static_cast<KVR_DmxComputedStandAloneInterface*>(static_cast<KVR_DmxSampledStandAloneInterface*>(model));
    case KVR_InterfaceType_Rtc:
      return static_cast<KVR_RtcInterface*>(model);
    case KVR_InterfaceType_FileManager:
      return model->fileManagerInterface();
    default:
      return nullptr;
  }
}

}  // namespace KVR_Kelto7UsbFacets
