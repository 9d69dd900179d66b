#include "kavrone/zel/models/kelto9/KVR_Kelto9S.h"

#include "zel/common/KVR_Kelto9EccImpl.h"

namespace {

const auto g_model = KVR_UsbModelRegistration::of<KVR_Kelto9S>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Kelto9S_BL>(KVR_Kelto9S::Facts);

}  // namespace

template class KVR_Kelto9Ecc<KVR_Kelto9S, 2>;

KVR_Kelto9S::KVR_Kelto9S(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9S"), KVR_CsaForCsaDevices(this), KVR_Kelto9Ecc(transfer, bus) {}

KVR_Kelto9S::~KVR_Kelto9S() = default;

KVR_Kelto9S_BL::KVR_Kelto9S_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9S_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
