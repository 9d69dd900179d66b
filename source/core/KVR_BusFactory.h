#pragma once

#include "kavrone/core/KVR_BusType.h"

class KVR_Bus;
class KVR_BusContext;

// Builds the bus of a type for KVR_Kavrone::enableBus. What it returns is
// owned by the library from then on.
//
// Each transport registers how its bus type is built when the library loads
// (the Art-Net module registers type 3; the USB and ZelNet transports register
// theirs), so the core never names a transport. Tests install a factory of
// their own over the registered types.
class KVR_BusFactory {
 public:
  virtual ~KVR_BusFactory() = default;

  // A new bus of that type, or null (with its error recorded) when the type
  // cannot be built.
  virtual KVR_Bus* createBus(KVR_BusType type) = 0;

  // Installs a factory (not owned); null restores the registered types.
  static void install(KVR_BusFactory* factory);
  // The bus through the installed factory, or createRegisteredBus, given the
  // context it is to use (not owned; it outlives the bus).
  static KVR_Bus* create(KVR_BusType type, KVR_BusContext& context);
  // Gives a bus made some other way (a test's) the context it is to use,
  // before its first use.
  static void attachContext(KVR_Bus& bus, KVR_BusContext& context);

  // Builds a new bus, or answers null with its error recorded (11 when out
  // of memory).
  using Creator = KVR_Bus* (*)();
  // Registers the creator of a bus type; a later registration replaces an
  // earlier one. Called while the library loads, before any enumeration.
  static void registerBusType(KVR_BusType type, Creator creator);
  // The bus of a registered type. A bus type of the library (0 to 3) that no
  // transport of this build registered is refused with error 19; any other
  // value gives null.
  static KVR_Bus* createRegisteredBus(KVR_BusType type);
};
