#pragma once

#include <kavrone/core/KVR_BusType.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>

// The host's own software code, given to KVR_Kavrone::setSoftware; -1 until
// then. The library only stores and forwards it.
using KVR_SoftwareCode = int32_t;

// How the host wants the library to serve it, given once to
// KVR_Kavrone::setSoftware. The library calls it from any thread without a
// lock of its own: a profile whose answers change must make its reads safe.
// A profile that answers shouldBeDeletedByKVR() false belongs to the host,
// which keeps it alive until KVR_Kavrone::destroyInstance has returned.
class KVR_API KVR_SoftwareProfile {
 public:
  virtual ~KVR_SoftwareProfile() = default;

  // Consulted by no operation of the library.
  virtual bool enumerateUsedDevice() const = 0;
  // Read by the USB buses before a discovery: true closes and drops every
  // known device; false drops only the closed, failed, disconnected or busy
  // ones that the host has not claimed with KVR_Device::takeOwnerShip.
  virtual bool enumerateCloseAllDevices() const = 0;
  // Read by setSoftware: the bus types 0 to 3 to enable.
  virtual bool getBusSupport(KVR_BusType type) const = 0;
  // Read by the library's destructor: true makes the library delete the profile.
  virtual bool shouldBeDeletedByKVR() const = 0;
  // Read by the network buses when the host changes their configuration by
  // hand: true updates the device list at once.
  virtual bool updateDeviceListOnManualChange(KVR_BusType type) const = 0;
  // Read by the HTTP client: true refuses every connection to the maker's server.
  virtual bool isInInternetOfflineMode() const = 0;
};
