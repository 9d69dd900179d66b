#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/models/kelto5/KVR_Kelto5.h>
#include <kavrone/zel/models/kelto5/KVR_Kelto5Facts.h>

// The Kelto5C (product id 0x201): one DMX output and one DMX input, and an
// I/O-port facet whose port bytes are read like the other models' but which
// names no functions (their state answers 19).
class KVR_API KVR_Kelto5C : public KVR_UsbModel<KVR_Kelto5C, KVR_Kelto5> {
 public:
  static constexpr const KVR_UsbModelFacts& Facts = kvr_kelto5_facts::Kelto5C;
  static constexpr uint32_t ProductId = Facts.productId;

  KVR_Kelto5C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0x136; }

  unsigned int getFunctionCount() override { return 0; }
  bool getFunctionState(unsigned int index, bool& active) override;
};
