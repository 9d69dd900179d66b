#pragma once

#include <cstdint>

#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h"

class KVR_SettingItemChanger;

// The two setting items most models of the second NXP generation open their
// list with: the device name and the scene the device starts with.
namespace kvr_common_items {

// The "Name" item (id 0, category "Miscellaneous", a string).
KVR_SettingItem* nameItem(KVR_SettingItemChanger* changer);

// The "Starting Scene" item (category "Starting parameter", a string) of
// that id, its allowed values the device's start-scene choices as they are
// now.
KVR_SettingItem* startSceneItem(KVR_ZelVarlowNxpDevice& device, KVR_SettingItemChanger* changer, uint32_t id);

}  // namespace kvr_common_items
