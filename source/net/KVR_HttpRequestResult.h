#pragma once

#include <cstdint>
#include <string>

#include "net/KVR_HttpRequest.h"

// The answer to a request: status code and text, the reply's headers in the
// inherited header map and its body in the inherited content.
class KVR_HttpRequestResult : public KVR_HttpRequest {
 public:
  KVR_HttpRequestResult();
  ~KVR_HttpRequestResult() override;

  uint32_t getStatusCode() const { return m_statusCode; }
  KVR_WString getStatusText() const { return m_statusText; }

  // Reads the status line ("HTTP/1.1 <code>", then optionally a space and the
  // reason; error 54 otherwise) and the "name:value" lines of a raw header
  // block (lines end in CR LF; blanks around a value are dropped).
  bool parseHeaders(const KVR_WString& rawHeaders);

  // The body exactly as received (zero bytes included); content() holds the
  // same bytes, one character per byte.
  void setRawContent(const std::string& bytes);
  const std::string& getRawContent() const { return m_rawContent; }

 private:
  uint32_t m_statusCode = 0;
  KVR_WString m_statusText;
  std::string m_rawContent;
};
