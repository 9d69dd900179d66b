#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// What both sides of the simulated device need of the sockets: an IPv4
// socket address and the "a.b.c.d:port" text of the log.
inline sockaddr_in zelNetSimSocketAddress(uint32_t hostOrderAddress, uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(hostOrderAddress);
  where.sin_port = htons(port);
  return where;
}

inline std::string zelNetSimPeerText(uint32_t hostOrderAddress, uint16_t port) {
  return std::to_string(hostOrderAddress >> 24) + "." + std::to_string((hostOrderAddress >> 16) & 255) + "." +
         std::to_string((hostOrderAddress >> 8) & 255) + "." + std::to_string(hostOrderAddress & 255) + ":" +
         std::to_string(port);
}

// A port of the socket type (SOCK_DGRAM, SOCK_STREAM) that no socket of any
// address uses now: the one the kernel gives a socket bound to every
// address; 0 when none could be had. A port picked for one address alone may
// be another test program's on the next address (tests run side by side).
inline uint16_t zelNetSimPortFreeOnEveryAddress(int type) {
  const int probe = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (probe < 0) return 0;
  sockaddr_in any = zelNetSimSocketAddress(INADDR_ANY, 0);
  socklen_t length = sizeof any;
  uint16_t port = 0;
  if (::bind(probe, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length) == 0) {
    port = ntohs(any.sin_port);
  }
  ::close(probe);
  return port;
}
