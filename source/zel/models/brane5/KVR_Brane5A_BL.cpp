#include "kavrone/zel/models/brane5/KVR_Brane5A_BL.h"

#include "zel/common/KVR_Kelto9EccImpl.h"

namespace {

const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane5A_BL>(KVR_Brane5AUsb::Facts);

}  // namespace

template class KVR_Kelto9EccBootloader<KVR_Brane5A_BL, KVR_Brane5AUsb>;

KVR_Brane5A_BL::KVR_Brane5A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_BRANE5A_BL"), KVR_Kelto9EccBootloader(transfer, bus) {}

KVR_Brane5A_BL::~KVR_Brane5A_BL() = default;

std::string KVR_Brane5A_BL::getSVG() const {
  return KVR_ModelPicture<KVR_Brane5A_BL>(KVR_Brane5AUsb::Facts.pictureFile, KVR_Brane5AUsb::Facts.pictureItem);
}
