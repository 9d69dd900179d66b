#include "kavrone/zel/models/kelto8/KVR_Kelto8C.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"
#include "zel/models/kelto8/KVR_Kelto8ACShared.h"

namespace {

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Kelto8C>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Kelto8C_BL>(KVR_Kelto8C::Facts);

}  // namespace

KVR_Kelto8C::KVR_Kelto8C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto8C"), KVR_UsbModel(transfer, bus) {}

KVR_Kelto8C::~KVR_Kelto8C() {
  // Closed, and deaf to the pipe's completions, while the whole object is
  // still there: a read completion must not reach it half destroyed.
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

bool KVR_Kelto8C::getFunctionState(unsigned int, bool&) {
  return KVR_FAIL(KVR_Error_NotSupported, "The Kelto8C has no port functions");
}

void KVR_Kelto8C::createSettingItems() {
  kvr_kelto8ac::addNameItem(this, this);
  kvr_kelto8ac::addInvertItem(this, this);
}

void KVR_Kelto8C::getSettingValue(uint32_t id, KVR_Variant& value) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  kvr_kelto8ac::getCommonValue(this, m_settingsBlock.data(), id, value);
}

bool KVR_Kelto8C::setSettingValue(uint32_t id, const KVR_Variant& value) {
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    kvr_kelto8ac::setCommonValue(this, m_settingsBlock.data(), id, value);
  }
  pSetSettingsSynchronized(false);
  return true;
}

KVR_Kelto8C_BL::KVR_Kelto8C_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto8C_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
