#pragma once

// A ZelNet bus for tests that run it in a network namespace of their own:
// the library around it is its own pool and the adapters of the namespace it
// is made in (make both from a thread moved into the namespace).

#include "core/KVR_BusContext.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/runtime/KVR_ThreadPool.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"

class ZelNetNamespaceContext : public KVR_BusContext {
 public:
  explicit ZelNetNamespaceContext(unsigned int workers) : m_pool(workers) { m_networks.getUsedNetworks(true); }
  KVR_ThreadPool* threadPool() override { return &m_pool; }
  KVR_NetworksManager& networksManager() override { return m_networks; }
  void registerDevice(KVR_Device*) override {}
  void unregisterDevice(KVR_Device*) override {}

 private:
  KVR_NetworksManager m_networks;
  KVR_ThreadPool m_pool;
};

class ZelNetNamespaceBus : public KVR_ZelNetBus {
 public:
  ZelNetNamespaceBus() : KVR_Object("NamespaceBus") {}
  ~ZelNetNamespaceBus() override { shutdown(); }
};
