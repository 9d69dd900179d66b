#include "kavrone/runtime/values/KVR_Variant.h"

#include <cstring>

#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "runtime/values/KVR_VariantManagers.h"
#include "runtime/values/KVR_VariantTypeManager.h"

namespace {

// A slot that holds an in-place value, laid out as getStoredData exposes it.
template <class T>
struct InPlaceSlot {
  explicit InPlaceSlot(const T& value) { std::memcpy(bytes, &value, sizeof(T)); }
  alignas(8) unsigned char bytes[8] = {};
};

// A slot that points at a value.
struct PointerSlot {
  explicit PointerSlot(const void* value) { std::memcpy(bytes, &value, sizeof(value)); }
  alignas(8) unsigned char bytes[8] = {};
};

// The stored value when the variant holds the target type, else the
// conversion's value when it succeeded, else the empty value.
template <class T>
T valueAs(const KVR_Variant& variant, KVR_Variant::VariantType target, bool* ok, T empty) {
  constexpr bool kInPlace = std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int>;
  auto read = [](const KVR_Variant& holder) -> T {
    if constexpr (kInPlace) {
      return KVR_InPlaceValue<T>(holder.getStoredData());
    } else {
      return *KVR_PointedValue<T>(holder.getStoredData());
    }
  };
  if (variant.isValid() && variant.getInternalType() == target) {
    KVR_SetVariantOk(ok, true);
    return read(variant);
  }
  bool converted = false;
  KVR_Variant result = variant.toVariant(target, &converted);
  if (converted && result.isValid() && result.getInternalType() == target) {
    KVR_SetVariantOk(ok, true);
    return read(result);
  }
  KVR_SetVariantOk(ok, false);
  return empty;
}

}  // namespace

KVR_Variant::KVR_Variant() : KVR_Object("KVR_Variant") {
  KVR_VariantRegistry::acquire();
}

KVR_Variant::KVR_Variant(bool value) : KVR_Object("KVR_Variant") {
  storeFrom(BoolType, InPlaceSlot<bool>(value).bytes);
}

KVR_Variant::KVR_Variant(int value) : KVR_Object("KVR_Variant") {
  storeFrom(IntType, InPlaceSlot<int>(value).bytes);
}

KVR_Variant::KVR_Variant(unsigned int value) : KVR_Object("KVR_Variant") {
  storeFrom(UInt32Type, InPlaceSlot<unsigned int>(value).bytes);
}

KVR_Variant::KVR_Variant(unsigned char value) : KVR_Object("KVR_Variant") {
  storeFrom(UCharType, InPlaceSlot<unsigned char>(value).bytes);
}

KVR_Variant::KVR_Variant(unsigned short value) : KVR_Object("KVR_Variant") {
  storeFrom(UShortType, InPlaceSlot<unsigned short>(value).bytes);
}

KVR_Variant::KVR_Variant(unsigned long long value) : KVR_Object("KVR_Variant") {
  storeFrom(UInt64Type, InPlaceSlot<unsigned long long>(value).bytes);
}

KVR_Variant::KVR_Variant(double value) : KVR_Object("KVR_Variant") {
  storeFrom(DoubleType, PointerSlot(&value).bytes);
}

KVR_Variant::KVR_Variant(const std::string& value) : KVR_Object("KVR_Variant") {
  storeFrom(StringType, PointerSlot(&value).bytes);
}

KVR_Variant::KVR_Variant(const char* value) : KVR_Object("KVR_Variant") {
  std::string text = value ? value : "";
  storeFrom(StringType, PointerSlot(&text).bytes);
}

KVR_Variant::KVR_Variant(const std::vector<uint8_t>& value) : KVR_Object("KVR_Variant") {
  storeFrom(ByteArrayType, PointerSlot(&value).bytes);
}

KVR_Variant::KVR_Variant(const KVR_WString& value) : KVR_Object("KVR_Variant") {
  storeFrom(WStringType, PointerSlot(&value).bytes);
}

KVR_Variant::KVR_Variant(const KVR_DayMonth& value) : KVR_Object("KVR_Variant") {
  storeFrom(DayMonthType, PointerSlot(&value).bytes);
}

KVR_Variant::KVR_Variant(const KVR_DoWoM& value) : KVR_Object("KVR_Variant") {
  storeFrom(DoWoMType, PointerSlot(&value).bytes);
}

KVR_Variant::KVR_Variant(const KVR_NamedVariant& value) : KVR_Object("KVR_Variant") {
  storeFrom(NamedVariantType, PointerSlot(&value).bytes);
}

KVR_Variant::KVR_Variant(const KVR_HostAddress& value) : KVR_Object("KVR_Variant") {
  storeFrom(HostAddressType, PointerSlot(&value).bytes);
}

KVR_Variant::KVR_Variant(const KVR_Variant& other) : KVR_Object("KVR_Variant"), KVR_ApiObject(other) {
  KVR_VariantRegistry::acquire();
  m_type = other.m_type;
  if (!other.m_valid) return;
  KVR_VariantTypeManager* manager = KVR_VariantRegistry::find(m_type);
  m_valid = manager && manager->copy(other.m_data, m_data);
}

KVR_Variant::KVR_Variant(VariantType type, const void* storedData) : KVR_Object("KVR_Variant") {
  KVR_VariantRegistry::acquire();
  KVR_VariantTypeManager* manager = KVR_VariantRegistry::find(type);
  if (!manager || !storedData) return;
  m_type = type;
  m_valid = manager->copy(storedData, m_data);
}

KVR_Variant::~KVR_Variant() {
  clear();
  KVR_VariantRegistry::release();
}

void KVR_Variant::storeFrom(VariantType type, const void* sourceSlot) {
  KVR_VariantRegistry::acquire();
  KVR_VariantTypeManager* manager = KVR_VariantRegistry::registerType(type);
  if (!manager) return;
  m_type = type;
  m_valid = manager->copy(sourceSlot, m_data);
}

void KVR_Variant::clear() {
  if (KVR_VariantTypeManager* manager = KVR_VariantRegistry::find(m_type)) manager->destroy(m_data);
  std::memset(m_data, 0, sizeof(m_data));
  m_valid = false;
}

KVR_Variant& KVR_Variant::operator=(const KVR_Variant& other) {
  if (this == &other) return *this;
  // Copy first: the other value may live inside the one being replaced.
  alignas(8) unsigned char copied[8] = {};
  bool valid = false;
  if (other.m_valid) {
    KVR_VariantTypeManager* manager = KVR_VariantRegistry::find(other.m_type);
    valid = manager && manager->copy(other.m_data, copied);
  }
  VariantType type = other.m_type;
  clear();
  m_type = type;
  m_valid = valid;
  std::memcpy(m_data, copied, sizeof(m_data));
  return *this;
}

KVR_Variant& KVR_Variant::operator=(const KVR_NamedVariant& other) {
  return *this = KVR_Variant(other);
}

bool KVR_Variant::isValid() const {
  return m_valid;
}

bool KVR_Variant::operator==(const KVR_Variant& other) const {
  if (!m_valid || !other.m_valid) return m_valid == other.m_valid;
  if (m_type != other.m_type) return false;
  KVR_VariantTypeManager* manager = KVR_VariantRegistry::find(m_type);
  return manager && manager->equals(m_data, other.m_data);
}

bool KVR_Variant::operator!=(const KVR_Variant& other) const {
  if (!m_valid || !other.m_valid) return m_valid != other.m_valid;
  if (m_type != other.m_type) return true;
  KVR_VariantTypeManager* manager = KVR_VariantRegistry::find(m_type);
  return !manager || manager->notEquals(m_data, other.m_data);
}

KVR_Variant KVR_Variant::toVariant(VariantType target, bool* ok) const {
  // A variant holding nothing has nothing to convert, whatever its type.
  KVR_VariantTypeManager* manager = m_valid ? KVR_VariantRegistry::find(m_type) : nullptr;
  if (!manager) {
    KVR_SetVariantOk(ok, false);
    return KVR_Variant();
  }
  return manager->convert(target, *this, ok);
}

bool KVR_Variant::toBool(bool* ok) const {
  return valueAs<bool>(*this, BoolType, ok, false);
}
int KVR_Variant::toInt(bool* ok) const {
  return valueAs<int>(*this, IntType, ok, 0);
}
unsigned int KVR_Variant::toUint32(bool* ok) const {
  return valueAs<unsigned int>(*this, UInt32Type, ok, 0U);
}
double KVR_Variant::toDouble(bool* ok) const {
  return valueAs<double>(*this, DoubleType, ok, 0.0);
}
std::string KVR_Variant::toString(bool* ok) const {
  return valueAs<std::string>(*this, StringType, ok, {});
}
KVR_WString KVR_Variant::toWString(bool* ok) const {
  return valueAs<KVR_WString>(*this, WStringType, ok, {});
}

std::vector<uint8_t> KVR_Variant::toByteArray(bool* ok) const {
  return valueAs<std::vector<uint8_t>>(*this, ByteArrayType, ok, {});
}

KVR_DayMonth KVR_Variant::to_KVR_DayMonth(bool* ok) const {
  return valueAs<KVR_DayMonth>(*this, DayMonthType, ok, KVR_DayMonth{});
}

KVR_DoWoM KVR_Variant::to_KVR_DoFoM(bool* ok) const {
  return valueAs<KVR_DoWoM>(*this, DoWoMType, ok, KVR_DoWoM{});
}

KVR_NamedVariant KVR_Variant::to_KVR_StringVariant(bool* ok) const {
  return valueAs<KVR_NamedVariant>(*this, NamedVariantType, ok, KVR_NamedVariant());
}
