#include "kavrone/zel/models/kelto10/KVR_Kelto10AUsb.h"

#include <cstring>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zel/usb/KVR_DmxTuningLpc15xx.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_CryptoWipe.h"
#include "runtime/KVR_Fail.h"
#include "zel/usb/KVR_UsbZelEccCryptography.h"
#include "zeldevice/KVR_DefaultPasswords.h"

namespace {

constexpr uint8_t OutEndpoints[] = {0x01, 0x02, 0x03};
constexpr uint8_t InEndpoints[] = {0x81, 0x82, 0x83};
constexpr uint8_t BusyIdle = 0;
constexpr uint32_t BusyReadTimeoutMs = 1000;

const auto g_model = KVR_UsbModelRegistration::of<KVR_Kelto10AUsb>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Kelto10A_BL>(KVR_Kelto10AUsb::Facts);

}  // namespace

// The key agreement over the device's pipe with the model's static key,
// loaded from the key data for each agreement.
class KVR_Kelto10AUsb::Cipher : public KVR_UsbZelEccCryptography {
 public:
  explicit Cipher(KVR_ZelUsbDevice* device)
      : KVR_Object("KVR_Kelto10AUsb::Cipher"), KVR_UsbZelEccCryptography(device) {}
  ~Cipher() override { KVR_SecureWipe(m_staticKey.data(), m_staticKey.size()); }

  // False with 54 when the key data holds no valid key.
  bool loadStaticKey() {
    std::vector<uint8_t> key;
    if (!KVR_ModelKeyData::getInstance().loadItem(KeyHolder, KVR_ModelKeyData::EccDeviceKey,
                                                  KVR_ModelKeyData::EccDeviceKeySize, key)) {
      return KVR_FAIL(KVR_Error_InternalError, "[KVR_Kelto10AUsb] No valid device key");
    }
    std::copy(key.begin(), key.end(), m_staticKey.begin());
    KVR_SecureWipe(key.data(), key.size());
    return true;
  }
  const unsigned char* getDeviceStaticPublicKey() override { return m_staticKey.data(); }

 private:
  std::array<uint8_t, KVR_ModelKeyData::EccDeviceKeySize> m_staticKey{};
};

KVR_Kelto10AUsb::KVR_Kelto10AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto10AUsb"),
      KVR_CsaForCsaDevices(this),
      KVR_ZelRtc(this),
      KVR_WifiInterface(this),
      KVR_FamilyVariant(transfer, bus),
      KVR_UsbCsaDevice(this),
      KVR_UsbNamedFunctionPort(this, IoRefreshPeriodMs),
      KVR_UsbRtc(this),
      KVR_UsbWifiModule(this),
      m_cipher(std::make_unique<Cipher>(this)) {}

KVR_Kelto10AUsb::~KVR_Kelto10AUsb() {
  // The Internet facet's items point into this object: gone before it is.
  clearSettingItems();
  // Closed here, while the Wi-Fi module can still be stopped.
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

bool KVR_Kelto10AUsb::waitWhileBusy() {
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  for (;;) {
    KVR_UsbTransfert* transfer = getUsbTransfert();
    if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
    uint8_t state = 0xFF;
    uint32_t count = 0;
    if (!transfer->readVendorRequest(RequestBusy, 0, 0, &state, 1, &count, BusyReadTimeoutMs)) return false;
    if (count == 1 && state == BusyIdle) return true;
    if (clock.getElapsedMilliSeconds() - start >= BusyLimitMs) {
      return KVR_FAIL(KVR_Error_KvrTimeout, "[KVR_Kelto10AUsb] The device stays busy");
    }
    clock.sleepMilliSeconds(BusyPollMs);
  }
}

void KVR_Kelto10AUsb::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  if (KVR_EndsUsbSession(state)) {
    deinitWifi();
    pResetUniverseIoModes();
  }
  KVR_ZelVarlowNxpDevice::setDeviceState(state, error);
}

bool KVR_Kelto10AUsb::pRestart(bool closeOnRemoval, bool waitForDevice) {
  // Only a restart that can go ahead: one that would wait without a bus is
  // refused with the device untouched.
  if ((!waitForDevice || getUsbBus()) && isCommunicationOpen()) {
    deinitWifi();
    pResetUniverseIoModes();
  }
  return KVR_ZelVarlowNxpDevice::pRestart(closeOnRemoval, waitForDevice);
}

bool KVR_Kelto10AUsb::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (full) {
    if (!m_cipher->loadStaticKey()) return false;
    if (!m_cipher->exchangeKeys()) return false;
  }
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  if (full && !setDmxIoMode()) return false;
  // A module that does not start leaves the device usable without Wi-Fi.
  initWifi();
  return true;
}

void KVR_Kelto10AUsb::setSettingsBlock(const uint8_t* block) {
  pTakeSettingsHeader(block);
  std::memcpy(m_settingsBlock.data(), block, BlockSize);
  m_networkSettings.requestItemRefresh();
  pSetSettingsSynchronized(true);
}

void KVR_Kelto10AUsb::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (KVR_FamilyNetworkSettings::isIpSetting(id)) {
    m_networkSettings.pGetIpSettingValue(*this, m_settingsBlock.data(), id, value);
  } else {
    KVR_Kelto10A::getSettingValue(id, value);
  }
}

bool KVR_Kelto10AUsb::setSettingValue(uint32_t id, const KVR_Variant& value) {
  // The Ethernet items go to the module itself, not into the block.
  if (KVR_FamilyNetworkSettings::isIpSetting(id)) {
    m_networkSettings.pSetIpSettingValue(*this, m_settingsBlock.data(), id, value);
    return true;
  }
  return KVR_Kelto10A::setSettingValue(id, value);
}

bool KVR_Kelto10AUsb::enterBootloaderMode(bool closeOnRemoval) {
  deinitWifi();
  return KVR_ZelVarlowNxpDevice::enterBootloaderMode(closeOnRemoval);
}

bool KVR_Kelto10AUsb::canUpdatePeripheral(unsigned int index) {
  if (index != 0) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  return true;
}

bool KVR_Kelto10AUsb::needUpdatePeripheral(unsigned int index) {
  if (index != 0) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  return isModuleUpdateNeeded();
}

bool KVR_Kelto10AUsb::updatePeripheral(unsigned int index) {
  if (index != 0) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  return pReflashModule();
}

KVR_DmxUniverse* KVR_Kelto10AUsb::pCreateDmxUniverse(unsigned int index) {
  if (index >= UniverseCount) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return nullptr;
  }
  KVR_DmxUniverseConfiguration configuration;
  if (!getUniverseConfiguration(index, configuration)) return nullptr;
  const bool byTuning = getDeviceFirmwareVersion() >= NetworkFirmware;
  return new KVR_Kelto10AUsbDmxUniverse(static_cast<uint16_t>(index), byTuning, this, configuration);
}

std::string KVR_Kelto10AUsb::getDefaultPassword() {
  if (getSerialNumber() < OwnPasswordSerial) return KVR_ZelUsbEsp82xx::getDefaultPassword();
  std::string password;
  KVR_DefaultPasswords::require(KVR_DefaultPasswords::Kelto10AWifi, password);
  return password;
}

bool KVR_Kelto10AUsb::encipherFrame(uint8_t* buffer, uint32_t length) {
  return m_cipher->process(buffer, length);
}

// The universes.

KVR_Kelto10AUsb::KVR_Kelto10AUsbDmxUniverse::KVR_Kelto10AUsbDmxUniverse(
    uint16_t index, bool channelCountByTuning, KVR_Kelto10AUsb* owner,
    const KVR_DmxUniverseConfiguration& configuration)
    : KVR_Object("KVR_Kelto10AUsb::KVR_Kelto10AUsbDmxUniverse"),
      KVR_ZelVarlowNxpDmxUniverse(index, owner, configuration, OutEndpoints[index], InEndpoints[index],
                                  channelCountByTuning),
      m_device(owner),
      m_channelCountByTuning(channelCountByTuning) {}

KVR_Kelto10AUsb::KVR_Kelto10AUsbDmxUniverse::~KVR_Kelto10AUsbDmxUniverse() = default;

bool KVR_Kelto10AUsb::KVR_Kelto10AUsbDmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (mode == IoMode_Rdm && m_device->getDeviceFirmwareVersion() < NetworkFirmware) return false;
  return KVR_ZelVarlowNxpDmxUniverse::isIoModeSupported(mode);
}

bool KVR_Kelto10AUsb::KVR_Kelto10AUsbDmxUniverse::pPrepareDmx() {
  if (m_device->getDeviceState() == KVR_DeviceState_OpenPartial) {
    return KVR_FAIL(KVR_Error_UsageError, "[KVR_Kelto10AUsb] No channel key after a partial open");
  }
  return true;
}

KVR_DmxTuning* KVR_Kelto10AUsb::KVR_Kelto10AUsbDmxUniverse::pCreateTuning() {
  return new (std::nothrow)
      KVR_DmxTuningLpc15xx(m_device, static_cast<unsigned short>(getUniverseNumber()), m_channelCountByTuning,
                           static_cast<unsigned short>(ChannelsPerUniverse));
}

// The bootloader.

KVR_Kelto10A_BL::KVR_Kelto10A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto10A_BL"), KVR_UsbBootloaderModel(transfer, bus) {}

