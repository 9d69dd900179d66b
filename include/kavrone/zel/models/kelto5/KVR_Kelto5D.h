#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/models/kelto5/KVR_Kelto5.h>
#include <kavrone/zel/models/kelto5/KVR_Kelto5Facts.h>

// The Kelto5D (product id 0x303): one DMX output and one DMX input. Its
// I/O-port facet is not offered.
class KVR_API KVR_Kelto5D : public KVR_UsbModel<KVR_Kelto5D, KVR_Kelto5> {
 public:
  static constexpr const KVR_UsbModelFacts& Facts = kvr_kelto5_facts::Kelto5D;
  static constexpr uint32_t ProductId = Facts.productId;

  KVR_Kelto5D(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0x137; }

 protected:
  bool hasIoPortFacet() const override { return false; }
};
