#pragma once

#include <mutex>
#include <vector>

#include "net/KVR_NetworksPlateform.h"
#include "runtime/KVR_Seam.h"

// The machine's adapters as a test scripts them, installed in place of the
// system's for the lifetime of the object.
class FakeNetworks : public KVR_NetworksPlateform {
 public:
  FakeNetworks() = default;
  FakeNetworks(const FakeNetworks&) = delete;
  FakeNetworks& operator=(const FakeNetworks&) = delete;

  static KVR_NetworkAdapterInfo ethernet(const char* name, unsigned int address, unsigned int mask) {
    KVR_NetworkAdapterInfo adapter;
    adapter.name = name;
    adapter.address = address;
    adapter.mask = mask;
    adapter.mac = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(address)};
    adapter.kind = KVR_NetworkAdapterInfo::Kind::Kept;
    adapter.systemType = 1;
    return adapter;
  }

  // A listing that is not Ok fails both queries with systemError.
  void set(const std::vector<KVR_NetworkAdapterInfo>& adapters, Listing listing = Listing::Ok, bool alive = true,
           unsigned int systemError = 111) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adapters = adapters;
    m_listing = listing;
    m_alive = alive;
    m_systemError = systemError;
  }

  Listing listAdapters(std::vector<KVR_NetworkAdapterInfo>& adapters, unsigned int& systemError) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listing != Listing::Ok) {
      systemError = m_systemError;
      return m_listing;
    }
    adapters = m_adapters;
    return Listing::Ok;
  }

  Listing isNetworkAlive(bool& alive, unsigned int& systemError) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listing != Listing::Ok) {
      systemError = m_systemError;
      return m_listing;
    }
    alive = m_alive;
    return Listing::Ok;
  }

 private:
  std::mutex m_mutex;
  std::vector<KVR_NetworkAdapterInfo> m_adapters;
  Listing m_listing = Listing::Ok;
  bool m_alive = true;
  unsigned int m_systemError = 111;
  // Last, so the adapters are whole before they are installed and taken away
  // first; the adapters installed before come back.
  KVR_ScopedSeam<KVR_NetworksPlateform> m_installed{this};
};
