#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Variant.h>

#include <cstdint>

// Where a device family keeps the values of its settings. The setting items
// read and store values only through it; it guards its own state.
class KVR_API KVR_SettingItemChanger {
 public:
  virtual ~KVR_SettingItemChanger() = default;

  // Writes the current value of the setting into value, or leaves value
  // untouched when the family has no value for that id.
  virtual void getSettingValue(uint32_t id, KVR_Variant& value) = 0;
  // Stores the value of the setting; what that means for the device is the
  // family's business. Setting items do not look at the result.
  virtual bool setSettingValue(uint32_t id, const KVR_Variant& value) = 0;
};
