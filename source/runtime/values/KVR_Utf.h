#pragma once

#include <string>

// Conversions between UTF-8, UTF-16 and UTF-32. Invalid input never fails:
// each malformed sequence or lone surrogate becomes U+FFFD.
namespace KVR_Utf {

std::u32string utf8ToUtf32(const std::string& bytes);
std::string utf32ToUtf8(const std::u32string& characters);
std::u32string utf16ToUtf32(const std::u16string& units);
std::u16string utf32ToUtf16(const std::u32string& characters);

}  // namespace KVR_Utf
