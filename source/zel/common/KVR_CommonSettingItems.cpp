#include "zel/common/KVR_CommonSettingItems.h"

#include <list>
#include <vector>

#include "kavrone/runtime/values/KVR_SettingUids.h"

namespace kvr_common_items {

KVR_SettingItem* nameItem(KVR_SettingItemChanger* changer) {
  return new KVR_SettingItem(SUID_Name, changer, "Miscellaneous", "Name", "", KVR_Variant::StringType);
}

KVR_SettingItem* startSceneItem(KVR_ZelVarlowNxpDevice& device, KVR_SettingItemChanger* changer, uint32_t id) {
  const std::vector<KVR_Variant> choices = device.getStartSceneChoices();
  return new KVR_SettingItem(id, changer, "Starting parameter", "Starting Scene", "", KVR_Variant::StringType,
                             std::list<KVR_Variant>(choices.begin(), choices.end()));
}

}  // namespace kvr_common_items
