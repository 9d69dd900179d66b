#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

// A TCP port free now in the calling thread's network namespace, for a
// server the test has the library open next on a fixed port. 0 when none is.
//
// The port lies below the system's range of ephemeral ports, where the
// system hands out no port by itself: a port of that range, given away and
// closed again, may go to another process's socket (a parallel test's
// connection) before the library binds it. Each process starts its scan at
// a place of its own, so that tests running side by side do not pick the
// same port.
inline unsigned short freeTcpPort() {
  static const unsigned lowestEphemeral = [] {
    unsigned low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> low;
    return low > 2048 ? low : 32768u;
  }();
  const unsigned first = lowestEphemeral / 2;
  const unsigned count = lowestEphemeral - first;
  static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 2654435761u};
  for (unsigned tries = 0; tries < count; ++tries) {
    const unsigned short port = static_cast<unsigned short>(first + next.fetch_add(1) % count);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}
