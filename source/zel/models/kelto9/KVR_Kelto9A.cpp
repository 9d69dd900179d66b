#include "kavrone/zel/models/kelto9/KVR_Kelto9A.h"

#include <cstring>
#include <iterator>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_CommonSettingItems.h"
#include "zel/common/KVR_Kelto8Block.h"
#include "zeldevice/KVR_DefaultPasswords.h"

namespace {

// Universe 0: 512 channels, input and output, no RDM.
const KVR_DmxUniverseConfiguration UniverseRecord(512, true, true, false);

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Kelto9A>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Kelto9A_BL>(KVR_Kelto9A::Facts);

int32_t readI32(const uint8_t* at) {
  return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

void writeI32(uint8_t* at, int32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(uint32_t(value) >> (8 * i));
}

}  // namespace

KVR_Kelto9A::KVR_Kelto9A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9A"),
      KVR_CsaForCsaDevices(this),
      KVR_UsbModel(transfer, bus),
      KVR_UsbCsaDevice(this),
      KVR_UsbIoPortDevice<2>(this, IoRefreshPeriodMs),
      KVR_UsbZelDhRsaCryptography<1024>(this) {}

KVR_Kelto9A::~KVR_Kelto9A() {
  // Closed, and deaf to the pipe's completions, while the whole object is
  // still there: a read completion must not reach it half destroyed.
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

std::array<uint8_t, KVR_Kelto9A::BlockSize> KVR_Kelto9A::defaultSettingsBlock() {
  return kvr_kelto8_block::defaults(DefaultName, KVR_DefaultPasswords::value(KVR_DefaultPasswords::Kelto9A).c_str());
}


uint32_t KVR_Kelto9A::pSettingsReadLength() {
  return getDeviceFirmwareVersion() > LastShortBlockFirmware ? BlockSize : OldBlockSize;
}

bool KVR_Kelto9A::pSettingsWritable() {
  if (getDeviceFirmwareVersion() <= LastShortBlockFirmware) return KVR_FAIL(KVR_Error_NotSupported, "");
  return true;
}

bool KVR_Kelto9A::writeDefaultSettingsBlock() {
  std::array<uint8_t, BlockSize> defaults{};
  if (!kvr_kelto8_block::defaultsWithPassword(DefaultName, KVR_DefaultPasswords::Kelto9A, defaults)) return false;
  return pWriteDefaultSettingsBlock(defaults.data(), BlockSize);
}

void KVR_Kelto9A::createSettingItems() {
  addSettingItem(kvr_common_items::nameItem(this));
  if (getDeviceFirmwareVersion() <= LastShortBlockFirmware) return;
  addSettingItem(kvr_common_items::startSceneItem(*this, this, SUID_StartScene));
}

void KVR_Kelto9A::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (id == SUID_Name) {
    value = KVR_Variant(getName());
  } else if (id == SUID_StartScene) {
    const std::vector<KVR_Variant> choices = KVR_ZelVarlowNxpDevice::getStartSceneChoices();
    if (choices.empty()) return;
    // The block holds the choice's index minus one.
    const int64_t index = int64_t(readI32(m_settingsBlock.data() + StartSceneOffset)) + 1;
    value = index >= 0 && index < int64_t(choices.size()) ? choices[size_t(index)] : choices.front();
  }
}

bool KVR_Kelto9A::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (id == SUID_Name) {
    setName(value.toString());
  } else if (id == SUID_StartScene) {
    // A value not among the choices stores -2, which reads back as the first.
    const unsigned int index = KVR_Variant_indexOf(KVR_ZelVarlowNxpDevice::getStartSceneChoices(), value);
    writeI32(m_settingsBlock.data() + StartSceneOffset, int32_t(index - 1));
  }
  pSetSettingsSynchronized(false);
  return true;
}

std::string KVR_Kelto9A::getFunctionName(unsigned int index) {
  static const char* const names[] = {"Next", "Previous", "Dimmer"};
  return index < std::size(names) ? names[index] : std::string();
}

KVR_Kelto9A::KVR_Kelto9A_DmxUniverse::KVR_Kelto9A_DmxUniverse(KVR_Kelto9A* owner)
    : KVR_Object("KVR_Kelto9A_DmxUniverse"), KVR_Kelto9CipherUniverse(owner, &UniverseRecord) {}

KVR_Kelto9A::KVR_Kelto9A_DmxUniverse::~KVR_Kelto9A_DmxUniverse() = default;

KVR_Kelto9A_BL::KVR_Kelto9A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto9A_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
