#include "KVR_BusFactory.h"

#include <atomic>

#include "kavrone/KVR_Object.h"

namespace {

std::atomic<KVR_BusFactory*> g_installed{nullptr};

}  // namespace

void KVR_BusFactory::install(KVR_BusFactory* factory) {
  g_installed.store(factory);
}

KVR_Bus* KVR_BusFactory::create(KVR_BusType type) {
  if (KVR_BusFactory* factory = g_installed.load()) return factory->createBus(type);
  return createPlatformBus(type);
}

KVR_Bus* KVR_BusFactory::createPortableBus(KVR_BusType type) {
  switch (type) {
    case KVR_BusType_ZelUsb:
    case KVR_BusType_ZelUsbSecondary:
    // The ZelNet and Art-Net buses are not part of this build yet.
    case KVR_BusType_ZelNet:
    case KVR_BusType_ArtNet:
      KVR_Object::setErrorD(19, "", true, __FILE__, __LINE__);
      return nullptr;
    default:
      return nullptr;
  }
}
