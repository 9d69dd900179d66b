#pragma once

#include <kavrone/runtime/KVR_Export.h>

// One slot value of a DMX buffer as an element proxy. A bound proxy (made by
// KVR_DmxSecuredBuffer::operator[] or from a value pointer) reads and writes
// the value it stands for; a standalone proxy holds its value itself.
class KVR_API KVR_SecuredUint8_t {
 public:
  KVR_SecuredUint8_t() = default;
  KVR_SecuredUint8_t(unsigned char value) : m_value(value) {}  // NOLINT: implicit by design
  KVR_SecuredUint8_t(unsigned char* target) : m_target(target), m_value(target ? *target : 0) {}  // NOLINT
  KVR_SecuredUint8_t(const KVR_SecuredUint8_t& other)
      : m_target(other.m_target), m_value(other.m_target ? *other.m_target : other.m_value) {}
  ~KVR_SecuredUint8_t() = default;

  // Writes through to the target when bound; the proxy keeps the value too.
  unsigned char& operator=(const unsigned char& value) {
    if (m_target) *m_target = value;
    m_value = value;
    return m_value;
  }
  const KVR_SecuredUint8_t& operator=(const KVR_SecuredUint8_t& other) {
    *this = other.current();
    return *this;
  }

  operator unsigned char() const { return current(); }  // NOLINT
  operator unsigned int() const { return current(); }   // NOLINT

  bool operator==(const unsigned char& value) const { return current() == value; }
  bool operator!=(const unsigned char& value) const { return current() != value; }
  bool operator==(const KVR_SecuredUint8_t& other) const { return current() == other.current(); }
  bool operator!=(const KVR_SecuredUint8_t& other) const { return current() != other.current(); }
  // A negative number never equals a slot value.
  bool operator==(int value) const { return value >= 0 && static_cast<unsigned int>(value) == current(); }
  bool operator!=(int value) const { return !(*this == value); }
  bool operator==(unsigned int value) const { return value == current(); }
  bool operator!=(unsigned int value) const { return value != current(); }

 private:
  unsigned char current() const { return m_target ? *m_target : m_value; }

  unsigned char* m_target = nullptr;
  unsigned char m_value = 0;
};
