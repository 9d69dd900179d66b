#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/runtime/values/KVR_WString.h>

// A display name with its value: the element of every choice list (time
// zones, scenes, options). It converts exactly as its value does.
class KVR_API KVR_NamedVariant : public KVR_Variant {
 public:
  KVR_NamedVariant();
  KVR_NamedVariant(const KVR_WString& name, const KVR_Variant& value);
  KVR_NamedVariant(const KVR_NamedVariant& other);
  KVR_NamedVariant& operator=(const KVR_NamedVariant& other);
  ~KVR_NamedVariant() override;

  KVR_WString getName() const { return m_name; }

  // Equal when the names and the values are equal.
  bool operator==(const KVR_NamedVariant& other) const;
  bool operator!=(const KVR_NamedVariant& other) const;

 private:
  KVR_WString m_name;
};
