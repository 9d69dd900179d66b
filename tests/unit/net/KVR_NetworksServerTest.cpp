#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "kavrone/net/KVR_NetworksManager.h"
#include "net/KVR_NetworkEnvironment.h"
#include "support/FakeNetworks.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

namespace {

// The maker's server is a test server on 127.0.0.1, reached through the two
// environment variables; the machine counts as connected.
class KVR_NetworksServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    setenv("BREVANDOLE_GROUP_DOMAIN", "127.0.0.1", 1);
    setenv("BREVANDOLE_GROUP_PORT", std::to_string(server.port()).c_str(), 1);
    networks.set({FakeNetworks::ethernet("eth0", 0xC0A80114, 0xFFFFFF00)});
    manager = std::make_unique<KVR_NetworksManager>();
  }
  void TearDown() override {
    unsetenv("BREVANDOLE_GROUP_DOMAIN");
    unsetenv("BREVANDOLE_GROUP_PORT");
  }

  static std::string versionText(uint32_t version) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", version);
    return text;
  }

  TestHttpServer server;
  FakeNetworks networks;
  std::unique_ptr<KVR_NetworksManager> manager;
};

TEST_F(KVR_NetworksServerTest, ProbeJudgesTheMinimumVersion) {
  const uint32_t ours = KVR_NetworkEnvironment::current().libraryVersion();
  struct Case {
    std::string reply;
    bool reachable;
    int error;
  };
  const Case cases[] = {
      {TestHttpServer::reply(200, "HELLO KVR\n" + versionText(ours)), true, 0},
      {TestHttpServer::reply(200, "HELLO KVR\n" + versionText(ours - 1) + "\n"), true, 0},
      {TestHttpServer::reply(200, "HELLO KVR\n" + versionText(ours + 1)), false, 37},
      {TestHttpServer::reply(200, "HELLO KVR\nzz"), false, 77},
      {TestHttpServer::reply(200, "HELLO WORLD\n010000"), false, 41},
      {TestHttpServer::reply(404, "HELLO KVR\n000001", "Not Found"), false, 0},
  };
  for (const Case& c : cases) {
    server.setReplies({c.reply});
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    LogCapture log;
    EXPECT_EQ(manager->isKvrBrevandolegroupComReachable(true), c.reachable) << c.reply;
    EXPECT_EQ(KVR_Object::getLastError(), c.error) << c.reply;
  }
  const std::string sent = server.requests().front();
  EXPECT_NE(sent.find("User-Agent: KVR/"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Cache-Control: no-cache\r\n"), std::string::npos) << sent;
}

TEST_F(KVR_NetworksServerTest, ProbeAnswerIsCachedUntilForced) {
  server.setReplies({TestHttpServer::reply(200, "HELLO KVR\n000001")});
  LogCapture log;
  EXPECT_TRUE(manager->isKvrBrevandolegroupComReachable(false));
  EXPECT_NE(log.infos.str().find("tamsel minimum version is 000001"), std::string::npos);
  EXPECT_TRUE(manager->isKvrBrevandolegroupComReachable(false));
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_TRUE(manager->isKvrBrevandolegroupComReachable(true));
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(KVR_NetworksServerTest, NoConnectionMeansUnreachableWithoutAsking) {
  networks.set({}, KVR_NetworksPlateform::Listing::Ok, false);
  LogCapture log;
  EXPECT_FALSE(manager->isKvrBrevandolegroupComReachable(true));
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_NE(log.warnings.str().find("no Wan connection"), std::string::npos);
}

TEST(KVR_NetworksPublicAddressTest, EchoReplyIsReadAsAnAddress) {
  FakeNetworks networks;
  networks.set({});
  KVR_NetworksManager manager;
  // Off until a service is set.
  EXPECT_FALSE(manager.getInternetVisibleAddress().isValid());

  TestHttpServer echo(80);
  if (!echo.ok()) GTEST_SKIP() << "port 80 on 127.0.0.1 is not available";
  manager.setPublicAddressEchoHost(KVR_WString("127.0.0.1"));
  struct Case {
    const char* body;
    const char* address;
    int error;
  };
  for (const Case& c : {Case{"203.0.113.7\n", "203.0.113.7", 0}, Case{"abc", "Invalid Address", 77},
                        Case{"1.2.3.256", "Invalid Address", 77}, Case{"1.2.3", "Invalid Address", 77}}) {
    echo.setReplies({TestHttpServer::reply(200, c.body)});
    KVR_Object::setErrorD(0, "", false, __FILE__, __LINE__);
    EXPECT_EQ(manager.getInternetVisibleAddress().toString(), c.address) << c.body;
    EXPECT_EQ(KVR_Object::getLastError(), c.error) << c.body;
  }
  EXPECT_EQ(echo.requests().back().rfind("GET /plain HTTP/1.1\r\n", 0), 0u);
}

}  // namespace
