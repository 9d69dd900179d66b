#include "kavrone/runtime/values/KVR_StringTools.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <sstream>

namespace {

const std::string kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const std::string kBase64UrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char kPad = '=';

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The digit's value, or -1 when it is not a hexadecimal digit.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string base64Of(const uint8_t* bytes, size_t length, const std::string& alphabet) {
  std::string out;
  if (!bytes || length == 0) return out;
  out.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    size_t count = length - i < 3 ? length - i : 3;
    uint8_t group[3] = {bytes[i], count > 1 ? bytes[i + 1] : uint8_t(0), count > 2 ? bytes[i + 2] : uint8_t(0)};
    char chars[4] = {alphabet[group[0] >> 2], alphabet[((group[0] & 0x03) << 4) | (group[1] >> 4)],
                     alphabet[((group[1] & 0x0F) << 2) | (group[2] >> 6)], alphabet[group[2] & 0x3F]};
    for (size_t k = 0; k < 4; ++k) out.push_back(k <= count ? chars[k] : kPad);
  }
  return out;
}

std::vector<uint8_t> base64To(const std::string& text, const std::string& alphabet) {
  // Indexes of the characters before the first one that ends the input.
  std::vector<uint8_t> indexes;
  for (unsigned char c : text) {
    if (c == kPad) break;
    if (!isAsciiAlnum(c) && c != static_cast<unsigned char>(alphabet[62]) &&
        c != static_cast<unsigned char>(alphabet[63]))
      break;
    indexes.push_back(static_cast<uint8_t>(alphabet.find(static_cast<char>(c))));
  }
  std::vector<uint8_t> out;
  out.reserve(indexes.size() / 4 * 3 + 2);
  for (size_t i = 0; i < indexes.size(); i += 4) {
    size_t count = indexes.size() - i < 4 ? indexes.size() - i : 4;
    uint8_t d[4] = {indexes[i], count > 1 ? indexes[i + 1] : uint8_t(0), count > 2 ? indexes[i + 2] : uint8_t(0),
                    count > 3 ? indexes[i + 3] : uint8_t(0)};
    uint8_t decoded[3] = {static_cast<uint8_t>((d[0] << 2) | (d[1] >> 4)),
                          static_cast<uint8_t>((d[1] << 4) | (d[2] >> 2)), static_cast<uint8_t>((d[2] << 6) | d[3])};
    for (size_t k = 0; k + 1 < count; ++k) out.push_back(decoded[k]);
  }
  return out;
}

}  // namespace

std::string UriEncode(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (isAsciiAlnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0F]);
    }
  }
  return out;
}

std::string UriDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (text.size() - i >= 3) {
    int high = hexValue(static_cast<unsigned char>(text[i + 1]));
    int low = hexValue(static_cast<unsigned char>(text[i + 2]));
    if (text[i] == '%' && high >= 0 && low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 3;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  out.append(text, i, std::string::npos);
  return out;
}

std::string KVR_AsciiStringOf(const std::vector<uint8_t>& bytes, bool keepControls, bool stopAtNul) {
  std::string out;
  for (uint8_t byte : bytes) {
    if (stopAtNul && byte == 0) break;
    if (byte >= 0x20 && byte <= 0x7E) {
      out.push_back(static_cast<char>(byte));
    } else if (keepControls && (byte < 0x20 || byte == 0x7F)) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.push_back('#');
      out += std::to_string(byte);
    }
  }
  return out;
}

std::string KVR_AsciiStringOf(const uint8_t* bytes, size_t length, bool keepControls) {
  if (!bytes) return std::string();
  return KVR_AsciiStringOf(std::vector<uint8_t>(bytes, bytes + length), keepControls, true);
}

std::vector<uint8_t> KVR_StringToByteArray(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string KVR_String_Base64Of(const uint8_t* bytes, size_t length) {
  return base64Of(bytes, length, kBase64Alphabet);
}

std::string KVR_String_Base64UrlOf(const uint8_t* bytes, size_t length) {
  return base64Of(bytes, length, kBase64UrlAlphabet);
}

std::vector<uint8_t> KVR_String_Base64_To(const std::string& text) {
  return base64To(text, kBase64Alphabet);
}

std::vector<uint8_t> KVR_String_Base64Url_To(const std::string& text) {
  return base64To(text, kBase64UrlAlphabet);
}

std::string KVR_String_HexOf(const uint8_t* bytes, size_t length, const std::string& separator) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  if (!bytes) return out;
  out.reserve(length * (2 + separator.size()));
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
    out += separator;
  }
  return out;
}

std::string KVR_String_HexOf(const std::vector<uint8_t>& bytes, const std::string& separator) {
  return KVR_String_HexOf(bytes.data(), bytes.size(), separator);
}

std::vector<uint8_t> KVR_String_HexTo(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; text.size() - i >= 2; i += 2) {
    int high = hexValue(static_cast<unsigned char>(text[i]));
    int low = hexValue(static_cast<unsigned char>(text[i + 1]));
    if (high < 0 || low < 0) break;
    out.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return out;
}

std::string KVR_String_format(const char* format, ...) {
  if (!format) return std::string();
  size_t size = 100;
  for (;;) {
    std::unique_ptr<char[]> buffer(new char[size]);
    va_list arguments;
    va_start(arguments, format);
    int written = vsnprintf(buffer.get(), size, format, arguments);
    va_end(arguments);
    // This formatter reports truncation by the full length; a negative result
    // is an encoding error that a larger buffer would not cure.
    if (written < 0) return std::string();
    if (static_cast<size_t>(written) < size) return std::string(buffer.get());
    size = static_cast<size_t>(written) + 1;
  }
}

int KVR_String_Extract(std::string text, const char* format, ...) {
  if (!format) return -1;
  va_list arguments;
  va_start(arguments, format);
  int assigned = vsscanf(text.c_str(), format, arguments);
  va_end(arguments);
  return assigned;
}

std::vector<std::string> KVR_String_Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::istringstream stream(text);
  for (std::string piece; std::getline(stream, piece, separator);) pieces.push_back(piece);
  return pieces;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  if (suffix.size() > text.size()) return false;
  return text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
