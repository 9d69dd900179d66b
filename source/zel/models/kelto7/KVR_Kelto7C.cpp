#include "kavrone/zel/models/kelto7/KVR_Kelto7C.h"

#include <cstring>

#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zeldevice/KVR_ZelEthernetInterface.h"
#include "zel/models/kelto7/KVR_Kelto7Fields.h"

using block = KVR_FamilyBlock;

KVR_Kelto7C::KVR_Kelto7C(KVR_ZelDevice* device) : KVR_Object("KVR_Kelto7C"), KVR_ZelRtc(device), m_device(device) {}

KVR_Kelto7C::~KVR_Kelto7C() = default;

std::array<uint8_t, KVR_Kelto7C::BlockSize> KVR_Kelto7C::defaultSettingsBlock() {
  std::array<uint8_t, BlockSize> bytes{};
  uint8_t* data = bytes.data();
  std::memcpy(data + KVR_ZelDevice::NameOffset, "DEFAULT", 7);
  const uint8_t dates[4] = {31, 3, 27, 10};
  std::memcpy(data + 32, dates, sizeof(dates));
  const unsigned short timings[4] = {100, 18, 2, 1};
  KVR_Kelto7Fields::putEveryUniverseTimings(data, TimingsOffset, UniverseCount, timings);
  block::putU32(data, Clock.timeZone, 60);
  block::putDouble(data, Clock.latitude, 43.6);
  block::putDouble(data, Clock.longitude, 3.883);
  const uint8_t network[12] = {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
  std::memcpy(data + EthernetOffset + KVR_Kelto7Fields::AddressAt, network, sizeof(network));
  return bytes;
}

bool KVR_Kelto7C::getLocationSettingValue(uint32_t id, KVR_Variant& value) {
  return block::getClockSetting(m_settingsBlock.data(), Clock, id, value);
}

bool KVR_Kelto7C::setLocationSettingValue(uint32_t id, const KVR_Variant& value) {
  return block::setClockSetting(m_settingsBlock.data(), Clock, id, value);
}

void KVR_Kelto7C::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (getLocationSettingValue(id, value)) return;
  KVR_Kelto7Fields::get(m_settingsBlock.data(), EthernetOffset, id, value);
}

bool KVR_Kelto7C::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (!setLocationSettingValue(id, value)) KVR_Kelto7Fields::set(m_settingsBlock.data(), EthernetOffset, id, value);
  // Whatever the id, the next store writes the block.
  m_device->pSettingsChanged();
  return true;
}

bool KVR_Kelto7C::storeSettings(bool noRestart) {
  return pStoreSettingsBlock(m_settingsBlock.data(), BlockSize, noRestart);
}

bool KVR_Kelto7C::restoreDefaultSettings(bool noRestart) {
  const std::array<uint8_t, BlockSize> defaults = defaultSettingsBlock();
  return pRestoreDefaultSettingsBlock(defaults.data(), BlockSize, m_settingsBlock.data(), noRestart);
}

void KVR_Kelto7C::createSettingItems() {
  KVR_ZelRtc::appendSettingItems(this, this, false);
  if (auto* ethernet = dynamic_cast<KVR_ZelEthernetInterface*>(this)) ethernet->addSettingItems(false);
}

bool KVR_Kelto7C::applyConfigurationBlock(const std::vector<unsigned char>& received) {
  return pAcceptConfigurationBlock(received, m_settingsBlock.data(), BlockSize);
}

bool KVR_Kelto7C::setUniverseTimings(unsigned int index, const unsigned short timings[4]) {
  if (!KVR_Kelto7Fields::putUniverseTimings(m_settingsBlock.data(), TimingsOffset, UniverseCount, index, timings)) {
    return false;
  }
  pSettingsChanged();
  return true;
}

std::string KVR_Kelto7C::getPeripheralName(unsigned int index) {
  return block::peripheralName(nullptr, 0, index);
}
