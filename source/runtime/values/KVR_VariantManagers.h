#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "runtime/values/KVR_VariantTypeManager.h"

// Reading the values a variant's slot holds.
template <class T>
T KVR_InPlaceValue(const void* slot) {
  if constexpr (std::is_same_v<T, bool>) {
    return *static_cast<const uint8_t*>(slot) != 0;
  } else {
    T value;
    std::memcpy(&value, slot, sizeof(T));
    return value;
  }
}

template <class T>
const T* KVR_PointedValue(const void* slot) {
  const T* pointer;
  std::memcpy(&pointer, slot, sizeof(pointer));
  return pointer;
}

// The text forms of the variant types.
std::string KVR_VariantTextOf(bool value);
std::string KVR_VariantTextOf(int value);
std::string KVR_VariantTextOf(unsigned int value);
std::string KVR_VariantTextOf(unsigned char value);
std::string KVR_VariantTextOf(unsigned short value);
std::string KVR_VariantTextOf(unsigned long long value);
std::string KVR_VariantTextOf(double value);
std::string KVR_VariantTextOf(const std::string& value);
std::string KVR_VariantTextOf(const KVR_DayMonth& value);
std::string KVR_VariantTextOf(const KVR_DoWoM& value);
std::string KVR_VariantTextOf(const std::vector<uint8_t>& value);
std::string KVR_VariantTextOf(const KVR_WString& value);
std::string KVR_VariantTextOf(const KVR_HostAddress& value);

// Manager of a type stored in the slot itself: bool and the integer types.
template <class T>
class KVR_VariantBasicTypeManager : public KVR_VariantTypeManager {
 public:
  explicit KVR_VariantBasicTypeManager(KVR_Variant::VariantType type)
      : KVR_Object("KVR_VariantBasicTypeManager"), KVR_VariantTypeManager(type) {
    registerConverter(KVR_Variant::IntType, &toInt);
    registerConverter(KVR_Variant::UInt32Type, &toUint32);
    registerConverter(KVR_Variant::StringType, &toText);
    registerConverter(KVR_Variant::WStringType, &toWideText);
  }

  bool copy(const void* source, void* destination) const override {
    std::memset(destination, 0, 8);
    T value = KVR_InPlaceValue<T>(source);
    std::memcpy(destination, &value, sizeof(T));
    return true;
  }
  void destroy(void* slot) const override { std::memset(slot, 0, 8); }
  bool equals(const void* first, const void* second) const override {
    return KVR_InPlaceValue<T>(first) == KVR_InPlaceValue<T>(second);
  }

 private:
  // The whole value as an unsigned number; an int is taken as its 32-bit
  // pattern.
  static uint64_t unsignedValueOf(const KVR_Variant& source) {
    T value = KVR_InPlaceValue<T>(source.getStoredData());
    if constexpr (std::is_signed_v<T>) {
      return static_cast<uint32_t>(value);
    } else {
      return static_cast<uint64_t>(value);
    }
  }

  static KVR_Variant toInt(const KVR_Variant& source, bool* ok) {
    uint64_t value = unsignedValueOf(source);
    bool inRange = value <= static_cast<uint64_t>(std::numeric_limits<int>::max());
    KVR_SetVariantOk(ok, inRange);
    return KVR_Variant(inRange ? static_cast<int>(value) : 0);
  }

  static KVR_Variant toUint32(const KVR_Variant& source, bool* ok) {
    uint64_t value = unsignedValueOf(source);
    bool inRange = value <= std::numeric_limits<unsigned int>::max();
    KVR_SetVariantOk(ok, inRange);
    return KVR_Variant(inRange ? static_cast<unsigned int>(value) : 0U);
  }

  static KVR_Variant toText(const KVR_Variant& source, bool* ok) {
    KVR_SetVariantOk(ok, true);
    return KVR_Variant(KVR_VariantTextOf(KVR_InPlaceValue<T>(source.getStoredData())));
  }

  static KVR_Variant toWideText(const KVR_Variant& source, bool* ok) {
    KVR_SetVariantOk(ok, true);
    return KVR_Variant(KVR_WString(KVR_VariantTextOf(KVR_InPlaceValue<T>(source.getStoredData()))));
  }
};

// Manager of a type the variant keeps as an owned heap copy.
template <class T>
class KVR_VariantPointedTypeManager : public KVR_VariantTypeManager {
 public:
  explicit KVR_VariantPointedTypeManager(KVR_Variant::VariantType type)
      : KVR_Object("KVR_VariantPointedTypeManager"), KVR_VariantTypeManager(type) {
    // A named variant has no text of its own: it converts as its value does.
    if constexpr (!std::is_same_v<T, KVR_NamedVariant>) {
      registerConverter(KVR_Variant::StringType, &toText);
      registerConverter(KVR_Variant::WStringType, &toWideText);
    }
  }

  bool copy(const void* source, void* destination) const override {
    std::memset(destination, 0, 8);
    const T* value = KVR_PointedValue<T>(source);
    if (!value) return false;
    T* copied = nullptr;
    try {
      copied = new T(*value);
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::memcpy(destination, &copied, sizeof(copied));
    return true;
  }
  void destroy(void* slot) const override {
    delete KVR_PointedValue<T>(slot);
    std::memset(slot, 0, 8);
  }
  bool equals(const void* first, const void* second) const override {
    const T* a = KVR_PointedValue<T>(first);
    const T* b = KVR_PointedValue<T>(second);
    return a && b && *a == *b;
  }

 private:
  static KVR_Variant toText(const KVR_Variant& source, bool* ok) {
    KVR_SetVariantOk(ok, true);
    return KVR_Variant(KVR_VariantTextOf(*KVR_PointedValue<T>(source.getStoredData())));
  }

  static KVR_Variant toWideText(const KVR_Variant& source, bool* ok) {
    KVR_SetVariantOk(ok, true);
    return KVR_Variant(KVR_WString(KVR_VariantTextOf(*KVR_PointedValue<T>(source.getStoredData()))));
  }
};
