#include "kavrone/zel/models/brane1/KVR_Brane1A.h"

KVR_Brane1A::KVR_Brane1A() : KVR_Object("KVR_Brane1A") {}

KVR_Brane1A::~KVR_Brane1A() = default;

std::array<uint8_t, KVR_Brane1A::BlockSize> KVR_Brane1A::defaultBlock() {
  std::array<uint8_t, BlockSize> defaults{};
  pPutDefaultFields(defaults.data());
  return defaults;
}

bool KVR_Brane1A::setSettingsBlock(const uint8_t* block) {
  pTakeSettingsBlock(m_settingsBlock.data(), block, BlockSize);
  return true;
}

bool KVR_Brane1A::applyConfigurationBlock(const std::vector<unsigned char>& block) {
  return pAcceptConfigurationBlock(block, m_settingsBlock.data(), BlockSize);
}

void KVR_Brane1A::getSettingValue(uint32_t id, KVR_Variant& value) {
  pGetBlockSettingValue(m_settingsBlock.data(), id, value);
}

bool KVR_Brane1A::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (!pSetClockSetting(m_settingsBlock.data(), id, value) && !pSetEthernetSetting(m_settingsBlock.data(), id, value)) {
    KVR_Brane1::setSettingValue(id, value);
  }
  pSettingsChanged();
  return true;
}

void KVR_Brane1A::createSettingItems() {
  pAddClockAndEthernetItems();
  pAddFamilyItems(nullptr, nullptr);
}

bool KVR_Brane1A::storeSettings(bool noRestart) {
  return pStoreBlockAndConf(m_settingsBlock.data(), BlockSize, noRestart);
}

bool KVR_Brane1A::restoreDefaultSettings(bool noRestart) {
  const std::array<uint8_t, BlockSize> defaults = defaultBlock();
  return pRestoreBlockAndConf(defaults.data(), m_settingsBlock.data(), BlockSize, noRestart);
}

bool KVR_Brane1A::setUniverseTimings(unsigned int, const unsigned short[4]) {
  return true;
}
