#include "runtime/values/KVR_Utf.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

std::u32string KVR_Utf::utf8ToUtf32(const std::string& bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    int length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    int taken = 1;
    while (taken < length && i + static_cast<size_t>(taken) < n &&
           (static_cast<unsigned char>(bytes[i + static_cast<size_t>(taken)]) & 0xC0) == 0x80) {
      value = (value << 6) | (static_cast<unsigned char>(bytes[i + static_cast<size_t>(taken)]) & 0x3F);
      ++taken;
    }
    // A truncated sequence is replaced once and decoding resumes at the byte
    // that broke it.
    if (taken < length || value < minimum || value > 0x10FFFF || isSurrogate(value)) {
      out.push_back(kReplacement);
    } else {
      out.push_back(value);
    }
    i += static_cast<size_t>(taken);
  }
  return out;
}

std::string KVR_Utf::utf32ToUtf8(const std::u32string& characters) {
  std::string out;
  out.reserve(characters.size());
  for (char32_t c : characters) {
    if (c > 0x10FFFF || isSurrogate(c)) c = kReplacement;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u32string KVR_Utf::utf16ToUtf32(const std::u16string& units) {
  std::u32string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(isSurrogate(unit) ? kReplacement : unit);
    }
  }
  return out;
}

std::u16string KVR_Utf::utf32ToUtf16(const std::u32string& characters) {
  std::u16string out;
  out.reserve(characters.size());
  for (char32_t c : characters) {
    if (c > 0x10FFFF || isSurrogate(c)) c = kReplacement;
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}
