#include "kavrone/runtime/values/KVR_NamedVariant.h"

KVR_NamedVariant::KVR_NamedVariant() : KVR_Object("KVR_NamedVariant") {}

KVR_NamedVariant::KVR_NamedVariant(const KVR_WString& name, const KVR_Variant& value)
    : KVR_Object("KVR_NamedVariant"), KVR_Variant(value), m_name(name) {}

KVR_NamedVariant::KVR_NamedVariant(const KVR_NamedVariant& other)
    : KVR_Object("KVR_NamedVariant"), KVR_Variant(static_cast<const KVR_Variant&>(other)), m_name(other.m_name) {}

KVR_NamedVariant& KVR_NamedVariant::operator=(const KVR_NamedVariant& other) {
  if (this == &other) return *this;
  KVR_Variant::operator=(static_cast<const KVR_Variant&>(other));
  m_name = other.m_name;
  return *this;
}

KVR_NamedVariant::~KVR_NamedVariant() = default;

bool KVR_NamedVariant::operator==(const KVR_NamedVariant& other) const {
  return m_name == other.m_name && KVR_Variant::operator==(other);
}

bool KVR_NamedVariant::operator!=(const KVR_NamedVariant& other) const {
  return m_name != other.m_name || KVR_Variant::operator!=(other);
}
