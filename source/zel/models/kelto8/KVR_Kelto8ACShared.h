#pragma once

#include <cstdint>

#include "kavrone/runtime/values/KVR_Variant.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8.h"
#include "kavrone/zel/models/kelto8/KVR_Kelto8AC.h"

class KVR_SettingItemChanger;

// What the Kelto8A and the Kelto8C do alike in their settings (their shared
// answers are KVR_Kelto8AC's): the "Name" and "Invert DMX1/DMX2" items and
// the invert flag of the block.
namespace kvr_kelto8ac {

constexpr uint32_t InvertId = KVR_Kelto8AC::SUID_Invert;

// Adds the "Name" item.
void addNameItem(KVR_Kelto8* device, KVR_SettingItemChanger* changer);
// Adds the "Invert DMX1/DMX2" item with its hint.
void addInvertItem(KVR_Kelto8* device, KVR_SettingItemChanger* changer);

// The values of "Name" (the device's) and of "Invert DMX1/DMX2" (the
// block copy's flag: true when not 0; stored as 1 for a value that reads as
// true, else 0). False, nothing read or changed, for another id. The caller
// holds the device mutex over the block.
bool getCommonValue(KVR_Kelto8* device, const uint8_t* block, uint32_t id, KVR_Variant& value);
bool setCommonValue(KVR_Kelto8* device, uint8_t* block, uint32_t id, const KVR_Variant& value);

}  // namespace kvr_kelto8ac
