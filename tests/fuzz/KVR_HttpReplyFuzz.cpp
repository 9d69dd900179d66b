// HTTP replies as a connection hands them to its result once the transport
// has received them: the raw header block of the final reply (status line and
// header lines) and the body bytes.
//
// The input is the reply as it came over the wire: the header block runs up
// to and with the first empty line ("\r\n\r\n"), the rest is the body; without
// an empty line the whole input is the header block and the body is empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "kavrone/runtime/KVR_Object.h"
#include "net/KVR_HttpRequestResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietLibraryLogs();
  const std::string wire(reinterpret_cast<const char*>(data), size);
  const size_t blank = wire.find("\r\n\r\n");
  const std::string headers = blank == std::string::npos ? wire : wire.substr(0, blank + 4);
  const std::string body = blank == std::string::npos ? std::string() : wire.substr(blank + 4);

  KVR_HttpRequestResult result;
  if (result.parseHeaders(KVR_WString(headers))) {
    for (const auto& header : result.getHeaders()) {
      // A name is what comes before a line's first colon: never empty, never
      // holding a colon or a line end.
      const std::u16string& name = header.first;
      if (name.empty() || name.find(u':') != std::u16string::npos || name.find(u"\r\n") != std::u16string::npos) {
        abort();
      }
      // Values lose the blanks around them.
      const std::u16string& value = header.second;
      if (!value.empty() &&
          (value.front() == u' ' || value.front() == u'\t' || value.back() == u' ' || value.back() == u'\t')) {
        abort();
      }
    }
    volatile size_t sink = result.getStatusCode() + result.getStatusText().size() +
                           result.getHeader(KVR_WString("Content-Type")).size() +
                           result.getHeader(KVR_WString("Content-Length")).size();
    (void)sink;
  }
  // The body is kept byte for byte, zero bytes included.
  result.setRawContent(body);
  if (result.getRawContent() != body || result.content().size() != body.size()) abort();
  for (size_t i = 0; i < body.size(); ++i) {
    if (result.content()[i] != static_cast<unsigned char>(body[i])) abort();
  }
  return 0;
}
