#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/runtime/values/KVR_Variant.h>

#include <cstdint>
#include <list>
#include <string>

// One configurable setting of a device, as the host sees it: identity,
// presentation, value type, the limits or choices to offer and whether it is
// editable now. The value itself lives in the device family and is read and
// stored through its changer, which must outlive the item.
//
// The item checks nothing: the range and the allowed values are information
// for the host, and the changer decides what a value means. Listeners are
// called on the thread that made the change. The item takes no lock of its
// own.
class KVR_API KVR_SettingItem : public KVR_ApiObject {
 public:
  class Listener : public KVR_Listener {
   public:
    ~Listener() override = default;
    virtual void onValueChanged(KVR_SettingItem* item, const KVR_Variant& value) = 0;
    // After either limit changed.
    virtual void onRangeChanged(KVR_SettingItem* item, const KVR_Variant& minimum, const KVR_Variant& maximum) = 0;
    virtual void onEnabledChanged(KVR_SettingItem* item, bool enabled) = 0;
    virtual void onAllowedValuesChanged(KVR_SettingItem* item, const std::list<KVR_Variant>& values) = 0;
    // Before the owner deletes the item.
    virtual void onItemDestroyed(KVR_SettingItem* item) = 0;
  };

  KVR_SettingItem(uint32_t id, KVR_SettingItemChanger* changer, const std::string& categoryName,
                  const std::string& name, const std::string& unit, KVR_Variant::VariantType propertyType);
  // With a minimum and a maximum.
  KVR_SettingItem(uint32_t id, KVR_SettingItemChanger* changer, const std::string& categoryName,
                  const std::string& name, const std::string& unit, KVR_Variant::VariantType propertyType,
                  const KVR_Variant& minimum, const KVR_Variant& maximum);
  // With a list of allowed values; for a choice each element holds a
  // KVR_NamedVariant (a display name with its value).
  KVR_SettingItem(uint32_t id, KVR_SettingItemChanger* changer, const std::string& categoryName,
                  const std::string& name, const std::string& unit, KVR_Variant::VariantType propertyType,
                  const std::list<KVR_Variant>& allowedValues);
  KVR_SettingItem(const KVR_SettingItem&) = delete;
  KVR_SettingItem& operator=(const KVR_SettingItem&) = delete;
  ~KVR_SettingItem() override;

  uint32_t getID() const { return m_id; }
  std::string getCategoryName() const { return m_categoryName; }
  std::string getName() const { return m_name; }
  std::string getUnit() const { return m_unit; }
  const std::string& getHint() const { return m_hint; }
  // No notification.
  void setHint(const std::string& hint) { m_hint = hint; }
  KVR_Variant::VariantType getPropertyType() const { return m_propertyType; }

  // The current value from the changer; invalid when it has none.
  KVR_Variant getValue() const;
  // Stores the value through the changer and tells the listeners. With
  // compareFirst, a value equal to the current one is neither stored nor told.
  void setValue(const KVR_Variant& value, bool compareFirst);

  KVR_Variant getMinValue() const { return m_minimum; }
  KVR_Variant getMaxValue() const { return m_maximum; }
  // Change one limit; listeners hear of it only when it differs.
  void setMinValue(const KVR_Variant& value);
  void setMaxValue(const KVR_Variant& value);

  std::list<KVR_Variant> getAllowedValues() { return m_allowedValues; }
  const std::list<KVR_Variant>& getAllowedValues() const { return m_allowedValues; }
  // Replaces the list; listeners hear of it only when it differs (element
  // count, then element by element in order).
  void setAllowedValues(const std::list<KVR_Variant>& values);

  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool enabled);

  // Whether the item was built with limits / with a list (not a test of the
  // current value).
  bool isInRange() const { return m_hasRange; }
  bool isAllowedValue() const { return m_hasAllowedValues; }

  // A listener may remove itself from inside its callback.
  void addListener(Listener* listener);
  void removeListener(Listener* listener);
  // The owner calls it before deleting the item.
  void emitItemDestroyed();

 private:
  KVR_ListenerManager<Listener> m_listeners;
  std::string m_categoryName;
  std::string m_name;
  std::string m_unit;
  std::string m_hint;
  KVR_Variant::VariantType m_propertyType;
  uint32_t m_id;
  bool m_hasAllowedValues = false;
  bool m_hasRange = false;
  bool m_enabled = true;
  KVR_Variant m_minimum;
  KVR_Variant m_maximum;
  std::list<KVR_Variant> m_allowedValues;
  KVR_SettingItemChanger* m_changer;
};
