#include "kavrone/zel/models/brane3/KVR_Brane3A_BL.h"

namespace {

// The images of the model, shared by its bootloader: version, release date,
// image size and the 128-byte block that goes before each image.
const bool g_images = KVR_ModelFirmwareHolder::registerImages(
    KVR_Brane3A_BL::FirmwareHolder, {{KVR_FirmwareChannel_Stable, 0x210, 1532429847, 462372, 128},
                                     {KVR_FirmwareChannel_Beta, 0x221, 1567411991, 465488, 128},
                                     {KVR_FirmwareChannel_Testing, 0x223, 1576580684, 465536, 128}});

const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane3A_BL>(kvr_brane3_facts::Brane3AUsb);

}  // namespace

KVR_Brane3A_BL::KVR_Brane3A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane3A_BL"), KVR_UsbBootloaderModel(transfer, bus) {}

KVR_Brane3A_BL::~KVR_Brane3A_BL() = default;
