#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_Kelto9Ecc.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane5/KVR_Brane5A.h>
#include <kavrone/zel/models/brane5/KVR_Brane5AUsb.h>

// The Brane5A in its bootloader (product id 0x580, device type 54
// "BRANE5A_BL", class name "KVR_BRANE5A_BL"): it takes the model's images,
// each after its 33-byte key block, and is polled while it programs. It
// shows the Brane4A picture, which is its row's: both wall controllers look
// alike in their bootloader.
class KVR_API KVR_Brane5A_BL : public KVR_Kelto9EccBootloader<KVR_Brane5A_BL, KVR_Brane5AUsb, 11>,
                               public KVR_Brane5A_Firmware {
 public:
  KVR_Brane5A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
