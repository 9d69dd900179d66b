#include "kavrone/zel/models/kelto9/KVR_Kelto9B.h"

#include <iterator>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_Block90.h"
#include "zel/common/KVR_CommonSettingItems.h"
#include "zel/common/KVR_Kelto8Block.h"

namespace {

// Universe 0: 512 channels, input, output and RDM.
const KVR_DmxUniverseConfiguration UniverseRecord(512, true, true, true);

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Kelto9B>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Kelto9B_BL>(KVR_Kelto9B::Facts);

using kvr_kelto8_block::putLe;

}  // namespace

KVR_Kelto9B::KVR_Kelto9B(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9B"),
      KVR_CsaForCsaDevices(this),
      KVR_UsbModel(transfer, bus),
      KVR_UsbCsaDevice(this),
      KVR_UsbIoPortDevice<2>(this, IoRefreshPeriodMs),
      KVR_UsbZelDhRsaCryptography<512>(this) {}

KVR_Kelto9B::~KVR_Kelto9B() {
  // Closed, and deaf to the pipe's completions, while the whole object is
  // still there: a read completion must not reach it half destroyed.
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

std::array<uint8_t, KVR_Kelto9B::BlockSize> KVR_Kelto9B::defaultSettingsBlock() {
  static_assert(kvr_block90::Size == BlockSize && kvr_block90::StartSceneOffset == StartSceneOffset, "one layout");
  return kvr_block90::defaults(DefaultName);
}

bool KVR_Kelto9B::waitWhileBusy() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!isCommunicationOpen()) return false;
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMicroSeconds();
  for (;;) {
    uint8_t busy = 0;
    if (!vendorRequestChunked(RequestBusy, 0, 1, &busy)) return false;
    if (busy == 0) return true;
    // A device that never reads idle must not hold the caller forever.
    if (clock.getElapsedMicroSeconds() - start >= BusyWaitLimitMs * 1000) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_Kelto9B::waitWhileBusy] the device stays busy");
    }
    clock.sleepMilliSeconds(BusyPollPauseMs);
  }
}


bool KVR_Kelto9B::writeSettingsBlock(const uint8_t* block, uint32_t length) {
  if (getDeviceFirmwareVersion() < FirstSettingsFirmware) return KVR_FAIL(KVR_Error_NotSupported, "");
  return KVR_Kelto9::writeSettingsBlock(block, length);
}

bool KVR_Kelto9B::pStoreAllowed() {
  // Before the identity check, so old firmware answers the same either way.
  if (getDeviceFirmwareVersion() < FirstSettingsFirmware) return KVR_FAIL(KVR_Error_NotSupported, "");
  return true;
}

void KVR_Kelto9B::createSettingItems() {
  addSettingItem(kvr_common_items::nameItem(this));
  addSettingItem(kvr_common_items::startSceneItem(*this, this, SUID_StartScene));
}

void KVR_Kelto9B::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (id == SUID_Name) {
    value = KVR_Variant(getName());
  } else if (id == SUID_StartScene) {
    const std::vector<KVR_Variant> choices = KVR_ZelVarlowNxpDevice::getStartSceneChoices();
    if (choices.empty()) return;
    // The block holds the choice's index itself.
    const size_t index = size_t(m_settingsBlock[StartSceneOffset]) | size_t(m_settingsBlock[StartSceneOffset + 1]) << 8;
    value = index < choices.size() ? choices[index] : choices.front();
  }
}

bool KVR_Kelto9B::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (id == SUID_Name) {
    setName(value.toString());
  } else if (id == SUID_StartScene) {
    // A value not among the choices stores 65535, which reads back as the first.
    const unsigned int index = KVR_Variant_indexOf(KVR_ZelVarlowNxpDevice::getStartSceneChoices(), value);
    putLe(m_settingsBlock.data() + StartSceneOffset, uint16_t(index), 2);
  }
  pSetSettingsSynchronized(false);
  return true;
}

std::string KVR_Kelto9B::getFunctionName(unsigned int index) {
  static const char* const names[] = {"Next", "Previous", "Dimmer", "Func"};
  return index < std::size(names) ? names[index] : std::string();
}

KVR_Kelto9B::KVR_Kelto9B_DmxUniverse::KVR_Kelto9B_DmxUniverse(KVR_Kelto9B* owner)
    : KVR_Object("KVR_Kelto9A_DmxUniverse"), KVR_Kelto9CipherUniverse(owner, &UniverseRecord) {}

KVR_Kelto9B::KVR_Kelto9B_DmxUniverse::~KVR_Kelto9B_DmxUniverse() = default;

bool KVR_Kelto9B::KVR_Kelto9B_DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (mode == IoMode_Rdm) return model()->getDeviceFirmwareVersion() >= FirstRdmFirmware;
  return KVR_ZelVarlowNxpDmxUniverse::isIoModeSupported(mode);
}

KVR_Kelto9B_BL::KVR_Kelto9B_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9B_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
