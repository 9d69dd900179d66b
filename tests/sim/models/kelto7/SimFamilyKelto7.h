#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kavrone/zel/models/kelto7/KVR_Kelto7B.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7C.h"
#include "kavrone/zel/usb/KVR_UsbEthernetInterface.h"
#include "kavrone/zel/usb/KVR_UsbRtc.h"
#include "kavrone/zel/usb/KVR_UsbSsaDevice.h"
#include "sim/usb/SimFamilyUsbTransport.h"

// The product ids the Kelto7B and Kelto7C test variants are listed under
// (ids the bus builds devices for).
namespace simkelto7 {
constexpr uint16_t Kelto7BProductId = 0x531;
constexpr uint16_t Kelto7CProductId = 0x571;
}  // namespace simkelto7

// The Kelto7B on the simulator: the family over the USB test transport,
// with the clock, the Ethernet facet and the sampled show store of the
// maker's USB devices; its store and restore are the family's steps, its
// files go through the USB file manager.
class SimUsbKelto7B final : public KVR_Kelto7B,
                            public SimFamilyUsbTransport,
                            public KVR_UsbSsaDevice,
                            public KVR_UsbRtc,
                            public KVR_UsbEthernetInterface {
 public:
  SimUsbKelto7B(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  bool setSettingsBlock(const uint8_t* block) override;
  bool storeSettings(bool noRestart) override;
  bool restoreDefaultSettings(bool noRestart) override;
  unsigned int getUniversesCount() override { return UniverseCount; }
  bool isDhcpReleaseSupported() override { return false; }

 protected:
  void takeReadBlock(const std::vector<unsigned char>& block) override;
};

// The Kelto7C on the simulator: the family over the USB test transport,
// with the clock, the Ethernet facet and the sampled show store.
class SimUsbKelto7C final : public KVR_Kelto7C,
                            public SimFamilyUsbTransport,
                            public KVR_UsbSsaDevice,
                            public KVR_UsbRtc,
                            public KVR_UsbEthernetInterface {
 public:
  SimUsbKelto7C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  unsigned int getUniversesCount() override { return UniverseCount; }
  bool isDhcpReleaseSupported() override { return false; }

 protected:
  void takeReadBlock(const std::vector<unsigned char>& block) override;
};

// Lists both variants on the USB buses for the lifetime of the object.
class SimKelto7ModelsRegistered {
 public:
  SimKelto7ModelsRegistered();
  ~SimKelto7ModelsRegistered();
  SimKelto7ModelsRegistered(const SimKelto7ModelsRegistered&) = delete;
  SimKelto7ModelsRegistered& operator=(const SimKelto7ModelsRegistered&) = delete;
};
