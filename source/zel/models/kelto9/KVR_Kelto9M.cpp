#include "kavrone/zel/models/kelto9/KVR_Kelto9M.h"

#include "zel/common/KVR_Kelto9EccImpl.h"

namespace {

const auto g_model = KVR_UsbModelRegistration::of<KVR_Kelto9M>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Kelto9M_BL>(KVR_Kelto9M::Facts);

}  // namespace

template class KVR_Kelto9Ecc<KVR_Kelto9M, 3>;

KVR_Kelto9M::KVR_Kelto9M(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9M"), KVR_CsaForCsaDevices(this), KVR_Kelto9Ecc(transfer, bus) {}

KVR_Kelto9M::~KVR_Kelto9M() = default;

KVR_Kelto9M_BL::KVR_Kelto9M_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9M_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
