#include "kavrone/zel/models/brane1/KVR_Brane1B.h"

#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "runtime/KVR_Fail.h"

namespace {

constexpr uint16_t DefaultTimings[3] = {4224, 384, 0};

bool isLeftOut(uint32_t id) {
  return id == SUID_Password || id == KVR_Brane1::SUID_StartLastScene;
}

const char* renamed(uint32_t id) {
  return id == KVR_Brane1::SUID_SaveChanges ? "Savedimmer/speed/color change" : nullptr;
}

}  // namespace

KVR_Brane1B::KVR_Brane1B() : KVR_Object("KVR_Brane1B") {}

KVR_Brane1B::~KVR_Brane1B() = default;

std::array<uint8_t, KVR_Brane1B::BlockSize> KVR_Brane1B::defaultBlock() {
  std::array<uint8_t, BlockSize> defaults{};
  pPutDefaultFields(defaults.data());
  for (uint32_t universe = 0; universe < UniverseCount; ++universe) {
    for (uint32_t value = 0; value < 3; ++value) {
      KVR_FamilyBlock::putU16(defaults.data(), TimingsOffset + 6 * universe + 2 * value, DefaultTimings[value]);
    }
  }
  return defaults;
}

bool KVR_Brane1B::setSettingsBlock(const uint8_t* block) {
  pTakeSettingsBlock(m_settingsBlock.data(), block, BlockSize);
  return true;
}

bool KVR_Brane1B::applyConfigurationBlock(const std::vector<unsigned char>& block) {
  return pAcceptConfigurationBlock(block, m_settingsBlock.data(), BlockSize);
}

void KVR_Brane1B::getSettingValue(uint32_t id, KVR_Variant& value) {
  pGetBlockSettingValue(m_settingsBlock.data(), id, value);
}

bool KVR_Brane1B::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (pSetClockSetting(m_settingsBlock.data(), id, value) || pSetEthernetSetting(m_settingsBlock.data(), id, value)) {
    pSettingsChanged();
    return true;
  }
  return KVR_Brane1::setSettingValue(id, value);
}

void KVR_Brane1B::createSettingItems() {
  pAddClockAndEthernetItems();
  pAddFamilyItems(isLeftOut, renamed);
}

bool KVR_Brane1B::setUniverseTimings(unsigned int index, const unsigned short timings[4]) {
  if (index >= UniverseCount) return KVR_FAIL(KVR_Error_OutOfBounds, "The device has two universes");
  for (uint32_t value = 0; value < 3; ++value) {
    KVR_FamilyBlock::putU16(m_settingsBlock.data(), TimingsOffset + 6 * index + 2 * value, timings[value + 1]);
  }
  pSettingsChanged();
  return true;
}
