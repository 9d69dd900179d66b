#include "kavrone/zel/models/brane5/KVR_Brane5A_BL.h"

namespace {

const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane5A_BL>(KVR_Brane5AUsb::Facts);

}  // namespace

KVR_Brane5A_BL::KVR_Brane5A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_BRANE5A_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
