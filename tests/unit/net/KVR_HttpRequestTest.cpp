#include <gtest/gtest.h>

#include "net/KVR_HttpRequest.h"
#include "net/KVR_HttpRequestResult.h"

namespace {

KVR_WString w(const char* text) {
  return KVR_WString(text);
}

TEST(KVR_HttpRequestTest, TextFormOfAGetRequest) {
  KVR_HttpRequest request;
  EXPECT_EQ(request.getMethodName(), "GET");
  EXPECT_FALSE(request.isTimeoutSet());
  request.setPath(w("/x"));
  request.setHeader(w("B"), w("2"));
  request.setHeader(w("A"), w("1"));
  EXPECT_EQ(request.toString(), "GET /x HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n");
  EXPECT_FALSE(request.setMethod(3));
  EXPECT_EQ(request.getMethod(), KVR_HttpRequest::Get);
}

TEST(KVR_HttpRequestTest, PostBodyIsTheEncodedFieldsThenTheContent) {
  KVR_HttpRequest request;
  request.setMethod(KVR_HttpRequest::Post);
  request.addFormField(w("a b"), w("1&2"));
  request.addFormField(w("a b"), w("\xE9"));  // Latin-1 e-acute, sent as UTF-8
  request.content() = w("tail");
  EXPECT_EQ(request.getBody(), "a%20b=1%262&a%20b=%C3%A9tail");
  // The length header follows the fields.
  EXPECT_EQ(request.getHeader(KVR_HttpRequest::ContentLengthHeader()).toString(), "24");
  request.clearFormFields();
  EXPECT_EQ(request.getBody(), "tail");
  // Other methods send the content only.
  request.addFormField(w("k"), w("v"));
  request.setMethod(KVR_HttpRequest::Options);
  EXPECT_EQ(request.getBody(), "tail");
}

TEST(KVR_HttpRequestTest, ReplyHeaderBlocks) {
  struct Case {
    const char* raw;
    bool ok;
    uint32_t status;
    const char* text;
  };
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found\r\n\r\n", true, 404, "Not Found"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n\r\n", true, 200, "OK"},
      {"HTTP/1.0 200 OK\r\n\r\n", false, 0, ""},
      {"HTTP/1.1 200\r\n\r\n", false, 0, ""},
      {"HTTP/1.1 2x0 OK\r\n\r\n", false, 0, ""},
      {"HTTP/1.1\r\n\r\n", false, 0, ""},
  };
  for (const Case& c : cases) {
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    KVR_HttpRequestResult result;
    EXPECT_EQ(result.parseHeaders(w(c.raw)), c.ok) << c.raw;
    EXPECT_EQ(result.getStatusCode(), c.status) << c.raw;
    EXPECT_EQ(result.getStatusText().toString(), c.text) << c.raw;
    EXPECT_EQ(KVR_Object::getLastError(), c.ok ? 0 : 54) << c.raw;
  }
  KVR_HttpRequestResult typed;
  ASSERT_TRUE(typed.parseHeaders(w("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX: 1\r\nX: 2\r\n")));
  EXPECT_EQ(typed.getHeader(w("Content-Type")).toString(), "text/plain");
  EXPECT_EQ(typed.getHeader(w("X")).toString(), "2");
  // A header line without ": " fails the parse without an error of its own.
  KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
  KVR_HttpRequestResult broken;
  EXPECT_FALSE(broken.parseHeaders(w("HTTP/1.1 200 OK\r\nA:b\r\n\r\n")));
  EXPECT_EQ(KVR_Object::getLastError(), 0);
}

}  // namespace
