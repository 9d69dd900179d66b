#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_Kelto9Ecc.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane4/KVR_Brane4A.h>

#include <string>

// The Brane4A in its bootloader (product id 0x570, device type 48
// "BRANE4A_BL"): it takes the model's images, each after its 33-byte key
// block, and is polled while it programs.
class KVR_API KVR_Brane4A_BL : public KVR_Kelto9EccBootloader<KVR_Brane4A_BL, KVR_Brane4A>,
                               public KVR_Brane4A_Firmware {
 public:
  static constexpr uint16_t ProductId = KVR_Brane4A::BootloaderProductId;
  static constexpr KVR_DeviceTypeId TypeId = KVR_Brane4A::Facts.bootloaderTypeId;
  static constexpr int ModelNumber = 10;

  KVR_Brane4A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Brane4A_BL() override;

  // The Brane4A picture, shared with the Brane5A bootloader.
  std::string getSVG() const override;
};

extern template class KVR_Kelto9EccBootloader<KVR_Brane4A_BL, KVR_Brane4A>;
