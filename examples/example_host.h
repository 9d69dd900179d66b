// The host profile the short examples share: the library enables the bus
// types it is given and deletes the profile when it is destroyed.
#pragma once
#include <set>

#include "kavrone/kavrone.h"

class ExampleHost : public KVR_SoftwareProfile {
 public:
  ExampleHost(std::initializer_list<KVR_BusType> buses) : m_buses(buses) {}
  bool getBusSupport(KVR_BusType type) const override { return m_buses.count(type) != 0; }
  bool enumerateUsedDevice() const override { return false; }
  bool enumerateCloseAllDevices() const override { return false; }
  bool shouldBeDeletedByKVR() const override { return true; }
  bool updateDeviceListOnManualChange(KVR_BusType) const override { return true; }
  bool isInInternetOfflineMode() const override { return true; }

 private:
  std::set<KVR_BusType> m_buses;
};
