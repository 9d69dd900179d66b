#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "interop/InteropProcess.h"
#include "kavrone/net/KVR_NetworksManager.h"
#include "kavrone/net/KVR_UdpSocket.h"

namespace {

// The part that runs inside the namespace: this test program started again
// by "ip netns exec" with KVR_BROADCAST_CHILD set to "<capture file>;<result
// file>". It broadcasts through the library on the namespace's adapters and
// writes what it saw to the result file.
int broadcastInsideNamespace(const std::string& capture, const std::string& resultFile) {
  class CountingDelayer : public KVR_Delayer {
   public:
    uint32_t delay() override { return ++count; }
    uint32_t count = 0;
  } delayer;
  std::ofstream result(resultFile);
  KVR_NetworksManager manager;
  std::list<const KVR_Network*> networks = manager.getUsedNetworks();
  for (const KVR_Network* network : networks) {
    result << network->getName() << " " << network->getAddress().toString() << "/"
           << network->getNetworkMask().toString() << "\n";
  }
  KVR_UdpSocket socket;
  if (!socket.openClient()) return 2;
  // Port 9997 only tells that the capture runs (tshark may take a while to
  // start), 9998 that the broadcast is over.
  KVR_HostAddress marker(10, 255, 255, 255);
  bool capturing = interop::waitFor(
      [&] {
        socket.sendTo("?", 1, marker, 9997);
        return interop::readFile(capture).find("\t9997") != std::string::npos;
      },
      90);
  if (!capturing) return 3;
  bool sent = socket.broadcast("DMX", 3, 9999, networks, &delayer);
  socket.sendTo("!", 1, marker, 9998);
  result << "sent " << sent << " delays " << delayer.count << "\n";
  return 0;
}

// Runs the inside part before the tests when this program is that child.
const bool g_child = [] {
  const char* child = std::getenv("KVR_BROADCAST_CHILD");
  if (!child) return false;
  std::string files(child);
  size_t separator = files.find(';');
  std::_Exit(broadcastInsideNamespace(files.substr(0, separator), files.substr(separator + 1)));
}();

// A network namespace with two adapters on veth pairs, 192.168.1.20/24 and
// 10.0.0.5/8, and a default route (through the first) for 255.255.255.255.
class NetworkNamespace {
 public:
  NetworkNamespace() : m_name("kvrtest" + std::to_string(getpid())) {
    const std::string ip = "ip -n " + m_name + " ";
    m_ok = interop::run("ip netns add " + m_name) && interop::run(ip + "link add va0 type veth peer name va1") &&
           interop::run(ip + "link add vb0 type veth peer name vb1") &&
           interop::run(ip + "addr add 192.168.1.20/24 dev va0") && interop::run(ip + "addr add 10.0.0.5/8 dev vb0");
    for (const char* link : {"va0", "va1", "vb0", "vb1"}) m_ok = m_ok && interop::run(ip + "link set " + link + " up");
    m_ok = m_ok && interop::run(ip + "route add default dev va0");
  }
  ~NetworkNamespace() { interop::run("ip netns del " + m_name); }
  bool ok() const { return m_ok; }
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  bool m_ok = false;
};

TEST(KVR_BroadcastInteropTest, BroadcastGoesToEveryNetworkInOrderWithOnePausePerDatagram) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  if (!interop::available("ip") || !interop::available("tshark")) GTEST_SKIP() << "needs iproute2 and tshark";
  NetworkNamespace space;
  if (!space.ok()) GTEST_SKIP() << "cannot create a network namespace with veth pairs here";

  interop::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string capture = dir.path() + "/capture.txt", result = dir.path() + "/result.txt";
  // What leaves the namespace's adapters, one line per datagram.
  interop::Process tshark;
  ASSERT_TRUE(
      tshark.start({"ip", "netns", "exec", space.name(), "tshark", "-i", "any", "-l", "-n", "-f",
                    "outbound and udp dst portrange 9997-9999", "-T", "fields", "-e", "ip.dst", "-e", "udp.dstport"},
                   capture, dir.path() + "/tshark.err"));
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  setenv("KVR_BROADCAST_CHILD", (capture + ";" + result).c_str(), 1);
  interop::Process child;
  bool started =
      child.start({"ip", "netns", "exec", space.name(), self}, dir.path() + "/child.out", dir.path() + "/child.err");
  unsetenv("KVR_BROADCAST_CHILD");
  ASSERT_TRUE(started);
  ASSERT_EQ(child.wait(120), 0) << interop::readFile(dir.path() + "/tshark.err");
  interop::waitFor([&] { return interop::readFile(capture).find("\t9998") != std::string::npos; });
  tshark.stop(SIGINT);

  EXPECT_EQ(interop::readFile(result), "va0 192.168.1.20/255.255.255.0\nvb0 10.0.0.5/255.0.0.0\nsent 1 delays 3\n");
  std::vector<std::string> seen;
  std::stringstream lines(interop::readFile(capture));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\t9997") == std::string::npos) seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"255.255.255.255\t9999", "192.168.1.255\t9999", "10.255.255.255\t9999",
                                            "10.255.255.255\t9998"}));
}

}  // namespace
