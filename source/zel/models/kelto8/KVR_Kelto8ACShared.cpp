#include "zel/models/kelto8/KVR_Kelto8ACShared.h"

#include "kavrone/zel/models/kelto8/KVR_Kelto8AC.h"

#include "kavrone/dmx/KVR_DmxUniverseConfiguration.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_CommonSettingItems.h"
#include "zel/common/KVR_Kelto8Block.h"

namespace kvr_kelto8ac {

namespace {

// Both universes: 512 channels, input and output, no RDM.
const KVR_DmxUniverseConfiguration UniverseRecord(512, true, true, false);

constexpr uint32_t InvertOffset = KVR_Kelto8::ModelFlagOffset;
constexpr const char* InvertHint =
    "Used for compatibility with old software that need to have DMX1 as output, and DMX2 as Input";

uint32_t readU32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

void addNameItem(KVR_Kelto8* device, KVR_SettingItemChanger* changer) {
  device->addSettingItem(kvr_common_items::nameItem(changer));
}

void addInvertItem(KVR_Kelto8* device, KVR_SettingItemChanger* changer) {
  auto* invert = new KVR_SettingItem(InvertId, changer, "Patch", "Invert DMX1/DMX2", "", KVR_Variant::BoolType);
  invert->setHint(InvertHint);
  device->addSettingItem(invert);
}

bool getCommonValue(KVR_Kelto8* device, const uint8_t* block, uint32_t id, KVR_Variant& value) {
  if (id == SUID_Name) {
    value = KVR_Variant(device->getName());
    return true;
  }
  if (id == InvertId) {
    value = KVR_Variant(readU32(block + InvertOffset) != 0);
    return true;
  }
  return false;
}

bool setCommonValue(KVR_Kelto8* device, uint8_t* block, uint32_t id, const KVR_Variant& value) {
  if (id == SUID_Name) {
    device->setName(value.toString());
    return true;
  }
  if (id == InvertId) {
    kvr_kelto8_block::putLe(block + InvertOffset, value.toBool() ? 1 : 0, 4);
    return true;
  }
  return false;
}

}  // namespace kvr_kelto8ac

KVR_Kelto8AC::~KVR_Kelto8AC() = default;

KVR_DmxUniverse* KVR_Kelto8AC::pCreateDmxUniverse(unsigned int index) {
  if (index > 1) {
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  return new KVR_Kelto8DmxUniverse(uint16_t(index), this, &kvr_kelto8ac::UniverseRecord);
}
