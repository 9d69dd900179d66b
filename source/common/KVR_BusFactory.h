#pragma once

#include "kavrone/KVR_BusType.h"

class KVR_Bus;

// Builds the bus of a type for KVR_Kavrone::enableBus. What it returns is
// owned by the library from then on. Tests and other platforms install their
// own factory; by default the platform's one is used.
class KVR_BusFactory {
 public:
  virtual ~KVR_BusFactory() = default;

  // A new bus of that type, or null (with its error recorded) when the type
  // cannot be built.
  virtual KVR_Bus* createBus(KVR_BusType type) = 0;

  // Installs a factory (not owned); null restores the platform's.
  static void install(KVR_BusFactory* factory);
  // The bus through the installed factory, or createPlatformBus.
  static KVR_Bus* create(KVR_BusType type);

  // The platform's factory: builds the buses of its own transports and falls
  // back to createPortableBus for the others.
  static KVR_Bus* createPlatformBus(KVR_BusType type);
  // The portable factory, for a platform without USB buses: the two USB types
  // are refused with error 19.
  static KVR_Bus* createPortableBus(KVR_BusType type);
};
