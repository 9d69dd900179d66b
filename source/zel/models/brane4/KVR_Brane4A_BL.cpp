/*
 * Registers the bootloader model under the USB facts of KVR_Brane4A; the constructor just passes
 * its arguments on.
 */
#include "kavrone/zel/models/brane4/KVR_Brane4A_BL.h"

namespace {

const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane4A_BL>(KVR_Brane4A::Facts);

}  // namespace

KVR_Brane4A_BL::KVR_Brane4A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane4A_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
