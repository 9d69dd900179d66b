#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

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
