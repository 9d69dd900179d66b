#include "runtime/values/KVR_HostAddressPlateform.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

static_assert(sizeof(sockaddr_in) == 16, "the host-address record is the IPv4 socket address");

KVR_HostAddressPlateform::Resolution KVR_HostAddressPlateform::resolve(const std::string& name,
                                                                       std::vector<Record>& records,
                                                                       unsigned int& systemError) {
  systemError = 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One entry per address (without a socket type the resolver repeats each
  // address once per type).
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int code = getaddrinfo(name.c_str(), nullptr, &hints, &list);
  switch (code) {
    case 0:
      break;
    // With IPv4 asked for, "no IPv4 address" is the same answer as "no such name".
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return Resolution::NoName;
    case EAI_SERVICE:
      return Resolution::Service;
    case EAI_FAMILY:
      return Resolution::Family;
    case EAI_SOCKTYPE:
      return Resolution::SocketType;
    case EAI_AGAIN:
      return Resolution::TryAgain;
    case EAI_FAIL:
      return Resolution::Failure;
    case EAI_MEMORY:
      return Resolution::Memory;
    case EAI_BADFLAGS:
      return Resolution::BadFlags;
    case EAI_SYSTEM:
      systemError = static_cast<unsigned int>(errno);
      return Resolution::System;
    default:
      return Resolution::Other;
  }
  for (addrinfo* entry = list; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
    Record record{};
    sockaddr_in address{};
    std::memcpy(&address, entry->ai_addr, sizeof address);
    address.sin_port = 0;
    std::memcpy(record.data(), &address, sizeof address);
    records.push_back(record);
  }
  freeaddrinfo(list);
  return Resolution::Ok;
}

bool KVR_HostAddressPlateform::toText(const Record& record, std::string& text, unsigned int& systemError) {
  sockaddr_in address{};
  std::memcpy(&address, record.data(), sizeof address);
  if (address.sin_family != AF_INET) {
    systemError = EAFNOSUPPORT;
    return false;
  }
  char buffer[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer)) {
    systemError = static_cast<unsigned int>(errno);
    return false;
  }
  text = buffer;
  if (address.sin_port != 0) {
    // Appended in two steps: ":" + to_string(...) trips a false -Wrestrict in g++ 12 at -O3.
    text += ':';
    text += std::to_string(ntohs(address.sin_port));
  }
  return true;
}
