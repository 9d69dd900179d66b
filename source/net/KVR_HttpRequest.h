#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_WString.h"

// One HTTP request of the library's client: method, path, headers, form
// fields, text content and an optional time-out. A plain value owned by its
// creator; not shared between threads.
class KVR_HttpRequest : public virtual KVR_Object {
 public:
  enum Method : uint32_t { Options = 0, Get = 1, Post = 2 };
  using Headers = std::map<KVR_WString, KVR_WString>;

  // The header names the client treats specially.
  static const KVR_WString& ContentLengthHeader();
  static const KVR_WString& ContentTypeHeader();
  static const KVR_WString& HostHeader();
  static const KVR_WString& UserAgentHeader();

  KVR_HttpRequest();
  explicit KVR_HttpRequest(const Headers& headers);
  ~KVR_HttpRequest() override;

  // Sets or replaces the value of name (names are case-sensitive).
  virtual void setHeader(const KVR_WString& name, const KVR_WString& value);
  // Appends a field (names may repeat), then refreshes "Content-Length".
  virtual void addFormField(const KVR_WString& name, const KVR_WString& value);
  virtual void clearFormFields();

  void setContentType(const KVR_WString& value) { setHeader(ContentTypeHeader(), value); }
  // 0 OPTIONS, 1 GET, 2 POST; any other value is refused (error 28).
  bool setMethod(uint32_t method);
  uint32_t getMethod() const { return m_method; }
  std::string getMethodName() const;
  void setPath(const KVR_WString& path) { m_path = path; }
  KVR_WString getPath() const { return m_path; }
  KVR_WString& content() { return m_content; }
  const KVR_WString& content() const { return m_content; }
  const Headers& getHeaders() const { return m_headers; }
  // The value of name, empty when absent.
  KVR_WString getHeader(const KVR_WString& name) const;
  void setTimeout(uint32_t ms);
  bool isTimeoutSet() const { return m_timeoutSet; }
  uint32_t getTimeout() const { return m_timeout; }

  // POST: the percent-encoded form fields "a=1&b=2"; then, for every method,
  // the content in UTF-8.
  std::string getBody() const;
  // The request as HTTP/1.1 text, for logs.
  std::string toString() const;

 private:
  void pRefreshContentLength();

  uint32_t m_method = Get;
  Headers m_headers;
  std::list<std::pair<KVR_WString, KVR_WString>> m_formFields;
  KVR_WString m_content;
  KVR_WString m_path;
  bool m_timeoutSet = false;
  uint32_t m_timeout = 0;
};
