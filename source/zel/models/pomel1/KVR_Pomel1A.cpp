#include "kavrone/zel/models/pomel1/KVR_Pomel1A.h"

#include "zel/common/KVR_Kelto9EccImpl.h"
#include "zel/models/pomel1/KVR_Pomel1ADeviceImpl.h"

namespace {

// Below release 0x90 the transition class, from it the current one.
const auto g_transition = KVR_UsbModelRegistration::of<KVR_Pomel1ATransition>();
const auto g_model = KVR_UsbModelRegistration::of<KVR_Pomel1A>(KVR_Pomel1A::CurrentGeneration);
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Pomel1A_BL>(KVR_Pomel1A::Facts);

}  // namespace

template class KVR_Pomel1ADevice<KVR_Pomel1ATransition>;
template class KVR_Pomel1ADevice<KVR_Pomel1A>;

KVR_Pomel1ATransition::KVR_Pomel1ATransition(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Pomel1ATransition"), KVR_CsaForCsaDevices(this), KVR_Pomel1ADevice(transfer, bus) {}

KVR_Pomel1ATransition::~KVR_Pomel1ATransition() = default;

KVR_Pomel1A::KVR_Pomel1A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Pomel1A"), KVR_CsaForCsaDevices(this), KVR_Pomel1ADevice(transfer, bus) {}

KVR_Pomel1A::~KVR_Pomel1A() = default;

KVR_Pomel1A_BL::KVR_Pomel1A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Pomel1_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
