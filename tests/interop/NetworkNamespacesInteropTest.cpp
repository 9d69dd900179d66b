#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "interop/InteropProcess.h"
#include "support/NetworkNamespaces.h"

namespace {

// A datagram socket bound to the port on every address of the namespace it
// is made in, with broadcast allowed.
int openSocket(unsigned short port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendText(int fd, const std::string& address, unsigned short port, const std::string& text) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  return sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(text.size());
}

// The next datagram within two seconds, or "".
std::string receiveText(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 2000) != 1) return "";
  char data[256];
  const ssize_t got = recv(fd, data, sizeof data, 0);
  return got > 0 ? std::string(data, static_cast<size_t>(got)) : "";
}

bool namespaceListed(const std::string& name) {
  std::system(("ip netns list > /tmp/kvr-netns-check-" + std::to_string(getpid()) + " 2>/dev/null").c_str());
  const std::string list = interop::readFile("/tmp/kvr-netns-check-" + std::to_string(getpid()));
  std::remove(("/tmp/kvr-netns-check-" + std::to_string(getpid())).c_str());
  return list.find(name) != std::string::npos;
}

}  // namespace

// Two hosts on the bridge: a socket made on a thread moved into one host
// reaches the other by its address and by the limited broadcast over the
// default route; a host made without the route has no way to the limited
// broadcast; the namespaces go with the fixture.
TEST(NetworkNamespacesInteropTest, HostsReachEachOtherAndGoWithTheFixture) {
  const std::string why = NetworkNamespaces::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  std::string hostName;
  {
    NetworkNamespaces net("nstest");
    ASSERT_TRUE(net.ready()) << net.error();
    const std::string a = net.prefix() + ".1", b = net.prefix() + ".2";
    ASSERT_TRUE(net.addHost("one", a + "/24")) << net.error();
    ASSERT_TRUE(net.addHost("two", b + "/24")) << net.error();
    ASSERT_TRUE(net.addHost("three", net.prefix() + ".3/24", false)) << net.error();
    hostName = net.namespaceName("one");
    EXPECT_TRUE(namespaceListed(hostName));

    int receiver = -1, sender = -1, routeless = -1;
    ASSERT_TRUE(net.runIn("two", [&] { receiver = openSocket(24700); }));
    ASSERT_TRUE(net.runIn("one", [&] { sender = openSocket(0); }));
    ASSERT_TRUE(net.runIn("three", [&] { routeless = openSocket(0); }));
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    ASSERT_GE(routeless, 0);

    ASSERT_TRUE(sendText(sender, b, 24700, "direct"));
    EXPECT_EQ(receiveText(receiver), "direct");
    ASSERT_TRUE(sendText(sender, "255.255.255.255", 24700, "limited"));
    EXPECT_EQ(receiveText(receiver), "limited");
    // The subnet's own broadcast needs no default route.
    ASSERT_TRUE(sendText(routeless, net.prefix() + ".255", 24700, "directed"));
    EXPECT_EQ(receiveText(receiver), "directed");
    EXPECT_FALSE(sendText(routeless, "255.255.255.255", 24700, "nowhere"));
    EXPECT_EQ(errno, ENETUNREACH);

    // The test's own namespace does not see the hosts' addresses.
    const int outside = openSocket(0);
    ASSERT_GE(outside, 0);
    sendText(outside, b, 24700, "outside");
    EXPECT_EQ(receiveText(receiver), "");
    for (int fd : {receiver, sender, routeless, outside}) close(fd);
  }
  EXPECT_FALSE(namespaceListed(hostName));
}
