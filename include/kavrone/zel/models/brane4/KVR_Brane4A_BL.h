#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_Kelto9Ecc.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane4/KVR_Brane4A.h>

// The Brane4A in its bootloader (product id 0x570, device type 48
// "BRANE4A_BL"): it takes the model's images, each after its 33-byte key
// block, and is polled while it programs. It shows the Brane4A picture (the
// row's), as the Brane5A bootloader does.
class KVR_API KVR_Brane4A_BL : public KVR_Kelto9EccBootloader<KVR_Brane4A_BL, KVR_Brane4A, 10>,
                               public KVR_Brane4A_Firmware {
 public:
  KVR_Brane4A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
