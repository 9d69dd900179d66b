/*
 * Forwards what a bus asks of its surroundings to the library singleton, which is looked up anew
 * on each call; the context has no state of its own, so one object can serve many buses.
 */
#include "core/KVR_BusContext.h"

#include "kavrone/core/KVR_Kavrone.h"

namespace {

class KVR_LibraryBusContext final : public KVR_BusContext {
 public:
  KVR_ThreadPool* threadPool() override { return KVR_Kavrone::getInstance().getThreadPool(); }
  KVR_NetworksManager& networksManager() override { return KVR_Kavrone::getInstance().getNetworksManager(); }
  void registerDevice(KVR_Device* device) override { KVR_Kavrone::getInstance().registerDevice(device); }
  void unregisterDevice(KVR_Device* device) override { KVR_Kavrone::getInstance().unregisterDevice(device); }
  // Replaces the base class's plain false with the library's actual listeners.
  bool hostWantsHotPlug() override { return KVR_Kavrone::getInstance().hasHotPlugListeners(); }
};

}  // namespace

KVR_BusContext& KVR_BusContext::library() {
  // Never destroyed: buses may still use it while the process exits.
  static KVR_LibraryBusContext* context = new KVR_LibraryBusContext;
  return *context;
}
