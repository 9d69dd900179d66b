#pragma once

#include <kavrone/core/KVR_BusConfiguration.h>
#include <kavrone/core/KVR_Device.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/zel/net/KVR_ZelNetManualDeviceReference.h>

#include <cstdint>

// The host's configuration face of the ZelNet bus: devices that discovery
// cannot find (behind a router, on another subnet) named by hand, the time an
// enumeration collects replies, and the port of the host's TCP server. The
// bus implements it on its own fields; a host gets it from
// KVR_Kavrone::getBusConfiguration<2>().
//
// A manual device is kept in the manual list, which owns it; when the
// software profile answers updateDeviceListOnManualChange(2) true it also
// enters the bus's device list at once, otherwise at the next enumeration
// that keeps it. A removed device is destroyed: a pointer to it is no longer
// valid.
class KVR_API KVR_ZelNetBusConfiguration : public KVR_BusConfiguration {
 public:
  using ManualDeviceReference = KVR_ZelNetManualDeviceReference;

  KVR_ZelNetBusConfiguration();
  ~KVR_ZelNetBusConfiguration() override;

  // Starts the host's TCP server when needed; its port, or 0 without one.
  virtual uint16_t getTcpServerPort() = 0;
  virtual uint32_t getManualDeviceCount() = 0;
  // Null when index is not below the count.
  virtual KVR_Device* getManualDevice(uint32_t index) = 0;
  // An index not below the count, or a device that is not a manual device
  // of this bus, is left alone.
  virtual void removeManualDevice(uint32_t index) = 0;
  virtual void removeManualDevice(KVR_Device* device) = 0;
  // Destroys every manual device; no event.
  virtual void removeAllManualDevices() = 0;
  // Connects and logs in without making a device: the device type of the
  // family that answered and the salt's round trip in ms (either pointer may
  // be null). False with the connection's or the login's error.
  virtual bool checkManualDeviceReference(const ManualDeviceReference& reference, KVR_DeviceTypeId* typeOut,
                                          float* responseMsOut) = 0;
  // The device of the reference, or null with the failure's error.
  virtual KVR_Device* addManualDevice(const ManualDeviceReference& reference) = 0;
  // Milliseconds an enumeration collects replies; 0 hands them to the
  // hot-plug path at once. 4000 unless set; stored unbounded.
  virtual void setEnumerationDelayTime(uint32_t milliseconds) = 0;
  virtual uint32_t getEnumerationDelayTime() = 0;

  // The host's address as an outside service sees it; no address when it
  // cannot be learnt.
  KVR_HostAddress getPublicIpAddress();
};
