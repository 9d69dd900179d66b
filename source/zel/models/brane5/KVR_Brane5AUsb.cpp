#include "kavrone/zel/models/brane5/KVR_Brane5AUsb.h"

#include <cstring>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/common/KVR_ColorWheel.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_KeyDataEccCipher.h"

namespace {

constexpr uint8_t OutEndpoints[] = {0x02, 0x05};
constexpr uint8_t InEndpoints[] = {0x82, 0x85};
// Status bytes of the port: inputs, three bytes of functions, the wheel's
// version.
constexpr uint32_t FunctionsByte = 1;
constexpr uint32_t WheelVersionByte = 4;
constexpr unsigned int FirstWheelFunction = 12;

const auto g_model = KVR_UsbModelRegistration::of<KVR_Brane5AUsb>();

// Whether function index is active in the status bytes (active low).
bool functionActive(const std::array<uint8_t, 6>& state, unsigned int index) {
  return ((state[FunctionsByte + index / 8] >> (index % 8)) & 1) == 0;
}

}  // namespace

KVR_Brane5AUsb::KVR_Brane5AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane5AUsb"),
      KVR_CsaForCsaDevices(this),
      KVR_ZelRtc(this),
      KVR_WifiInterface(this),
      KVR_FamilyVariant(transfer, bus),
      KVR_UsbRtc(this),
      KVR_UsbCsaDevice(this),
      KVR_UsbIoPortDevice<6>(this, IoRefreshPeriodMs),
      KVR_UsbWifiModule(this),
      m_cipher(std::make_unique<KVR_KeyDataEccCipher>(this, KeyHolder)) {}

KVR_Brane5AUsb::~KVR_Brane5AUsb() {
  // The Internet facet's items point into this object: gone before it is.
  clearSettingItems();
  // Closed here, while the Wi-Fi module can still be stopped.
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
}

const std::array<std::string, KVR_Brane5AUsb::FunctionCount>& KVR_Brane5AUsb::functionNames() {
  static const std::array<std::string, FunctionCount> names = [] {
    std::array<std::string, FunctionCount> built;
    for (unsigned int i = 0; i < KeyCount - 1; ++i) built[i] = KeyNames[i];
    for (unsigned int i = FirstWheelFunction; i < FunctionCount; ++i)
      built[i] = "Wheel " + std::to_string(i - FirstWheelFunction);
    return built;
  }();
  return names;
}

bool KVR_Brane5AUsb::isDeviceReady(bool flag) {
  if (getDeviceFirmwareVersion() < ReadyQueryFirmware) return true;
  return KVR_ZelVarlowNxpDevice::isDeviceReady(flag);
}

void KVR_Brane5AUsb::setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) {
  if (KVR_EndsUsbSession(state)) {
    deinitWifi();
    // The device may come back changed: the next open reads its block.
    m_parametersRead = false;
  }
  KVR_ZelVarlowNxpDevice::setDeviceState(state, error);
}

bool KVR_Brane5AUsb::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  if (full) {
    if (!m_cipher->agree()) return false;
    if (!setDmxIoMode()) return false;
  }
  // A module that does not start leaves the device usable without Wi-Fi.
  initWifi();
  return true;
}

void KVR_Brane5AUsb::setSettingsBlock(const uint8_t* block) {
  pTakeSettingsHeader(block);
  std::memcpy(m_settingsBlock.data(), block, BlockSize);
  pSetSettingsSynchronized(true);
  m_parametersRead = true;
}

bool KVR_Brane5AUsb::setSettingValue(uint32_t id, const KVR_Variant& value) {
  const bool ok = KVR_Brane5A::setSettingValue(id, value);
  if (!KVR_FamilyNetworkSettings::isInternetSetting(id)) return ok;
  // The module takes the Wi-Fi items itself: the block is read again.
  m_parametersRead = false;
  return true;
}

bool KVR_Brane5AUsb::setUniverseTimings(unsigned int index, const unsigned short timings[4]) {
  if (!KVR_Brane5A::setUniverseTimings(index, timings)) return false;
  m_parametersRead = false;
  return true;
}

bool KVR_Brane5AUsb::updateFirmware(KVR_FirmwareChannel channel) {
  if (!KVR_ZelVarlowNxpDevice::updateFirmware(channel)) return false;
  return reIndexStoredShow(this);
}

bool KVR_Brane5AUsb::enterBootloaderMode(bool closeOnRemoval) {
  deinitWifi();
  return KVR_ZelVarlowNxpDevice::enterBootloaderMode(closeOnRemoval);
}

bool KVR_Brane5AUsb::canUpdatePeripheral(unsigned int index) {
  if (index > 1) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  return true;
}

bool KVR_Brane5AUsb::needUpdatePeripheral(unsigned int index) {
  if (index > 1) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  if (index == 0) return isModuleUpdateNeeded();
  return isDeviceReady(false);
}

bool KVR_Brane5AUsb::updatePeripheral(unsigned int index) {
  if (index > 1) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  if (index == 1) return pUpdateCapSensFirmware();
  return pReflashModule();
}

KVR_DmxUniverse* KVR_Brane5AUsb::pCreateDmxUniverse(unsigned int index) {
  if (index >= UniverseCount) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return nullptr;
  }
  const KVR_DmxUniverseConfiguration configuration(ChannelsPerUniverse, true, true, true);
  return new KVR_Brane5DmxUniverse(static_cast<uint16_t>(index), this, configuration);
}

bool KVR_Brane5AUsb::getInputStates(uint32_t& states) {
  std::array<uint8_t, 6> state{};
  if (!readStateBytes(state)) return false;
  states = static_cast<uint8_t>(~state[0]);
  return true;
}

std::string KVR_Brane5AUsb::getFunctionName(unsigned int index) {
  if (index >= FunctionCount) {
    KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
    return std::string();
  }
  return functionNames()[index];
}

bool KVR_Brane5AUsb::getFunctionState(unsigned int index, bool& active) {
  // A function the port does not have is an error, not a success that
  // leaves the answer unset.
  if (index >= FunctionCount) return KVR_FAIL(KVR_Error_OutOfBounds, "");
  std::array<uint8_t, 6> state{};
  if (!readStateBytes(state)) return false;
  active = functionActive(state, index);
  return true;
}

std::string KVR_Brane5AUsb::getIoPeripheralName(unsigned int index) {
  return KVR_ColorWheel::name(index);
}

uint32_t KVR_Brane5AUsb::getIoPeripheralFirmwareVersion(unsigned int index) {
  return KVR_ColorWheel::firmwareVersion(index, WheelFirmwareVersion);
}

bool KVR_Brane5AUsb::getIoPeripheralState(unsigned int index, bool& present, uint32_t& value) {
  if (!KVR_ColorWheel::isPeripheral(index)) return false;
  std::array<uint8_t, 6> state{};
  if (!readStateBytes(state)) return false;
  present = false;
  for (unsigned int i = FirstWheelFunction; i < FunctionCount; ++i) present = present || functionActive(state, i);
  value = static_cast<uint32_t>(state[WheelVersionByte]) | (static_cast<uint32_t>(state[WheelVersionByte + 1]) << 8);
  return true;
}

bool KVR_Brane5AUsb::encipherFrame(uint8_t* buffer, uint32_t length) {
  return m_cipher->process(buffer, length);
}

// The universes.

KVR_Brane5AUsb::KVR_Brane5DmxUniverse::KVR_Brane5DmxUniverse(uint16_t index, KVR_Brane5AUsb* owner,
                                                             const KVR_DmxUniverseConfiguration& configuration)
    : KVR_Object("KVR_Brane5AUsb::KVR_Brane5DmxUniverse"),
      KVR_ZelVarlowNxpDmxUniverse(index, owner, configuration, OutEndpoints[index], InEndpoints[index], false),
      m_device(owner) {}

KVR_Brane5AUsb::KVR_Brane5DmxUniverse::~KVR_Brane5DmxUniverse() = default;

bool KVR_Brane5AUsb::KVR_Brane5DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  switch (mode) {
    case IoMode_Output:
      return KVR_ZelVarlowNxpDmxUniverse::isIoModeSupported(mode);
    case IoMode_Rdm:
      return m_device->getDeviceFirmwareVersion() >= NetworkFirmware &&
             KVR_ZelVarlowNxpDmxUniverse::isIoModeSupported(mode);
    default:
      return false;
  }
}

bool KVR_Brane5AUsb::KVR_Brane5DmxUniverse::pPrepareDmx() {
  if (m_device->getDeviceState() == KVR_DeviceState_OpenPartial) {
    return KVR_FAIL(KVR_Error_UsageError, "[KVR_Brane5AUsb] No channel key after a partial open");
  }
  return true;
}

