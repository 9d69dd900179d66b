/*
 * Runs a local chronyd on UDP port 123 and checks that the NTP client's time lies within two
 * seconds of the system clock. It skips without root, chrony or a free port, then writes a
 * configuration, starts the daemon and polls it through the client itself.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "interop/InteropProcess.h"
#include "kavrone/net/KVR_NtpClient.h"

namespace {

bool udpPortFree(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

TEST(KVR_NtpInteropTest, TimeFromChronyIsNearTheSystemClock) {
  if (geteuid() != 0) GTEST_SKIP() << "chronyd serving port 123 needs root";
  if (!interop::available("chronyd")) GTEST_SKIP() << "needs chrony";
  if (!udpPortFree(123)) GTEST_SKIP() << "UDP port 123 on 127.0.0.1 is taken";
  interop::TempDir dir;
  // chronyd drops its privileges: its files live in a directory it may write.
  chmod(dir.path().c_str(), 0777);
  const std::string config = dir.path() + "/chrony.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // chronyd reads it. "local stratum 8" lets the daemon serve its own clock without an upstream
  // source.
  std::ofstream(config) << "port 123\nbindaddress 127.0.0.1\nallow 127.0.0.1\nlocal stratum 8\ncmdport 0\npidfile "
                        << dir.path() << "/chronyd.pid\n";
  interop::Process chronyd;
  // -x: serve time without touching the system clock; -d: stay in front.
  ASSERT_TRUE(chronyd.start({"chronyd", "-x", "-d", "-f", config}, dir.path() + "/out.txt", dir.path() + "/err.txt"));

  unsigned long long seconds = 0;
  ASSERT_TRUE(interop::waitFor([&] { return KVR_NtpClient::getNtpTime(seconds, "127.0.0.1"); }))
      << interop::readFile(dir.path() + "/out.txt");
  // Both sides are made signed first: an unsigned difference would wrap to a huge value if the
  // answer were one second behind.
  long long difference = static_cast<long long>(seconds) - static_cast<long long>(std::time(nullptr));
  EXPECT_LE(std::llabs(difference), 2);
}

}  // namespace
