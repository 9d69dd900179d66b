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
  size_t secondSpace = status.find(u' ', firstSpace + 1);
  uint32_t code = 0;
  if (secondSpace == std::u16string::npos ||
      !parseUint32(status.substr(firstSpace + 1, secondSpace - firstSpace - 1), code)) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  m_statusCode = code;
  m_statusText = KVR_WString(status.substr(secondSpace + 1));
  size_t start = end == std::u16string::npos ? raw.size() : end + lineEnd.size();
  while (start < raw.size()) {
    end = raw.find(lineEnd, start);
    std::u16string line = raw.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    start = end == std::u16string::npos ? raw.size() : end + lineEnd.size();
    if (line.empty()) continue;
    size_t separator = line.find(u": ");
    if (separator == std::u16string::npos) return false;
    setHeader(KVR_WString(line.substr(0, separator)), KVR_WString(line.substr(separator + 2)));
  }
  return true;
}

void KVR_HttpRequestResult::setRawContent(const std::string& bytes) {
  m_rawContent = bytes;
  content() = KVR_WString(bytes);
}
