/*
 * Builds buses from a table of creators with one slot per bus type, unless an installed factory
 * takes over. Transports fill the slots through registerBusType while the library loads; create
 * then calls the creator and attaches the context before the caller sees the bus.
 */
#include "core/KVR_BusFactory.h"

#include <array>
#include <atomic>
#include <new>

#include "kavrone/core/KVR_Bus.h"
#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Seam.h"

namespace {

// One creator per bus type of the library, set while the library loads.
constexpr KVR_BusType kFirstType = KVR_BusType_ZelUsb;
constexpr KVR_BusType kLastType = KVR_BusType_ArtNet;
std::array<std::atomic<KVR_BusFactory::Creator>, kLastType - kFirstType + 1>& creators() {
  // A static inside the function is built on first use, so a transport registering from a static
  // initialiser finds the table ready whatever the order of the files. Types 0 to 3 give 3 - 0 + 1
  // = 4 slots, empty at first.
  static std::array<std::atomic<KVR_BusFactory::Creator>, kLastType - kFirstType + 1> table{};
  return table;
}

}  // namespace

void KVR_BusFactory::install(KVR_BusFactory* factory) {
  KVR_Seam<KVR_BusFactory>::install(factory);
}

// A bus whose construction runs out of memory is not made: null, error 11.
KVR_Bus* KVR_BusFactory::create(KVR_BusType type, KVR_BusContext& context) {
  KVR_BusFactory* factory = KVR_Seam<KVR_BusFactory>::installed();
  KVR_Bus* bus = nullptr;
  try {
    bus = factory ? factory->createBus(type) : createRegisteredBus(type);
  } catch (const std::bad_alloc&) {
    KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    return nullptr;
  }
  if (bus) attachContext(*bus, context);
  return bus;
}

void KVR_BusFactory::attachContext(KVR_Bus& bus, KVR_BusContext& context) {
  bus.m_context = &context;
}

void KVR_BusFactory::registerBusType(KVR_BusType type, Creator creator) {
  // Without this check a type outside the range would index past the table.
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
