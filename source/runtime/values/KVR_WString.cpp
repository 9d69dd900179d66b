/*
 * Holds text as UTF-16 units on a std::u16string base and converts it to and from byte strings,
 * UTF-8 and wide strings. There are two routes to bytes: toString works unit by unit, while
 * toLatin1String and toUtf8String first decode the units to whole characters through KVR_Utf. Wide
 * text is taken as one UTF-32 code point per wchar_t in both directions. Whatever does not fit the
 * one-byte forms becomes '?', so those exports can lose text.
 */
#include "kavrone/runtime/values/KVR_WString.h"

#include <cstdarg>
#include <cwchar>
#include <stdexcept>
#include <vector>

#include "runtime/values/KVR_Utf.h"

KVR_WString::KVR_WString() : KVR_Object("KVR_WString") {}

KVR_WString::KVR_WString(const std::u16string& other, uint32_t start, uint32_t count) : KVR_Object("KVR_WString") {
  if (start > other.size()) throw std::out_of_range("invalid string position");
  assign(other, start, count);
}

KVR_WString::KVR_WString(const std::string& bytes) : KVR_Object("KVR_WString") {
  fromString(bytes);
}

KVR_WString::KVR_WString(const char* bytes) : KVR_Object("KVR_WString") {
  if (bytes) fromString(bytes);
}

KVR_WString::KVR_WString(uint32_t count, char16_t character)
    : KVR_Object("KVR_WString"), std::u16string(count, character) {}

KVR_WString::KVR_WString(const char16_t* units) : KVR_Object("KVR_WString") {
  if (units) assign(units);
}

// The text must not be null, because wcslen reads it before any check could run; the byte and
// UTF-16 pointer constructors accept null and stay empty.
KVR_WString::KVR_WString(const wchar_t* text) : KVR_WString(text, std::wcslen(text)) {}

KVR_WString::KVR_WString(const wchar_t* text, size_t length) : KVR_Object("KVR_WString") {
  std::u16string::operator=(KVR_Utf::utf32ToUtf16(std::u32string(text, text + length)));
}

KVR_WString::KVR_WString(const std::u16string& units) : KVR_Object("KVR_WString"), std::u16string(units) {}

KVR_WString::KVR_WString(const std::wstring& text) : KVR_WString(text.data(), text.size()) {}

KVR_WString::KVR_WString(const KVR_WString& other) : KVR_Object(other), std::u16string(other) {}

KVR_WString& KVR_WString::operator=(const KVR_WString& other) {
  KVR_Object::operator=(other);
  std::u16string::operator=(other);
  return *this;
}

KVR_WString& KVR_WString::operator=(const std::u16string& units) {
  std::u16string::operator=(units);
  return *this;
}

KVR_WString::~KVR_WString() = default;

void KVR_WString::fromString(const std::string& bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  // Going through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (unsigned char byte : bytes) units.push_back(static_cast<char16_t>(byte));
  std::u16string::operator=(units);
}

std::string KVR_WString::toString() const {
  std::string bytes;
  bytes.reserve(size());
  // Each unit is judged alone, so a character stored as a surrogate pair gives two '?'.
  for (char16_t unit : *this) bytes.push_back(unit < 256 ? static_cast<char>(unit) : '?');
  return bytes;
}

bool KVR_WString::fromLatin1String(const std::string& bytes) {
  fromString(bytes);
  return true;
}

bool KVR_WString::fromUtf8String(const std::string& bytes) {
  std::u16string::operator=(KVR_Utf::utf32ToUtf16(KVR_Utf::utf8ToUtf32(bytes)));
  return true;
}

std::string KVR_WString::toLatin1String() const {
  std::string bytes;
  // Decoding first makes a surrogate pair one character, hence a single '?' where toString gives
  // two.
  for (char32_t character : KVR_Utf::utf16ToUtf32(*this)) {
    bytes.push_back(character < 256 ? static_cast<char>(character) : '?');
  }
  return bytes;
}

std::string KVR_WString::toUtf8String() const {
  return KVR_Utf::utf32ToUtf8(KVR_Utf::utf16ToUtf32(*this));
}

std::wstring KVR_WString::toWString() const {
  std::u32string characters = KVR_Utf::utf16ToUtf32(*this);
  return std::wstring(characters.begin(), characters.end());
}

KVR_WString KVR_WString::format(const wchar_t* format, ...) {
  std::vector<wchar_t> buffer(100);
  for (;;) {
    va_list arguments;
    // The list is started anew on every pass, since vswprintf uses it up and a retry needs all
    // arguments again.
    va_start(arguments, format);
    int count = std::vswprintf(buffer.data(), buffer.size(), format, arguments);
    va_end(arguments);
    // The result is read up to its first null character. Sizes run 100, 200, 400 and so on;
    // 104,857,600 is the last one tried, being the first past the bound, and a format that still
    // fails gives an empty string.
    if (count >= 0 && static_cast<size_t>(count) < buffer.size()) return KVR_WString(buffer.data());
    // vswprintf reports only failure, not the size it needs: grow and retry,
    // up to a bound past which the format cannot be honoured.
    if (buffer.size() >= (1U << 26)) return KVR_WString();
    try {
      buffer.assign(buffer.size() * 2, L'\0');
    } catch (const std::bad_alloc&) {
      return KVR_WString();
    }
  }
}

void KVR_WString::fromNumber(const unsigned int& value, KVR_WString& target) {
  target = WStringOf(value);
}

void KVR_WString::fromNumber(const int& value, KVR_WString& target) {
  target = WStringOf(value);
}
