#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_Kelto9Ecc.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane5/KVR_Brane5A.h>
#include <kavrone/zel/models/brane5/KVR_Brane5AUsb.h>

#include <string>

// The Brane5A in its bootloader (product id 0x580, device type 54
// "BRANE5A_BL", class name "KVR_BRANE5A_BL"): it takes the model's images,
// each after its 33-byte key block, and is polled while it programs.
class KVR_API KVR_Brane5A_BL : public KVR_Kelto9EccBootloader<KVR_Brane5A_BL, KVR_Brane5AUsb>,
                               public KVR_Brane5A_Firmware {
 public:
  static constexpr uint16_t ProductId = KVR_Brane5AUsb::BootloaderProductId;
  static constexpr KVR_DeviceTypeId TypeId = KVR_Brane5AUsb::Facts.bootloaderTypeId;
  static constexpr int ModelNumber = 11;

  KVR_Brane5A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Brane5A_BL() override;

  // The Brane4A picture: both wall controllers look alike in their bootloader.
  std::string getSVG() const override;
};

extern template class KVR_Kelto9EccBootloader<KVR_Brane5A_BL, KVR_Brane5AUsb>;
