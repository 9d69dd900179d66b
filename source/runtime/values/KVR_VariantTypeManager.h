#pragma once

#include <map>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_Variant.h"

// Serves one variant type: copies, releases and compares the values stored in
// a variant's slot, and converts them to other types.
//
// The converter map is written only while the manager is built, so looking a
// converter up needs no lock.
class KVR_VariantTypeManager : public virtual KVR_Object {
 public:
  // Sets *ok (when not null) and returns the converted variant.
  using Converter = KVR_Variant (*)(const KVR_Variant& source, bool* ok);

  explicit KVR_VariantTypeManager(KVR_Variant::VariantType type);
  ~KVR_VariantTypeManager() override;

  virtual KVR_Variant::VariantType getType() const;
  virtual void registerConverter(KVR_Variant::VariantType target, Converter converter);
  // A copy of the source for its own type, the converter's answer for a
  // registered target, else an invalid variant with *ok false.
  virtual KVR_Variant convert(KVR_Variant::VariantType target, const KVR_Variant& source, bool* ok) const;
  // Stores a copy of the value held in source into destination; false, with
  // destination holding nothing, when memory ran out.
  virtual bool copy(const void* source, void* destination) const = 0;
  // Releases what the slot owns and clears it.
  virtual void destroy(void* slot) const = 0;
  virtual bool equals(const void* first, const void* second) const = 0;
  virtual bool notEquals(const void* first, const void* second) const;

 private:
  KVR_Variant::VariantType m_type;
  std::map<KVR_Variant::VariantType, Converter> m_converters;
};

// The process-wide registry of type managers. Every variant holds one use of
// it; the last release deletes every manager.
namespace KVR_VariantRegistry {

void acquire();
void release();
// The manager of the type, created when missing; null when the type has no
// manager class or memory ran out.
KVR_VariantTypeManager* registerType(KVR_Variant::VariantType type);
// The manager of the type, or null; never adds one.
KVR_VariantTypeManager* find(KVR_Variant::VariantType type);

}  // namespace KVR_VariantRegistry

// Sets *ok when ok is not null.
inline void KVR_SetVariantOk(bool* ok, bool value) {
  if (ok) *ok = value;
}

// Builds the manager of the type (the host-address manager lives with the
// host-address code); null for an unknown type.
KVR_VariantTypeManager* KVR_CreateVariantTypeManager(KVR_Variant::VariantType type);
KVR_VariantTypeManager* KVR_CreateHostAddressVariantManager();
