#include "kavrone/zel/models/kelto8/KVR_Kelto8A.h"

#include <list>
#include <vector>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "zel/common/KVR_CommonSettingItems.h"
#include "zel/models/kelto8/KVR_Kelto8ACShared.h"

namespace {

// The clock fields of the block: time zone, latitude, longitude, summer
// and winter change dates; no time server.
const KVR_FamilyBlock::ClockLayout Clock = {64, 72, 80, 32, 34};

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Kelto8A>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Kelto8A_BL>(KVR_Kelto8A::Facts);

}  // namespace

KVR_Kelto8A::KVR_Kelto8A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto8A"),
      KVR_CsaForCsaDevices(this),
      KVR_ZelRtc(this),
      KVR_UsbModel(transfer, bus),
      KVR_UsbCsaDevice(this),
      KVR_UsbRtc(this) {}

KVR_Kelto8A::~KVR_Kelto8A() {
  // Closed, and deaf to the pipe's completions, while the whole object is
  // still there: a read completion must not reach it half destroyed.
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

bool KVR_Kelto8A::initialize(bool full) {
  if (!updateParameters(full)) return false;
  return KVR_Kelto8::initialize(full);
}

void KVR_Kelto8A::createSettingItems() {
  kvr_kelto8ac::addNameItem(this, this);
  KVR_ZelRtc::appendSettingItems(this, this, false);
  addSettingItem(kvr_common_items::startSceneItem(*this, this, SUID_StartScene));
  kvr_kelto8ac::addInvertItem(this, this);
}

void KVR_Kelto8A::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (id == SUID_StartScene) {
    const std::vector<KVR_Variant> choices = KVR_ZelVarlowNxpDevice::getStartSceneChoices();
    if (choices.empty()) return;
    // The block holds the choice's position minus one: 0xFFFFFFFF is the
    // first choice, a position past the list reads as the first too.
    const uint32_t position = KVR_FamilyBlock::getU32(getSettingsBlockCopy().data(), StartSceneOffset) + 1;
    value = position < choices.size() ? choices[position] : choices.front();
    return;
  }
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (kvr_kelto8ac::getCommonValue(this, m_settingsBlock.data(), id, value)) return;
  KVR_FamilyBlock::getClockSetting(m_settingsBlock.data(), Clock, id, value);
}

bool KVR_Kelto8A::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (id == SUID_StartScene) {
    // A value not among the choices stores 0xFFFFFFFE, read back as the
    // first choice.
    const unsigned int position = KVR_Variant_indexOf(KVR_ZelVarlowNxpDevice::getStartSceneChoices(), value);
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    KVR_FamilyBlock::putU32(m_settingsBlock.data(), StartSceneOffset, uint32_t(position - 1));
  } else {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    if (!kvr_kelto8ac::setCommonValue(this, m_settingsBlock.data(), id, value)) {
      KVR_FamilyBlock::setClockSetting(m_settingsBlock.data(), Clock, id, value);
    }
  }
  pSetSettingsSynchronized(false);
  return true;
}

int KVR_Kelto8A::getDstRuleLevel() {
  return getDeviceFirmwareVersion() < WeekdayRuleFirmware ? 1 : 2;
}

bool KVR_Kelto8A::isShowErasedByFilling() const {
  return const_cast<KVR_Kelto8A*>(this)->getDeviceFirmwareVersion() >= FillEraseFirmware;
}

KVR_Kelto8A_BL::KVR_Kelto8A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto8A_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
