#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "kavrone/net/KVR_HttpConnectionManger.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "net/KVR_HttpConnection.h"
#include "net/KVR_NetworkEnvironment.h"
#include "runtime/KVR_Seam.h"
#include "support/FakeNetworks.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

namespace {

KVR_WString w(const std::string& text) {
  return KVR_WString(text);
}

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// An offline host profile over scripted networks.
class OfflineEnvironment : public KVR_NetworkEnvironment {
 public:
  OfflineEnvironment() = default;
  KVR_NetworksManager& networksManager() override { return *manager; }
  bool isInInternetOfflineMode() override { return true; }

  std::unique_ptr<KVR_NetworksManager> manager;
  KVR_ScopedSeam<KVR_NetworkEnvironment> installed{this};
};

KVR_HttpConnection* connect(const TestHttpServer& server) {
  return KVR_HttpConnectionManger::getInstance().getConnection(w("127.0.0.1"), server.port(), true);
}

TEST(KVR_HttpConnectionTest, ServerSettingsFromTheEnvironment) {
  {
    ScopedEnv port("BREVANDOLE_GROUP_PORT", nullptr);
    ScopedEnv domain("BREVANDOLE_GROUP_DOMAIN", nullptr);
    EXPECT_EQ(KVR_HttpConnectionManger::getServerPort(), 443);
    EXPECT_FALSE(KVR_HttpConnectionManger::getServerDomain().empty());
  }
  struct Case {
    const char* value;
    unsigned short port;
  };
  for (const Case& c : {Case{"80", 80}, Case{"65535", 65535}, Case{"65536", 443}, Case{"8o", 443}}) {
    ScopedEnv port("BREVANDOLE_GROUP_PORT", c.value);
    EXPECT_EQ(KVR_HttpConnectionManger::getServerPort(), c.port) << c.value;
  }
  ScopedEnv domain("BREVANDOLE_GROUP_DOMAIN", "");
  EXPECT_TRUE(KVR_HttpConnectionManger::getServerDomain().empty());
}

TEST(KVR_HttpConnectionTest, OneCachedConnectionPerHostAndPort) {
  KVR_HttpConnectionManger& manager = KVR_HttpConnectionManger::getInstance();
  KVR_HttpConnection* a = manager.getConnection(w("127.0.0.1"), 8081, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(manager.getConnection(w("127.0.0.1"), 8081, false), a);
  EXPECT_NE(manager.getConnection(w("127.0.0.1"), 8082, false), a);
  EXPECT_TRUE(manager.getConnection(w("127.0.0.1"), 443, false)->isSecure());
  EXPECT_FALSE(manager.getConnection(w("127.0.0.1"), 8443, false)->isSecure());
}

TEST(KVR_HttpConnectionTest, RequestsCarryTheDefaultHeadersAndTheReplyBodyWhole) {
  TestHttpServer server;
  ASSERT_TRUE(server.ok());
  // A zero byte inside the body must not cut what follows it.
  std::string body("ab\0cd", 5);
  server.setReplies({TestHttpServer::reply(200, body)});
  KVR_HttpConnection* connection = connect(server);
  ASSERT_NE(connection, nullptr);
  std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
  request->setPath(w("/probe?x=1"));
  request->setHeader(w("X-Test"), w("yes"));
  std::unique_ptr<KVR_HttpRequestResult> result(connection->performRequest(*request));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->getStatusCode(), 200u);
  EXPECT_EQ(result->getHeader(w("Content-Type")).toString(), "text/plain");
  EXPECT_EQ(result->getRawContent(), body);
  EXPECT_EQ(result->content().size(), 5u);

  ASSERT_EQ(server.requestCount(), 1u);
  const std::string sent = server.requests().front();
  EXPECT_EQ(sent.rfind("GET /probe?x=1 HTTP/1.1\r\n", 0), 0u) << sent;
  // The agent is the library's name and version, followed by the host's
  // software name once a test of this process has declared one.
  const std::string current = KVR_HttpConnectionManger::getInstance().getUserAgent().toUtf8String();
  EXPECT_EQ(current.rfind("KVR/" + KVR_NetworkEnvironment::current().libraryVersionName(), 0), 0u) << current;
  const std::string agent = "User-Agent: " + current + "\r\n";
  for (const std::string& line : {agent, std::string("Cache-Control: no-cache\r\n"), std::string("X-Test: yes\r\n"),
                                  "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"}) {
    EXPECT_NE(sent.find(line), std::string::npos) << line << sent;
  }
}

TEST(KVR_HttpConnectionTest, PostSendsTheBodyBytes) {
  TestHttpServer server;
  ASSERT_TRUE(server.ok());
  KVR_HttpConnection* connection = connect(server);
  ASSERT_NE(connection, nullptr);
  std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
  request->setMethod(KVR_HttpRequest::Post);
  request->addFormField(w("name"), w("a b"));
  request->setContentType(w("application/x-www-form-urlencoded"));
  std::unique_ptr<KVR_HttpRequestResult> result(connection->performRequest(*request));
  ASSERT_NE(result, nullptr);
  const std::string sent = server.requests().front();
  EXPECT_EQ(sent.rfind("POST / HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(sent.find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 10), "name=a%20b");
}

TEST(KVR_HttpConnectionTest, HeaderWithALineBreakIsRefused) {
  TestHttpServer server;
  ASSERT_TRUE(server.ok());
  KVR_HttpConnection* connection = connect(server);
  ASSERT_NE(connection, nullptr);
  for (const char* value : {"a\r\nX-Injected: 1", "a\nb", "a\rb"}) {
    std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
    request->setHeader(w("X-Test"), w(value));
    EXPECT_EQ(connection->performRequest(*request), nullptr);
    EXPECT_EQ(KVR_Object::getLastError(), 28);
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(KVR_HttpConnectionTest, RetryingReturnsTheFirstResult) {
  TestHttpServer server;
  ASSERT_TRUE(server.ok());
  // Two connections closed without a reply, then an answer.
  server.setReplies({"", "", TestHttpServer::reply(200, "third")});
  KVR_HttpConnection* connection = connect(server);
  ASSERT_NE(connection, nullptr);
  std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
  std::unique_ptr<KVR_HttpRequestResult> none(connection->performRequestRetrying(*request, 0));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(server.requestCount(), 1u);
  std::unique_ptr<KVR_HttpRequestResult> result(connection->performRequestRetrying(*request, 3));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->getRawContent(), "third");
  EXPECT_EQ(server.requestCount(), 3u);
}

TEST(KVR_HttpConnectionTest, OfflineProfileServesOnlyLocalNetworks) {
  FakeNetworks networks;
  networks.set({FakeNetworks::ethernet("eth0", 0x7F000000, 0xFF000000)});
  OfflineEnvironment offline;
  offline.manager = std::make_unique<KVR_NetworksManager>();
  KVR_HttpConnectionManger& manager = KVR_HttpConnectionManger::getInstance();
  EXPECT_EQ(manager.getConnection(w("203.0.113.1"), 80, true), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 38);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find(
                "KVR is in Internet offline mode. Only local network communication are allowed."),
            std::string::npos);
  EXPECT_NE(manager.getConnection(w("127.0.0.1"), 8084, true), nullptr);
}

}  // namespace

namespace {

// Narrows a connection's reply bounds for one scope.
class ScopedReplyBounds {
 public:
  ScopedReplyBounds(KVR_HttpConnection& connection, size_t maxBodyBytes, uint32_t maxRequestMs)
      : m_connection(connection) {
    m_connection.setReplyBounds(maxBodyBytes, maxRequestMs);
  }
  ~ScopedReplyBounds() {
    m_connection.setReplyBounds(KVR_HttpConnection::MaxReplyBodyBytes, KVR_HttpConnection::MaxRequestMs);
  }

 private:
  KVR_HttpConnection& m_connection;
};

TEST(KVR_HttpConnectionTest, TightHeaderAndBareStatusLineAreAccepted) {
  TestHttpServer server;
  ASSERT_TRUE(server.ok());
  server.setReplies({"HTTP/1.1 200\r\nContent-Length:5\r\nX-Tight:yes\r\nConnection:close\r\n\r\nhello"});
  KVR_HttpConnection* connection = connect(server);
  ASSERT_NE(connection, nullptr);
  std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
  std::unique_ptr<KVR_HttpRequestResult> result(connection->performRequest(*request));
  ASSERT_NE(result, nullptr) << KVR_Object::getLastErrorDescription();
  EXPECT_EQ(result->getStatusCode(), 200u);
  EXPECT_TRUE(result->getStatusText().empty());
  EXPECT_EQ(result->getHeader(w("Content-Length")).toString(), "5");
  EXPECT_EQ(result->getHeader(w("X-Tight")).toString(), "yes");
  EXPECT_EQ(result->getRawContent(), "hello");
}

TEST(KVR_HttpConnectionTest, ReplyBodyIsBounded) {
  TestHttpServer server;
  ASSERT_TRUE(server.ok());
  KVR_HttpConnection* connection = connect(server);
  ASSERT_NE(connection, nullptr);
  ScopedReplyBounds bounds(*connection, 16, KVR_HttpConnection::MaxRequestMs);
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* what;
    std::string reply;
    bool ok;
  };
  const Case cases[] = {
      {"declared length at the bound", TestHttpServer::reply(200, std::string(16, 'a')), true},
      {"declared length over the bound", TestHttpServer::reply(200, std::string(17, 'a')), false},
      {"chunked at the bound", chunked + "8\r\naaaaaaaa\r\n8\r\naaaaaaaa\r\n0\r\n\r\n", true},
      {"chunked over the bound", chunked + "8\r\naaaaaaaa\r\n9\r\naaaaaaaaa\r\n0\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    server.setReplies({c.reply});
    KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
    std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
    std::unique_ptr<KVR_HttpRequestResult> result(connection->performRequest(*request));
    if (c.ok) {
      ASSERT_NE(result, nullptr) << c.what << ": " << KVR_Object::getLastErrorDescription();
      EXPECT_EQ(result->getRawContent(), std::string(16, 'a')) << c.what;
    } else {
      EXPECT_EQ(result, nullptr) << c.what;
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds) << c.what;
    }
  }
}

TEST(KVR_HttpConnectionTest, TricklingServerCannotHoldARequest) {
  TestHttpServer server;
  ASSERT_TRUE(server.ok());
  // At one byte every 20 ms this reply would take over half an hour; the
  // request's own time-out is never reached since bytes keep coming.
  const std::string body(100000, 'a');
  server.setReplies({TestHttpServer::reply(200, body)});
  server.setByteInterval(20);
  KVR_HttpConnection* connection = connect(server);
  ASSERT_NE(connection, nullptr);
  ScopedReplyBounds bounds(*connection, KVR_HttpConnection::MaxReplyBodyBytes, 300);
  std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
  request->setTimeout(5000);
  std::unique_ptr<KVR_HttpRequestResult> result(connection->performRequest(*request));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_Timeout);
  if (result) {
    EXPECT_LT(result->getRawContent().size(), body.size());
  }
}

TEST(KVR_HttpConnectionTest, UnreachableServerGivesNoResult) {
  unsigned short closedPort;
  {
    TestHttpServer probe;
    ASSERT_TRUE(probe.ok());
    closedPort = probe.port();
  }
  KVR_HttpConnection* connection =
      KVR_HttpConnectionManger::getInstance().getConnection(w("127.0.0.1"), closedPort, true);
  ASSERT_NE(connection, nullptr);
  std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
  request->setTimeout(2000);
  EXPECT_EQ(connection->performRequest(*request), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 5);
}

}  // namespace
