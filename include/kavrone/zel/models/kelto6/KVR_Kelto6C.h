#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/models/kelto6/KVR_Kelto6.h>

// The Kelto6C (product id 0x301): one 512-slot DMX output.
class KVR_API KVR_Kelto6C : public KVR_Kelto6 {
 public:
  class KVR_Kelto6CDmxUniverse;

  static constexpr uint32_t ProductId = 0x301;

  KVR_Kelto6C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  uint32_t getProductId() override { return ProductId; }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 9; }
  uint32_t getMinSerialNumber() const override { return 61820000; }
  uint32_t getMaxSerialNumber() const override { return 61900000; }
  // Universe 0; 24 and null for another index.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
};

class KVR_API KVR_Kelto6C::KVR_Kelto6CDmxUniverse : public KVR_Kelto6::KVR_Kelto6DmxUniverse {
 public:
  explicit KVR_Kelto6CDmxUniverse(KVR_Kelto6C* owner);
  unsigned int getFrameChannelsCount() override { return 512; }
};
