#pragma once

class KVR_Device;
class KVR_NetworksManager;
class KVR_ThreadPool;

// What a bus uses of the library around it: the pool its jobs run on, the
// local networks, and the registry that finds devices by their path. The
// library hands its own context to every bus it makes (KVR_BusFactory), so a
// bus never reaches for the library singleton itself; a test can give a bus
// a context of its own (KVR_BusFactory::attachContext).
//
// The bus and its nodes call it from any of their threads; the library's
// context may be called on any thread.
class KVR_BusContext {
 public:
  virtual ~KVR_BusContext() = default;

  // The library's pool; null while the library has none.
  virtual KVR_ThreadPool* threadPool() = 0;
  virtual KVR_NetworksManager& networksManager() = 0;
  // Adds the device to, or takes it out of, the look-up by path.
  virtual void registerDevice(KVR_Device* device) = 0;
  virtual void unregisterDevice(KVR_Device* device) = 0;
  // Whether the host asked the library for hot-plug callbacks; a bus that
  // looks for new devices on its own only does so for a host that listens.
  virtual bool hostWantsHotPlug() { return false; }

  // The library singleton's context (the singleton is made on first use,
  // as any library call makes it).
  static KVR_BusContext& library();
};
