/*
 * Runs HTTP requests for one host and port over a single transport handle. open() obtains the
 * handle, createRequest() hands out a request preloaded with the default headers, and
 * performRequest() copies it into an Exchange, lets the transport run that and builds a result
 * from the reply. performRequest() therefore needs a successful open() before it. The handle,
 * host, default headers and reply bounds are shared state, and the methods here reach them under
 * the connection's mutex.
 */
#include "net/KVR_HttpConnection.h"

#include <memory>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "net/KVR_HttpConnectionPlateform.h"
#include "runtime/KVR_Fail.h"

namespace {

// Either character alone counts, not just the CR LF pair.
bool holdsLineBreak(const std::u16string& text) {
  return text.find_first_of(u"\r\n") != std::u16string::npos;
}

}  // namespace

KVR_HttpConnection::KVR_HttpConnection(const KVR_WString& host, unsigned short port)
    : KVR_Object("KVR_HttpConnection"), m_host(host), m_port(port) {
  // Requests copy their headers from this map, so the host is stored in it as well as in m_host.
  m_headers[KVR_HttpRequest::HostHeader()] = host;
}

KVR_HttpConnection::~KVR_HttpConnection() {
  closeHandles();
}

// May be called again: an open connection keeps its handle and returns true. After a failure
// m_plateform is still null, so a later call tries afresh.
bool KVR_HttpConnection::open() {
  KVR_MutexLocker locker(*this);
  if (m_plateform) return true;
  KVR_HttpConnectionPlateform::Failure failure;
  m_plateform = KVR_HttpConnectionPlateform::open(failure);
  if (!m_plateform) {
    return KVR_FAIL(failure.code, failure.message);
  }
  return true;
}

// Waits for a running request, since that holds the same mutex. The pointer is reset so that
// performRequest() refuses to run and open() can make a new handle; with no handle the delete does
// nothing.
void KVR_HttpConnection::closeHandles() {
  KVR_MutexLocker locker(*this);
  delete m_plateform;
  m_plateform = nullptr;
}

// Reaches only requests created afterwards, because createRequest() copies the map.
void KVR_HttpConnection::setHeader(const KVR_WString& name, const KVR_WString& value) {
  KVR_MutexLocker locker(*this);
  m_headers[name] = value;
}

KVR_WString KVR_HttpConnection::getHeader(const KVR_WString& name) {
  KVR_MutexLocker locker(*this);
  auto found = m_headers.find(name);
  return found == m_headers.end() ? KVR_WString() : found->second;
}

void KVR_HttpConnection::setUserAgent(const KVR_WString& value) {
  setHeader(KVR_HttpRequest::UserAgentHeader(), value);
}

KVR_WString KVR_HttpConnection::getUserAgent() {
  return getHeader(KVR_HttpRequest::UserAgentHeader());
}

// Both copies of the host change under one lock. A request created earlier keeps its old Host
// header, but performRequest() skips that header and connects to m_host.
void KVR_HttpConnection::setHost(const KVR_WString& host) {
  KVR_MutexLocker locker(*this);
  m_host = host;
  m_headers[KVR_HttpRequest::HostHeader()] = host;
}

KVR_WString KVR_HttpConnection::getHost() {
  KVR_MutexLocker locker(*this);
  return m_host;
}

KVR_HttpRequest* KVR_HttpConnection::createRequest() {
  KVR_MutexLocker locker(*this);
  return new KVR_HttpRequest(m_headers);
}

// The lock covers the whole exchange, so other callers of this connection wait until the reply is
// in. The request object itself is not locked and must not be changed meanwhile.
KVR_HttpRequestResult* KVR_HttpConnection::performRequest(KVR_HttpRequest& request) {
  KVR_MutexLocker locker(*this);
  if (!m_plateform) {
    logErrorLine("[KVR_HttpConnection::performRequest] HttpConnection is not open!!");
    KVR_SET_ERROR(KVR_Error_UsageError, "");
    return nullptr;
  }
  // Held by a unique_ptr so that the early returns below free it.
  auto result = std::make_unique<KVR_HttpRequestResult>();

  KVR_HttpConnectionPlateform::Exchange exchange;
  exchange.method = request.getMethodName();
  exchange.secure = isSecure();
  exchange.host = m_host.toUtf8String();
  exchange.port = m_port;
  exchange.target = request.getPath().toUtf8String();
  exchange.body = request.getBody();
  // The flag travels with the value, so a time-out of 0 that was set can be told from none set.
  exchange.timeoutSet = request.isTimeoutSet();
  exchange.timeoutMs = request.getTimeout();
  exchange.maxBodyBytes = m_maxBodyBytes;
  exchange.totalMs = m_maxRequestMs;
  // The transport writes these three itself: the agent (taken from the
  // request, so that the default header reaches the wire), the length of the
  // body actually sent, and the host of the connection.
  exchange.userAgent = request.getHeader(KVR_HttpRequest::UserAgentHeader()).toUtf8String();
  for (const auto& header : request.getHeaders()) {
    if (header.first == KVR_HttpRequest::UserAgentHeader() || header.first == KVR_HttpRequest::ContentLengthHeader() ||
        header.first == KVR_HttpRequest::HostHeader()) {
      continue;
    }
    // A line break would let a value start headers of its own.
    if (holdsLineBreak(header.first) || holdsLineBreak(header.second)) {
      logErrorLine("[KVR_HttpConnection::performRequest] header refused, CR or LF in: " + header.first.toUtf8String());
      KVR_SET_ERROR(KVR_Error_InvalidArgument, "");
      return nullptr;
    }
    exchange.headers.emplace_back(header.first.toUtf8String(), header.second.toUtf8String());
  }
  // The loop skipped the agent before its line break test, so it is tested here, still before
  // anything is sent.
  if (holdsLineBreak(request.getHeader(KVR_HttpRequest::UserAgentHeader()))) {
    logErrorLine("[KVR_HttpConnection::performRequest] header refused, CR or LF in: User-Agent");
    KVR_SET_ERROR(KVR_Error_InvalidArgument, "");
    return nullptr;
  }

  KVR_HttpConnectionPlateform::Failure failure;
  KVR_HttpConnectionPlateform::Outcome outcome = m_plateform->perform(exchange, failure);
  switch (outcome) {
    case KVR_HttpConnectionPlateform::Outcome::BadRequest:
      logErrorLine("[KVR_HttpConnection::performRequest]WinHttpOpenRequest failed to open" + exchange.target);
      KVR_SET_ERROR(failure.code, failure.message);
      return nullptr;
    case KVR_HttpConnectionPlateform::Outcome::SendFailed:
      KVR_SET_ERROR(failure.code, failure.message);
      logErrorLine("[KVR_HttpConnection::performRequest] WinHttpSendRequest failed ");
      return nullptr;
    case KVR_HttpConnectionPlateform::Outcome::BodyTooLarge:
      KVR_SET_ERROR(failure.code, failure.message);
      logErrorLine("[KVR_HttpConnection::performRequest] reply refused, " + failure.message);
      return nullptr;
    // A body that broke off is not given up: its headers arrived, so it goes on to build a result
    // like a finished exchange.
    case KVR_HttpConnectionPlateform::Outcome::BodyFailed:
    case KVR_HttpConnectionPlateform::Outcome::Done:
      break;
  }
  // Headers that do not parse give null even when the body came in whole.
  if (!result->parseHeaders(KVR_WString(exchange.rawHeaders))) return nullptr;
  if (outcome == KVR_HttpConnectionPlateform::Outcome::BodyFailed) {
    // The result keeps what was read.
    logErrorLine("[KVR_HttpConnection::performRequest] WinHttpReadData failed ");
    // Set after the headers are parsed, and the result is still returned. A caller can thus get a
    // non-null result together with an error, and its body is then incomplete.
    KVR_SET_ERROR(failure.code, failure.message);
  }
  // The body is converted once, whole: zero bytes inside it are kept.
  result->setRawContent(exchange.replyBody);
  return result.release();
}

// Takes the mutex, so a running request finishes under the old bounds and the next one uses the
// new.
void KVR_HttpConnection::setReplyBounds(size_t maxBodyBytes, uint32_t maxRequestMs) {
  KVR_MutexLocker locker(*this);
  m_maxBodyBytes = maxBodyBytes;
  m_maxRequestMs = maxRequestMs;
}

// Tries follow each other without a pause and after any kind of failure, a refused header
// included. A reply whose body broke off is a non-null result, so it ends the loop. The mutex is
// taken anew for each try, so another thread's request may run in between.
KVR_HttpRequestResult* KVR_HttpConnection::performRequestRetrying(KVR_HttpRequest& request, unsigned int tries) {
  unsigned int calls = tries == 0 ? 1 : tries;
  for (unsigned int i = 0; i < calls; ++i) {
    if (KVR_HttpRequestResult* result = performRequest(request)) return result;
  }
  return nullptr;
}
