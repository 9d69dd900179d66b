#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kavrone/runtime/KVR_ErrorCode.h"

// Operating-system half of KVR_HttpConnection: one HTTP/1.1 transport handle
// that performs one exchange at a time. TLS peers are always verified.
class KVR_HttpConnectionPlateform {
 public:
  // A failure as a library error code and its message.
  struct Failure {
    KVR_ErrorCode code = 0;
    std::string message;
  };

  // Where an exchange stopped.
  enum class Outcome {
    Done,          // headers and body received
    BadRequest,    // the request could not be formed (target, host)
    SendFailed,    // no reply: connect, TLS, send or wait for the reply failed
    BodyFailed,    // the reply's headers came but its body broke off
    BodyTooLarge,  // the reply's body would pass maxBodyBytes
  };

  struct Exchange {
    std::string method;
    bool secure = false;
    std::string host;
    uint16_t port = 0;
    std::string target;  // path and query
    std::string userAgent;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool timeoutSet = false;
    uint32_t timeoutMs = 0;
    size_t maxBodyBytes = 0;  // a longer reply body ends the exchange
    uint32_t totalMs = 0;     // the whole exchange, connect to last byte

    std::string rawHeaders;  // the final reply's status line and header lines, CR LF ended
    std::string replyBody;   // the body bytes as received
  };

  // Null with failure set when no handle can be had.
  static KVR_HttpConnectionPlateform* open(Failure& failure);
  ~KVR_HttpConnectionPlateform();
  KVR_HttpConnectionPlateform(const KVR_HttpConnectionPlateform&) = delete;
  KVR_HttpConnectionPlateform& operator=(const KVR_HttpConnectionPlateform&) = delete;

  Outcome perform(Exchange& exchange, Failure& failure);

 private:
  explicit KVR_HttpConnectionPlateform(void* handle) : m_handle(handle) {}
  void* m_handle;
};
