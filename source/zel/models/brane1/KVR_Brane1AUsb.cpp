#include "kavrone/zel/models/brane1/KVR_Brane1AUsb.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Fail.h"

namespace {

const auto g_model = KVR_UsbModelRegistration::of<KVR_Brane1AUsb>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane1A_BL>(KVR_Brane1AUsb::Facts);

// Both universes only send.
const KVR_DmxUniverseConfiguration UniverseRecords[KVR_Brane1Usb::UniverseCount] = {{512, false, true, false},
                                                                                    {512, false, true, false}};

}  // namespace

KVR_Brane1AUsb::KVR_Brane1AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane1AUsb"),
      KVR_ZelUsbDevice(transfer, bus),
      KVR_ZelRtc(this),
      KVR_FamilyVariant(transfer, bus, KeyHolder) {}

KVR_Brane1AUsb::~KVR_Brane1AUsb() {
  clearSettingItems();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

bool KVR_Brane1AUsb::setSettingsBlock(const uint8_t* block) {
  pTakeWord36(block);
  const bool taken = KVR_Brane1A::setSettingsBlock(block);
  pClearErasedSettings();
  return taken;
}

bool KVR_Brane1AUsb::storeSettings(bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  bool changed = false;
  if (!pStoreSteps(m_settingsBlock, pConf(), *this, changed)) return false;
  if (!changed || noRestart) return true;
  return restart(false, true);
}

bool KVR_Brane1AUsb::restoreDefaultSettings(bool noRestart) {
  std::array<uint8_t, BlockSize> defaults = defaultBlock();
  pPutWord36(defaults.data());
  return pRestoreBlockAndConf(defaults.data(), m_settingsBlock.data(), BlockSize, noRestart);
}

KVR_DmxUniverse* KVR_Brane1AUsb::pCreateDmxUniverse(unsigned int index) {
  if (index >= UniverseCount) {
    KVR_SET_ERROR(KVR_Error_UsageError, "The Brane1A has two universes");
    return nullptr;
  }
  return new (std::nothrow) KVR_Brane1DmxUniverse(static_cast<uint16_t>(index), this, &UniverseRecords[index]);
}

bool KVR_Brane1AUsb::getSunriseSunsetParam(int& timeZoneMinutes, double& latitude, double& longitude) {
  int32_t timeZone = 0;
  if (!getSunriseSunsetParam_SpecificVR(timeZone, latitude, longitude)) return false;
  timeZoneMinutes = timeZone;
  return true;
}

bool KVR_Brane1AUsb::setSunriseSunsetParam(const int& timeZoneMinutes, const double& latitude,
                                           const double& longitude) {
  const int32_t timeZone = timeZoneMinutes;
  return setSunriseSunsetParam_SpecificVR(timeZone, latitude, longitude);
}

// The bootloader.

KVR_Brane1A_BL::KVR_Brane1A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane1_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
