/*
 * Holds the parts of one HTTP request and puts its body and log text together on demand. Setters
 * store the method, headers, form fields and time-out; getBody() joins fields and content each
 * time it is called, and toString() puts the request line and headers before it. Changing the form
 * fields also rewrites the stored Content-Length from the body of that moment.
 */
#include "net/KVR_HttpRequest.h"

#include "kavrone/runtime/values/KVR_StringTools.h"
#include "runtime/KVR_Fail.h"

namespace {

// Indexed by the Method values, so the order must follow that enum; setMethod() keeps the index
// within the table.
const char* const kMethodNames[] = {"OPTIONS", "GET", "POST"};

}  // namespace

const KVR_WString& KVR_HttpRequest::ContentLengthHeader() {
  // Allocated once and never freed, so the reference stays valid even for code that runs while
  // statics are destroyed at exit. The other header names are made the same way.
  static const KVR_WString* name = new KVR_WString("Content-Length");
  return *name;
}

const KVR_WString& KVR_HttpRequest::ContentTypeHeader() {
  static const KVR_WString* name = new KVR_WString("Content-Type");
  return *name;
}

const KVR_WString& KVR_HttpRequest::HostHeader() {
  static const KVR_WString* name = new KVR_WString("Host");
  return *name;
}

const KVR_WString& KVR_HttpRequest::UserAgentHeader() {
  static const KVR_WString* name = new KVR_WString("User-Agent");
  return *name;
}

KVR_HttpRequest::KVR_HttpRequest() : KVR_Object("KVR_HttpRequest") {}

KVR_HttpRequest::KVR_HttpRequest(const Headers& headers) : KVR_Object("KVR_HttpRequest"), m_headers(headers) {}

KVR_HttpRequest::~KVR_HttpRequest() = default;

void KVR_HttpRequest::setHeader(const KVR_WString& name, const KVR_WString& value) {
  m_headers[name] = value;
}

void KVR_HttpRequest::addFormField(const KVR_WString& name, const KVR_WString& value) {
  m_formFields.emplace_back(name, value);
  pRefreshContentLength();
}

void KVR_HttpRequest::clearFormFields() {
  m_formFields.clear();
  pRefreshContentLength();
}

// The value is unsigned, so the upper bound is the only test needed: 3 is refused and the previous
// method stays.
bool KVR_HttpRequest::setMethod(uint32_t method) {
  if (method > Post) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  m_method = method;
  return true;
}

std::string KVR_HttpRequest::getMethodName() const {
  return kMethodNames[m_method];
}

KVR_WString KVR_HttpRequest::getHeader(const KVR_WString& name) const {
  auto found = m_headers.find(name);
  return found == m_headers.end() ? KVR_WString() : found->second;
}

void KVR_HttpRequest::setTimeout(uint32_t ms) {
  m_timeout = ms;
  // Recorded apart from the value, so that 0 also counts as a time-out that was set.
  m_timeoutSet = true;
}

std::string KVR_HttpRequest::getBody() const {
  std::string body;
  // Fields are kept whatever the method, but enter the body only for POST.
  if (m_method == Post) {
    bool first = true;
    for (const auto& field : m_formFields) {
      if (!first) body += "&";
      first = false;
      // Each name and value is encoded by itself, so separators inside them cannot split a field:
      // a holding "1&2" and b holding "3" give "a=1%262&b=3".
      body += UriEncode(field.first.toUtf8String()) + "=" + UriEncode(field.second.toUtf8String());
    }
  }
  // The content follows as it is, unencoded and with no separator after the last field.
  return body + m_content.toUtf8String();
}

std::string KVR_HttpRequest::toString() const {
  std::string text = getMethodName() + " " + m_path.toUtf8String() + " HTTP/1.1\r\n";
  for (const auto& header : m_headers)
    text += header.first.toUtf8String() + ": " + header.second.toUtf8String() + "\r\n";
  return text + "\r\n" + getBody();
}

void KVR_HttpRequest::pRefreshContentLength() {
  KVR_WString body(getBody());
  setHeader(ContentLengthHeader(), KVR_WString(std::to_string(body.size())));
}
