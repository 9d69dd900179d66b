#pragma once

#include <kavrone/facets/KVR_ZelInternetInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <cstdint>

class KVR_ZelNetDevice;

// The Internet facet of the maker's network devices: the settings and UPnP
// answers are those of KVR_ZelInternetInterface; the remote-access status
// tells how the library reaches the device. A device built from a manual
// reference is reached by a direct connection to that reference (true, with
// its address and port); a device found by discovery holds an empty
// reference (false, no address, port 0). Nothing is sent; no lock is taken.
class KVR_API KVR_ZelNetInternet : public KVR_ZelInternetInterface {
 public:
  // The device is not owned.
  explicit KVR_ZelNetInternet(KVR_ZelNetDevice* device);
  ~KVR_ZelNetInternet() override;

  bool getInternetStatus() override;
  KVR_HostAddress getInternetStatusAddress() override;
  uint16_t getInternetStatusPort() override;

 private:
  KVR_ZelNetDevice* m_device;
};
