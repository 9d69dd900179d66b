#include "kavrone/zel/models/kelto9/KVR_Kelto9C.h"

#include <cstring>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_Kelto8Block.h"

namespace {

// Universe 0: 512 channels, input, output and RDM.
const KVR_DmxUniverseConfiguration UniverseRecord(512, true, true, true);

// The start scene of the default block: 65535 as a 32-bit value.
constexpr uint32_t DefaultStartScene = 0xFFFF;

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Kelto9C>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Kelto9C_BL>(KVR_Kelto9C::Facts);

}  // namespace

KVR_Kelto9C::KVR_Kelto9C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9C"), KVR_UsbModel(transfer, bus), KVR_UsbZelDhRsaCryptography<1024>(this) {}

KVR_Kelto9C::~KVR_Kelto9C() {
  // Closed, and deaf to the pipe's completions, while the whole object is
  // still there: a read completion must not reach it half destroyed.
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

std::array<uint8_t, KVR_Kelto9C::BlockSize> KVR_Kelto9C::defaultSettingsBlock() {
  std::array<uint8_t, BlockSize> block = kvr_kelto8_block::defaults(DefaultName, "");
  kvr_kelto8_block::putLe(block.data() + StartSceneOffset, DefaultStartScene, 4);
  return block;
}



KVR_Kelto9C::KVR_Kelto9C_DmxUniverse::KVR_Kelto9C_DmxUniverse(KVR_Kelto9C* owner)
    : KVR_Object("KVR_Kelto9A_DmxUniverse"), KVR_Kelto9CipherUniverse(owner, &UniverseRecord) {}

KVR_Kelto9C::KVR_Kelto9C_DmxUniverse::~KVR_Kelto9C_DmxUniverse() = default;

KVR_Kelto9C_BL::KVR_Kelto9C_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9C_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
