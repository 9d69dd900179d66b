#pragma once

#include <atomic>
#include <map>
#include <set>

#include "core/KVR_BusFactory.h"
#include "runtime/KVR_Seam.h"
#include "support/FakeBus.h"

// Installed for its lifetime: builds a FakeBus for each type it is told to
// make and refuses the others with error 19, as the platform does for a bus
// it has no transport for. The buses belong to the library; the factory only
// remembers the last one of each type and counts those still alive.
class FakeBusFactory : public KVR_BusFactory {
 public:
  explicit FakeBusFactory(std::set<KVR_BusType> types) : m_types(std::move(types)) {}
  FakeBusFactory(const FakeBusFactory&) = delete;
  FakeBusFactory& operator=(const FakeBusFactory&) = delete;

  KVR_Bus* createBus(KVR_BusType type) override {
    if (!m_types.count(type)) {
      KVR_Object::setErrorD(19, "", true, __FILE__, __LINE__);
      return nullptr;
    }
    auto* bus = new FakeBus(type);
    bus->setLiveCounter(&live);
    ++created;
    m_last[type] = bus;
    return bus;
  }

  // The last bus built for the type (valid while the library keeps it).
  FakeBus* bus(KVR_BusType type) { return m_last.count(type) ? m_last[type] : nullptr; }

  std::atomic<int> live{0};
  std::atomic<int> created{0};

 private:
  std::set<KVR_BusType> m_types;
  std::map<KVR_BusType, FakeBus*> m_last;
  // Last, so the factory is whole before it is installed and taken away first.
  KVR_ScopedSeam<KVR_BusFactory> m_installed{this};
};
