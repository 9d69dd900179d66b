#include "kavrone/zel/models/brane1/KVR_Brane1BUsb.h"

#include <cstring>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"

namespace {

const auto g_model = KVR_UsbModelRegistration::of<KVR_Brane1BUsb>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane1B_BL>(KVR_Brane1BUsb::Facts);

// Both universes only send.
const KVR_DmxUniverseConfiguration UniverseRecords[KVR_Brane1Usb::UniverseCount] = {{512, false, true, false},
                                                                                    {512, false, true, false}};

}  // namespace

KVR_Brane1BUsb::KVR_Brane1BUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane1BUsb"),
      KVR_ZelUsbDevice(transfer, bus),
      KVR_ZelRtc(this),
      KVR_FamilyVariant(transfer, bus, KeyHolder) {}

KVR_Brane1BUsb::~KVR_Brane1BUsb() {
  clearSettingItems();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

void KVR_Brane1BUsb::pApplyReadBlock(const uint8_t* block) {
  pTakeWord36(block);
  setSettingsBlock(block);
  pClearErasedSettings();
}

bool KVR_Brane1BUsb::writeSettingsBlock(const uint8_t* block, uint32_t length) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (length > WriteArea || (!block && length != 0)) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  if (!pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer = getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint8_t area[WriteArea] = {};
  if (length != 0) std::memcpy(area, block, length);
  const bool written =
      transfer->writeControlTransfert(RequestSettingsBlock, 0, 0, area, WriteArea, nullptr, ShortTimeoutMs);
  // The area holds the password record.
  KVR_SecureWipe(area, sizeof area);
  return written;
}

bool KVR_Brane1BUsb::storeSettings(bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(this)));
  if (hasDescriptorSerialProblem()) {
    logErrorLine("[KVR_Brane1BUsb::storeSettings]Device has bug with SN usb descriptor cannot reloade Usb transfert");
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  bool changed = false;
  if (!pStoreSteps(m_settingsBlock, pConf(), *this, changed)) return false;
  if (!changed || noRestart) return true;
  return pRestart(false, true);
}

bool KVR_Brane1BUsb::restoreDefaultSettings(bool noRestart) {
  std::array<uint8_t, BlockSize> defaults = defaultBlock();
  pPutWord36(defaults.data());
  return pRestoreBlockAndConf(defaults.data(), m_settingsBlock.data(), BlockSize, noRestart);
}

KVR_DmxUniverse* KVR_Brane1BUsb::pCreateDmxUniverse(unsigned int index) {
  if (index >= KVR_Brane1Usb::UniverseCount) {
    KVR_SET_ERROR(KVR_Error_UsageError, "The Brane1B has two universes");
    return nullptr;
  }
  return new (std::nothrow) Brane1BUsbDmxUnivers(static_cast<uint16_t>(index), this, &UniverseRecords[index]);
}

bool KVR_Brane1BUsb::checkNetworkConnection(uint32_t argument) {
  // No device lock across the close and the reopening: opening takes the
  // bus mutex, which comes before the device's.
  const bool wasOpen = isOpen();
  if (wasOpen) {
    setStateChangeNotification(false);
    close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
  KVR_Clock::current().sleepMilliSeconds(NetworkCheckPauseMs);
  const bool checked = KVR_UsbEthernetInterface::checkNetworkConnection(argument);
  if (!wasOpen) return checked;
  const KVR_ErrorCode checkError = getLastError();
  if (!pReopenAfterNetworkCheck()) return false;
  if (!checked) return KVR_FAIL(checkError, "");
  return true;
}

// The timing set.

KVR_Brane1BUsb::Brane1BUsbDmxTuning::Brane1BUsbDmxTuning(KVR_ZelUsbDevice* device, unsigned short universeIndex,
                                                         unsigned short channelsCount)
    : KVR_Object("KVR_Brane1BUsb::Brane1BUsbDmxTuning"),
      KVR_DmxTuningTesmin(device, universeIndex, channelsCount, UnitsPerMicrosecond) {}

KVR_Brane1BUsb::Brane1BUsbDmxTuning::~Brane1BUsbDmxTuning() = default;

bool KVR_Brane1BUsb::Brane1BUsbDmxTuning::getTiming1(unsigned short& setting) {
  setting = FixedTiming1;
  return true;
}

bool KVR_Brane1BUsb::Brane1BUsbDmxTuning::pStoreTiming1(unsigned short) {
  return KVR_FAIL(KVR_Error_NotSupported, "The first timing of the Brane1B is fixed");
}

bool KVR_Brane1BUsb::Brane1BUsbDmxTuning::loadPreset(unsigned int preset) {
  unsigned short settings[4] = {};
  if (!getValuesIndexesOfPreset(preset, settings[0], settings[1], settings[2], settings[3])) return false;
  return pStoreTiming2(settings[1]) && pStoreTiming3(settings[2]) && pStoreTiming4(settings[3]);
}

// The universes.

KVR_Brane1BUsb::Brane1BUsbDmxUnivers::Brane1BUsbDmxUnivers(uint16_t index, KVR_Brane1BUsb* owner,
                                                           const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Brane1BUsb::KVR_Brane1BUsbDmxUnivers"),
      KVR_Brane1DmxUniverse(index, owner, configuration),
      m_owner(owner) {}

KVR_Brane1BUsb::Brane1BUsbDmxUnivers::~Brane1BUsbDmxUnivers() = default;

KVR_DmxTuning* KVR_Brane1BUsb::Brane1BUsbDmxUnivers::getTuning() {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(m_owner)));
  if (!m_tuning) {
    m_tuning.reset(new (std::nothrow) Brane1BUsbDmxTuning(m_owner, static_cast<unsigned short>(getUniverseNumber()),
                                                          static_cast<unsigned short>(getFrameSize())));
    if (!m_tuning) KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
  }
  return m_tuning.get();
}

// The bootloader.

KVR_Brane1B_BL::KVR_Brane1B_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane1B_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
