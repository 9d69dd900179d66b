#include "kavrone/zel/models/brane4/KVR_Brane4A_BL.h"

#include "zel/common/KVR_Kelto9EccImpl.h"

namespace {

const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane4A_BL>(KVR_Brane4A::Facts);

}  // namespace

template class KVR_Kelto9EccBootloader<KVR_Brane4A_BL, KVR_Brane4A>;

KVR_Brane4A_BL::KVR_Brane4A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane4A_BL"), KVR_Kelto9EccBootloader(transfer, bus) {}

KVR_Brane4A_BL::~KVR_Brane4A_BL() = default;

std::string KVR_Brane4A_BL::getSVG() const {
  return KVR_ModelPicture<KVR_Brane4A_BL>(KVR_Brane4A::Facts.pictureFile, KVR_Brane4A::Facts.pictureItem);
}
