#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/models/kelto5/KVR_Kelto5.h>

// The Kelto5C (product id 0x201): one DMX output and one DMX input, and an
// I/O-port facet whose port bytes are read like the other models' but which
// names no functions (their state answers 19).
class KVR_API KVR_Kelto5C : public KVR_Kelto5 {
 public:
  static constexpr uint32_t ProductId = 0x201;

  KVR_Kelto5C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  uint32_t getProductId() override { return ProductId; }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 7; }
  uint32_t getMinSerialNumber() const override { return 562173000; }
  uint32_t getMaxSerialNumber() const override { return 562190000; }
  uint32_t getMinFirmwareVersion() const override { return 0x131; }
  uint32_t getMaxFirmwareVersion() const override { return 0x136; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0x136; }

  unsigned int getFunctionCount() override { return 0; }
  bool getFunctionState(unsigned int index, bool& active) override;
};
