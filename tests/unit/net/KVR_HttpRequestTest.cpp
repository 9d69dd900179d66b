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
      {"HTTP/1.1 204\r\n\r\n", true, 204, ""},
      {"HTTP/1.1 204 \r\n\r\n", true, 204, ""},
      {"HTTP/1.1 \r\n\r\n", false, 0, ""},
      {"HTTP/1.1 2x0 OK\r\n\r\n", false, 0, ""},
      {"HTTP/1.1\r\n\r\n", false, 0, ""},
  };
  for (const Case& c : cases) {
    KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
    KVR_HttpRequestResult result;
    EXPECT_EQ(result.parseHeaders(w(c.raw)), c.ok) << c.raw;
    EXPECT_EQ(result.getStatusCode(), c.status) << c.raw;
    EXPECT_EQ(result.getStatusText().toString(), c.text) << c.raw;
    EXPECT_EQ(KVR_Object::getLastError(), c.ok ? KVR_Error_NoError : KVR_Error_InternalError) << c.raw;
  }
  KVR_HttpRequestResult typed;
  ASSERT_TRUE(typed.parseHeaders(w("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX: 1\r\nX: 2\r\n")));
  EXPECT_EQ(typed.getHeader(w("Content-Type")).toString(), "text/plain");
  EXPECT_EQ(typed.getHeader(w("X")).toString(), "2");
  // The blank after the colon is optional, blanks around a value are not kept.
  KVR_HttpRequestResult tight;
  ASSERT_TRUE(tight.parseHeaders(w("HTTP/1.1 200 OK\r\nContent-Length:5\r\nY:\t 7 \t\r\nZ:\r\n\r\n")));
  EXPECT_EQ(tight.getHeader(w("Content-Length")).toString(), "5");
  EXPECT_EQ(tight.getHeader(w("Y")).toString(), "7");
  EXPECT_TRUE(tight.getHeaders().count(w("Z")));
  EXPECT_TRUE(tight.getHeader(w("Z")).empty());
  // A header line without a colon, or without a name, fails the parse
  // without an error of its own.
  for (const char* raw : {"HTTP/1.1 200 OK\r\nAb\r\n\r\n", "HTTP/1.1 200 OK\r\n: b\r\n\r\n"}) {
    KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
    KVR_HttpRequestResult broken;
    EXPECT_FALSE(broken.parseHeaders(w(raw))) << raw;
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError) << raw;
  }
}

}  // namespace
