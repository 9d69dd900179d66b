#include "net/KVR_HttpRequestResult.h"

#include "runtime/KVR_Fail.h"

namespace {

// A decimal unsigned 32-bit number and nothing else.
bool parseUint32(const std::u16string& text, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t result = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    result = result * 10 + static_cast<uint64_t>(c - u'0');
  }
  if (result > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(result);
  return true;
}

}  // namespace

KVR_HttpRequestResult::KVR_HttpRequestResult() : KVR_Object("KVR_HttpRequestResult") {}

KVR_HttpRequestResult::~KVR_HttpRequestResult() = default;

bool KVR_HttpRequestResult::parseHeaders(const KVR_WString& rawHeaders) {
  const std::u16string& raw = rawHeaders;
  const std::u16string lineEnd = u"\r\n";
  size_t end = raw.find(lineEnd);
  std::u16string status = raw.substr(0, end);
  size_t firstSpace = status.find(u' ');
  if (firstSpace == std::u16string::npos || status.substr(0, firstSpace) != u"HTTP/1.1") {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  // The reason phrase may be empty and its space left out: "HTTP/1.1 204".
  size_t secondSpace = status.find(u' ', firstSpace + 1);
  size_t codeEnd = secondSpace == std::u16string::npos ? status.size() : secondSpace;
  uint32_t code = 0;
  if (!parseUint32(status.substr(firstSpace + 1, codeEnd - firstSpace - 1), code)) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  m_statusCode = code;
  m_statusText = secondSpace == std::u16string::npos ? KVR_WString() : KVR_WString(status.substr(secondSpace + 1));
  size_t start = end == std::u16string::npos ? raw.size() : end + lineEnd.size();
  while (start < raw.size()) {
    end = raw.find(lineEnd, start);
    std::u16string line = raw.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    start = end == std::u16string::npos ? raw.size() : end + lineEnd.size();
    if (line.empty()) continue;
    // "name:value": blanks around the value are optional and not part of it.
    size_t separator = line.find(u':');
    if (separator == std::u16string::npos || separator == 0) return false;
    size_t first = line.find_first_not_of(u" \t", separator + 1);
    size_t last = line.find_last_not_of(u" \t");
    std::u16string value = first == std::u16string::npos ? std::u16string() : line.substr(first, last + 1 - first);
    setHeader(KVR_WString(line.substr(0, separator)), KVR_WString(value));
  }
  return true;
}

void KVR_HttpRequestResult::setRawContent(const std::string& bytes) {
  m_rawContent = bytes;
  content() = KVR_WString(bytes);
}
