/*
 * Starts a local openssl server with a self-signed certificate on port 443 and checks that an
 * HTTPS request to it yields no result. The test first proves that it may bind the port, then
 * makes the key and certificate, starts the server and polls with real connects. Only then does it
 * send the request, so a refusal cannot be mistaken for a server that is not up yet.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "interop/InteropProcess.h"
#include "kavrone/net/KVR_HttpConnectionManger.h"
#include "net/KVR_HttpConnection.h"

namespace {

// Whether a TCP connection to 127.0.0.1:port succeeds.
bool accepting(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The probe socket is closed again, which leaves the port to the server. False covers both a taken
// port and a missing right to bind it.
bool canBind(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

TEST(KVR_HttpsInteropTest, SelfSignedServerIsRefused) {
  if (!interop::available("openssl")) GTEST_SKIP() << "needs openssl";
  // Port 443 is what makes a connection secure.
  if (!canBind(443)) GTEST_SKIP() << "needs port 443 on 127.0.0.1 (root, port free)";
  interop::TempDir dir;
  const std::string key = dir.path() + "/key.pem", cert = dir.path() + "/cert.pem";
  ASSERT_TRUE(
      interop::run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                   "subjectAltName=IP:127.0.0.1 -keyout " +
                   key + " -out " + cert));
  interop::Process server;
  ASSERT_TRUE(server.start({"openssl", "s_server", "-accept", "127.0.0.1:443", "-cert", cert, "-key", key, "-www"},
                           dir.path() + "/out.txt", dir.path() + "/err.txt"));
  ASSERT_TRUE(interop::waitFor([] { return accepting(443); }));

  KVR_HttpConnection* connection =
      KVR_HttpConnectionManger::getInstance().getConnection(KVR_WString("127.0.0.1"), 443, true);
  ASSERT_NE(connection, nullptr);
  ASSERT_TRUE(connection->isSecure());
  std::unique_ptr<KVR_HttpRequest> request(connection->createRequest());
  request->setTimeout(5000);
  std::unique_ptr<KVR_HttpRequestResult> result(connection->performRequest(*request));
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 77);
}

}  // namespace
