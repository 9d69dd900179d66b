#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_DayMonth.h>
#include <kavrone/runtime/values/KVR_DoWoM.h>
#include <kavrone/runtime/values/KVR_WString.h>

#include <cstdint>
#include <string>
#include <vector>

class KVR_HostAddress;
class KVR_NamedVariant;

// A typed value that converts on request and says whether the conversion
// succeeded. Each type is served by a type manager from a process-wide
// registry that lives while at least one variant lives.
//
// One variant is not synchronised: threads that share one lock around it.
// Conversions record no last error; a failed one gives the target type's
// empty value and sets *ok (when given) to false.
class KVR_API KVR_Variant : public KVR_ApiObject {
 public:
  enum VariantType : int32_t {
    NoType = -1,
    BoolType = 0,
    IntType = 1,
    DoubleType = 2,
    UInt32Type = 3,
    UCharType = 4,
    UShortType = 5,
    UInt64Type = 6,
    StringType = 7,
    DayMonthType = 8,
    DoWoMType = 9,
    NamedVariantType = 10,
    ByteArrayType = 11,
    WStringType = 12,
    HostAddressType = 13,
  };

  KVR_Variant();
  KVR_Variant(bool value);                         // NOLINT: implicit by design
  KVR_Variant(int value);                          // NOLINT
  KVR_Variant(unsigned int value);                 // NOLINT
  KVR_Variant(unsigned char value);                // NOLINT
  KVR_Variant(unsigned short value);               // NOLINT
  KVR_Variant(unsigned long long value);           // NOLINT
  KVR_Variant(double value);                       // NOLINT
  KVR_Variant(const std::string& value);           // NOLINT
  KVR_Variant(const char* value);                  // NOLINT: stored as a byte string
  KVR_Variant(const std::vector<uint8_t>& value);  // NOLINT
  KVR_Variant(const KVR_WString& value);           // NOLINT
  KVR_Variant(const KVR_DayMonth& value);          // NOLINT
  KVR_Variant(const KVR_DoWoM& value);             // NOLINT
  KVR_Variant(const KVR_NamedVariant& value);      // NOLINT: a type-10 value
  KVR_Variant(const KVR_HostAddress& value);       // NOLINT
  KVR_Variant(const KVR_Variant& other);
  // A variant of that type from a slot laid out as getStoredData exposes it;
  // invalid when no manager serves the type.
  KVR_Variant(VariantType type, const void* storedData);
  ~KVR_Variant() override;

  KVR_Variant& operator=(const KVR_Variant& other);
  // Takes the named variant as a type-10 value, as the constructor does.
  KVR_Variant& operator=(const KVR_NamedVariant& other);

  virtual bool isValid() const;
  VariantType getInternalType() const { return m_type; }
  // The 8-byte slot: the value itself for bool and the integer types (zero
  // above its width), a pointer to the owned value for the others.
  const void* getStoredData() const { return m_data; }

  // Equal when both are invalid, or both valid of one type with equal values.
  bool operator==(const KVR_Variant& other) const;
  bool operator!=(const KVR_Variant& other) const;

  bool toBool(bool* ok = nullptr) const;
  int toInt(bool* ok = nullptr) const;
  unsigned int toUint32(bool* ok = nullptr) const;
  double toDouble(bool* ok = nullptr) const;
  std::string toString(bool* ok = nullptr) const;
  KVR_WString toWString(bool* ok = nullptr) const;
  std::vector<uint8_t> toByteArray(bool* ok = nullptr) const;
  KVR_DayMonth to_KVR_DayMonth(bool* ok = nullptr) const;
  KVR_DoWoM to_KVR_DoFoM(bool* ok = nullptr) const;
  KVR_HostAddress to_KVR_HostAddress(bool* ok = nullptr) const;
  KVR_NamedVariant to_KVR_StringVariant(bool* ok = nullptr) const;
  // The value converted to the target type; invalid when it does not convert.
  KVR_Variant toVariant(VariantType target, bool* ok = nullptr) const;

 private:
  void storeFrom(VariantType type, const void* sourceSlot);
  void clear();

  VariantType m_type = NoType;
  alignas(8) unsigned char m_data[8] = {};
  bool m_valid = false;
};
