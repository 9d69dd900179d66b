#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/models/kelto6/KVR_Kelto6.h>
#include <kavrone/zel/models/kelto6/KVR_Kelto6Facts.h>

// The Kelto6C (product id 0x301): one 512-slot DMX output.
class KVR_API KVR_Kelto6C : public KVR_UsbModel<KVR_Kelto6C, KVR_Kelto6> {
 public:
  class KVR_Kelto6CDmxUniverse;

  static constexpr const KVR_UsbModelFacts& Facts = kvr_kelto6_facts::Kelto6C;
  static constexpr uint32_t ProductId = Facts.productId;

  KVR_Kelto6C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // Universe 0; 24 and null for another index.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
};

class KVR_API KVR_Kelto6C::KVR_Kelto6CDmxUniverse : public KVR_Kelto6::KVR_Kelto6DmxUniverse {
 public:
  explicit KVR_Kelto6CDmxUniverse(KVR_Kelto6C* owner);
  unsigned int getFrameChannelsCount() override { return 512; }
};
