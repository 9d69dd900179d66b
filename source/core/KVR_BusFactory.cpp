#include "core/KVR_BusFactory.h"

#include <array>
#include <atomic>

#include "kavrone/runtime/KVR_Object.h"

namespace {

std::atomic<KVR_BusFactory*> g_installed{nullptr};

// One creator per bus type of the library, set while the library loads.
constexpr KVR_BusType kFirstType = KVR_BusType_ZelUsb;
constexpr KVR_BusType kLastType = KVR_BusType_ArtNet;
std::array<std::atomic<KVR_BusFactory::Creator>, kLastType - kFirstType + 1>& creators() {
  static std::array<std::atomic<KVR_BusFactory::Creator>, kLastType - kFirstType + 1> table{};
  return table;
}

}  // namespace

void KVR_BusFactory::install(KVR_BusFactory* factory) {
  g_installed.store(factory);
}

KVR_Bus* KVR_BusFactory::create(KVR_BusType type) {
  if (KVR_BusFactory* factory = g_installed.load()) return factory->createBus(type);
  return createRegisteredBus(type);
}

void KVR_BusFactory::registerBusType(KVR_BusType type, Creator creator) {
  if (type < kFirstType || type > kLastType) return;
  creators()[type - kFirstType].store(creator);
}

KVR_Bus* KVR_BusFactory::createRegisteredBus(KVR_BusType type) {
  if (type < kFirstType || type > kLastType) return nullptr;
  Creator creator = creators()[type - kFirstType].load();
  if (!creator) {
    KVR_Object::setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
    return nullptr;
  }
  return creator();
}
