#include "kavrone/zel/models/kelto8/KVR_Kelto8.h"

#include <cstring>
#include <iterator>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/common/KVR_UsbModel.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_Kelto8Block.h"
#include "zeldevice/KVR_DefaultPasswords.h"

namespace {

constexpr uint8_t OutEndpoints[KVR_Kelto8::TimingUniverses] = {0x02, 0x05, 0x08};
constexpr uint8_t InEndpoints[KVR_Kelto8::TimingUniverses] = {0x82, 0x85, 0x88};
}  // namespace

KVR_Kelto8::KVR_Kelto8(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Kelto8"),
      KVR_ZelVarlowNxpDevice(transfer, bus),
      KVR_UsbZelDhRsaCryptography<1024>(this),
      KVR_UsbIoPortDevice<2>(this, IoRefreshPeriodMs) {}

KVR_Kelto8::~KVR_Kelto8() = default;

std::array<uint8_t, KVR_Kelto8::BlockSize> KVR_Kelto8::defaultSettingsBlock() {
  return kvr_kelto8_block::defaults(DefaultName, KVR_DefaultPasswords::value(KVR_DefaultPasswords::Kelto8).c_str());
}

bool KVR_Kelto8::isSwitchErrorExpected() {
  return getDeviceFirmwareVersion() <= LastSwitchErrorFirmware;
}

bool KVR_Kelto8::isInterfaceSupported(KVR_InterfaceType type) const {
  return KVR_FacetLookup<KVR_Kelto8, KVR_ZelVarlowNxpDevice>::supported(*this, kvr_kelto8_facts::LineFacets, type);
}

KVR_Interface* KVR_Kelto8::getInterface(KVR_InterfaceType type) {
  return KVR_FacetLookup<KVR_Kelto8, KVR_ZelVarlowNxpDevice>::get(*this, kvr_kelto8_facts::LineFacets, type);
}

std::string KVR_Kelto8::getFunctionName(unsigned int index) {
  static const char* const names[] = {"Next", "Previous", "Dimmer"};
  return index < std::size(names) ? names[index] : std::string();
}

bool KVR_Kelto8::updateFirmware(KVR_FirmwareChannel channel) {
  const bool known = channel >= 0 && channel < KVR_FirmwareChannelCount;
  if (known && (!getFirmwareImage(channel) || !getFirmwareHeader(channel))) return false;
  return KVR_ZelVarlowNxpDevice::updateFirmware(channel);
}

bool KVR_Kelto8::initialize(bool full) {
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  if (!full) return true;
  if (!performHandshake()) return false;
  return setDmxIoMode();
}

bool KVR_Kelto8::updateParameters(bool) { return pReadSettingsBlockOnce(); }

bool KVR_Kelto8::setUniverseTimings(unsigned int index, const unsigned short* timings) {
  if (index >= TimingUniverses || !timings) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  kvr_kelto8_block::putTimings(m_settingsBlock.data(), index, timings);
  pSetSettingsSynchronized(false);
  return true;
}

bool KVR_Kelto8::writeDefaultSettingsBlock() {
  std::array<uint8_t, BlockSize> defaults{};
  if (!kvr_kelto8_block::defaultsWithPassword(DefaultName, KVR_DefaultPasswords::Kelto8, defaults)) return false;
  return pWriteDefaultSettingsBlock(defaults.data(), BlockSize);
}

KVR_Kelto8::KVR_Kelto8DmxUniverse::KVR_Kelto8DmxUniverse(uint16_t index, KVR_Kelto8* owner,
                                                         const KVR_DmxUniverseConfiguration* configuration)
    : KVR_Object("KVR_Kelto8"),
      KVR_ZelVarlowNxpDmxUniverse(index, owner, configuration, outEndpointOf(index), inEndpointOf(index), false),
      m_owner(owner),
      m_index(index) {}

KVR_Kelto8::KVR_Kelto8DmxUniverse::~KVR_Kelto8DmxUniverse() = default;

uint8_t KVR_Kelto8::KVR_Kelto8DmxUniverse::outEndpointOf(uint16_t index) {
  return index < TimingUniverses ? OutEndpoints[index] : 0;
}

uint8_t KVR_Kelto8::KVR_Kelto8DmxUniverse::inEndpointOf(uint16_t index) {
  return index < TimingUniverses ? InEndpoints[index] : 0;
}

bool KVR_Kelto8::KVR_Kelto8DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (mode == IoMode_EventInput && m_owner->getDeviceFirmwareVersion() < EventInputFirmware) return false;
  return KVR_ZelVarlowNxpDmxUniverse::isIoModeSupported(mode);
}

int KVR_Kelto8::KVR_Kelto8DmxUniverse::getPortGender() {
  switch (m_index) {
    case 0:
      return 1;
    case 1:
      return 0;
    default:
      return -1;
  }
}
