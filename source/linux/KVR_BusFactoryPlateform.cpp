#include "KVR_BusFactory.h"

// The USB transport of this platform is not part of this build yet: every
// type goes to the portable factory.
KVR_Bus* KVR_BusFactory::createPlatformBus(KVR_BusType type) {
  return createPortableBus(type);
}
