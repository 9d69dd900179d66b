#pragma once

#include <kavrone/core/KVR_SoftwareProfile.h>
#include <kavrone/runtime/KVR_Export.h>

// The ready-made profile: the maker's USB and network buses, no manual list
// updates, Internet allowed, deleted by the library.
class KVR_API KVR_StandardSoftwareProfile : public KVR_SoftwareProfile {
 public:
  bool enumerateUsedDevice() const override { return false; }
  bool enumerateCloseAllDevices() const override { return false; }
  bool getBusSupport(KVR_BusType type) const override {
    return type == KVR_BusType_ZelUsb || type == KVR_BusType_ZelNet;
  }
  bool shouldBeDeletedByKVR() const override { return true; }
  bool updateDeviceListOnManualChange(KVR_BusType) const override { return false; }
  bool isInInternetOfflineMode() const override { return false; }
};
