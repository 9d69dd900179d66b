#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/models/kelto5/KVR_Kelto5.h>

// The Kelto5D (product id 0x303): one DMX output and one DMX input. Its
// I/O-port facet is not offered.
class KVR_API KVR_Kelto5D : public KVR_Kelto5 {
 public:
  static constexpr uint32_t ProductId = 0x303;

  KVR_Kelto5D(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  uint32_t getProductId() override { return ProductId; }
  // The device-type table names it "KELTO6D".
  KVR_DeviceTypeId getDeviceTypeId() const override { return 10; }
  uint32_t getMinSerialNumber() const override { return 61900001; }
  uint32_t getMaxSerialNumber() const override { return 61901500; }
  uint32_t getMinFirmwareVersion() const override { return 0x137; }
  uint32_t getMaxFirmwareVersion() const override { return 0x137; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0x137; }

 protected:
  bool hasIoPortFacet() const override { return false; }
};
