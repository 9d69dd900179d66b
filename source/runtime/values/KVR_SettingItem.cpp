#include "kavrone/runtime/values/KVR_SettingItem.h"

#include <algorithm>

KVR_SettingItem::KVR_SettingItem(uint32_t id, KVR_SettingItemChanger* changer, const std::string& categoryName,
                                 const std::string& name, const std::string& unit,
                                 KVR_Variant::VariantType propertyType)
    : KVR_Object("KVR_SettingItem"),
      m_categoryName(categoryName),
      m_name(name),
      m_unit(unit),
      m_propertyType(propertyType),
      m_id(id),
      m_changer(changer) {}

KVR_SettingItem::KVR_SettingItem(uint32_t id, KVR_SettingItemChanger* changer, const std::string& categoryName,
                                 const std::string& name, const std::string& unit,
                                 KVR_Variant::VariantType propertyType, const KVR_Variant& minimum,
                                 const KVR_Variant& maximum)
    : KVR_SettingItem(id, changer, categoryName, name, unit, propertyType) {
  m_hasRange = true;
  m_minimum = minimum;
  m_maximum = maximum;
}

KVR_SettingItem::KVR_SettingItem(uint32_t id, KVR_SettingItemChanger* changer, const std::string& categoryName,
                                 const std::string& name, const std::string& unit,
                                 KVR_Variant::VariantType propertyType, const std::list<KVR_Variant>& allowedValues)
    : KVR_SettingItem(id, changer, categoryName, name, unit, propertyType) {
  m_hasAllowedValues = true;
  m_allowedValues = allowedValues;
}

KVR_SettingItem::~KVR_SettingItem() = default;

KVR_Variant KVR_SettingItem::getValue() const {
  KVR_Variant value;
  if (m_changer) m_changer->getSettingValue(m_id, value);
  return value;
}

void KVR_SettingItem::setValue(const KVR_Variant& value, bool compareFirst) {
  if (compareFirst && !(getValue() != value)) return;
  if (m_changer) m_changer->setSettingValue(m_id, value);
  m_listeners.emit(&Listener::onValueChanged, this, value);
}

void KVR_SettingItem::setMinValue(const KVR_Variant& value) {
  if (!(value != m_minimum)) return;
  m_minimum = value;
  m_listeners.emit(&Listener::onRangeChanged, this, m_minimum, m_maximum);
}

void KVR_SettingItem::setMaxValue(const KVR_Variant& value) {
  if (!(value != m_maximum)) return;
  m_maximum = value;
  m_listeners.emit(&Listener::onRangeChanged, this, m_minimum, m_maximum);
}

void KVR_SettingItem::setAllowedValues(const std::list<KVR_Variant>& values) {
  bool same = values.size() == m_allowedValues.size() &&
              std::equal(values.begin(), values.end(), m_allowedValues.begin(),
                         [](const KVR_Variant& a, const KVR_Variant& b) { return a == b; });
  if (same) return;
  m_allowedValues = values;
  m_listeners.emit(&Listener::onAllowedValuesChanged, this, m_allowedValues);
}

void KVR_SettingItem::setEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  m_listeners.emit(&Listener::onEnabledChanged, this, enabled);
}

void KVR_SettingItem::addListener(Listener* listener) {
  m_listeners.addListener(listener);
}

void KVR_SettingItem::removeListener(Listener* listener) {
  m_listeners.removeListener(listener);
}

void KVR_SettingItem::emitItemDestroyed() {
  m_listeners.emit(&Listener::onItemDestroyed, this);
}
