#pragma once

#include <cstddef>
#include <cstdint>

#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_WString.h"
#include "net/KVR_HttpRequest.h"
#include "net/KVR_HttpRequestResult.h"

class KVR_HttpConnectionPlateform;

// One cached HTTP connection to a host and port: its transport handle and
// the default headers copied into every request it creates. Secure (HTTPS,
// certificate always verified) exactly when the port is 443.
//
// The mutex is held for open, closeHandles and each whole request, so the
// requests of one connection run one after the other.
class KVR_HttpConnection : public KVR_Object, public KVR_Mutex {
 public:
  KVR_HttpConnection(const KVR_WString& host, unsigned short port);
  ~KVR_HttpConnection() override;
  KVR_HttpConnection(const KVR_HttpConnection&) = delete;
  KVR_HttpConnection& operator=(const KVR_HttpConnection&) = delete;

  bool open();
  void closeHandles();

  void setHeader(const KVR_WString& name, const KVR_WString& value);
  KVR_WString getHeader(const KVR_WString& name);
  void setUserAgent(const KVR_WString& value);
  KVR_WString getUserAgent();
  void setHost(const KVR_WString& host);
  KVR_WString getHost();
  unsigned short getPort() const { return m_port; }
  bool isSecure() const { return m_port == 443; }

  // A new request with a copy of the default headers; the caller deletes it.
  KVR_HttpRequest* createRequest();
  // A new result, or null with the last error set; the caller deletes it.
  // Header names or values holding CR or LF are refused (error 28).
  KVR_HttpRequestResult* performRequest(KVR_HttpRequest& request);
  // The first non-null result of up to tries calls (0 makes one call).
  KVR_HttpRequestResult* performRequestRetrying(KVR_HttpRequest& request, unsigned int tries);

  // A reply body longer than this fails the request (error OutOfBounds).
  static constexpr size_t MaxReplyBodyBytes = size_t{16} << 20;
  // One request, connect to last byte, ends with Timeout after this long,
  // whatever its own time-out: a server trickling its reply cannot hold it.
  static constexpr uint32_t MaxRequestMs = 5u * 60u * 1000u;
  // Tests narrow both bounds; a connection starts with the constants above.
  void setReplyBounds(size_t maxBodyBytes, uint32_t maxRequestMs);

 private:
  KVR_WString m_host;
  unsigned short m_port;
  KVR_HttpRequest::Headers m_headers;
  KVR_HttpConnectionPlateform* m_plateform = nullptr;
  size_t m_maxBodyBytes = MaxReplyBodyBytes;
  uint32_t m_maxRequestMs = MaxRequestMs;
};
