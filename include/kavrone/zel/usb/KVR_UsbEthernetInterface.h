#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/zeldevice/KVR_ZelEthernetInterface.h>

#include <cstdint>
#include <vector>

class KVR_ZelUsbDevice;

// The Ethernet facet of a device of the maker attached by USB: the IP
// configuration comes from the settings (KVR_ZelEthernetInterface); the MAC
// address (request 0x29), the network status (0x49) and the release of the
// DHCP lease (0x47) come from the device. The device owns the facet; each
// model answers whether it can release its lease.
//
// The USB operations run under the device lock and begin with the device's
// pAskBusForDevice: a closed device gives 12, the transport's completion
// thread 63, and nothing is sent. A firmware that does not know a request
// gives 19; another failed request goes to the device's USB error handler.
class KVR_API KVR_UsbEthernetInterface : public virtual KVR_Object, public KVR_ZelEthernetInterface {
 public:
  explicit KVR_UsbEthernetInterface(KVR_ZelUsbDevice* device);
  ~KVR_UsbEthernetInterface() override;

  // The device does not report its addresses over USB: error 19 and no
  // address.
  const KVR_HostAddress& getLocalNetworkAddress() override;
  const KVR_HostAddress& getNetworkMask() override;
  // The 6 bytes of request 0x29, in order.
  bool getMac(std::vector<uint8_t>& mac) override;
  // The device's network side is looked for on the LAN by its serial number,
  // by the process-wide ZelNet bus; the value is unused.
  bool checkNetworkConnection(uint32_t value) override;
  // The same with the time to the device's answer in microseconds.
  bool checkNetworkConnection(uint32_t value, uint64_t* responseTimeUs);
  // Request 0x47 with one byte 0; 19 when the model cannot release its lease.
  bool releaseDhcp() override;
  // The little-endian value of request 0x49.
  bool getNetworkStatus(NetworkStatus& status) override;
  bool getDiscoveryRecordFlag() override { return false; }

  KVR_ZelUsbDevice* getUsbDevice() const { return m_device; }

 private:
  // One IN request of exactly length bytes under the device lock.
  bool pReadRequest(uint8_t request, uint8_t* data, uint32_t length);

  KVR_ZelUsbDevice* m_device;
};
