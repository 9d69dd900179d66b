/*
 * Makes a bus through the installed factory when there is one, and otherwise through the
 * platform's; the factory pointer is atomic, so install and create may run on different threads.
 */
#include "KVR_BusFactory.h"

#include <atomic>
#include <new>

#include "kavrone/KVR_ArtNetBus.h"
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
    // The ZelNet bus is not part of this build yet.
    case KVR_BusType_ZelNet:
      KVR_Object::setErrorD(19, "", true, __FILE__, __LINE__);
      return nullptr;
    case KVR_BusType_ArtNet: {
      // With nothrow, a failed allocation of the bus object gives null instead of an exception,
      // and error 11 can be recorded.
      KVR_Bus* bus = new (std::nothrow) KVR_ArtNetBus();
      if (!bus) KVR_Object::setErrorD(11, "", true, __FILE__, __LINE__);
      return bus;
    }
    default:
      return nullptr;
  }
}
