/*
 * Registers the bootloader model under the Brane3A USB facts; its constructor just hands transfer
 * and bus on.
 */
#include "kavrone/zel/models/brane3/KVR_Brane3A_BL.h"

namespace {

const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane3A_BL>(kvr_brane3_facts::Brane3AUsb);

}  // namespace

KVR_Brane3A_BL::KVR_Brane3A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane3A_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
