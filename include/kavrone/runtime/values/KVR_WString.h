#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>

#include <cstdint>
#include <sstream>
#include <string>

// The library's wide string, in UTF-16 code units. Every text that may hold
// characters outside ASCII and crosses the public interface is one.
class KVR_API KVR_WString : public KVR_Object, public std::u16string {
 public:
  KVR_WString();
  // Units of other from start, at most count; throws std::out_of_range
  // ("invalid string position") when start is past the end.
  KVR_WString(const std::u16string& other, uint32_t start, uint32_t count);
  // One character per byte (as fromString).
  KVR_WString(const std::string& bytes);  // NOLINT: implicit by design
  KVR_WString(const char* bytes);         // NOLINT
  KVR_WString(uint32_t count, char16_t character);
  // Units up to the first 0; null gives an empty string.
  KVR_WString(const char16_t* units);  // NOLINT
  // Wide characters (UTF-32 here) up to the first 0, as UTF-16 units.
  KVR_WString(const wchar_t* text);  // NOLINT
  KVR_WString(const wchar_t* text, size_t length);
  KVR_WString(const std::u16string& units);  // NOLINT
  KVR_WString(const std::wstring& text);     // NOLINT
  KVR_WString(const KVR_WString& other);
  KVR_WString& operator=(const KVR_WString& other);
  KVR_WString& operator=(const std::u16string& units);
  ~KVR_WString() override;

  // One character per byte, the character having the byte's value.
  void fromString(const std::string& bytes);
  // One byte per character; a character above 255 becomes "?".
  std::string toString() const;
  bool fromLatin1String(const std::string& bytes);
  // Invalid or truncated sequences decode to U+FFFD.
  bool fromUtf8String(const std::string& bytes);
  // A character above U+00FF becomes "?".
  std::string toLatin1String() const;
  // Surrogate pairs become one four-byte sequence; a lone surrogate U+FFFD.
  std::string toUtf8String() const;
  // The text as wide (UTF-32) characters.
  std::wstring toWString() const;

  // printf-style formatting with the wide conversions (%ls takes wchar_t*).
  static KVR_WString format(const wchar_t* format, ...);

  template <class T>
  static KVR_WString WStringOf(const T& value) {
    std::wostringstream stream;
    stream << value;
    return KVR_WString(stream.str());
  }

  static void fromNumber(const unsigned int& value, KVR_WString& target);
  static void fromNumber(const int& value, KVR_WString& target);
};
