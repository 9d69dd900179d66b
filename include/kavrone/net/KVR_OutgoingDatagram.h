#pragma once

#include <cstdint>

// One datagram of a batch send: its bytes and its IPv4 destination, address
// and port in host order.
struct KVR_OutgoingDatagram {
  const void* data = nullptr;
  unsigned int length = 0;
  uint32_t address = 0;
  uint16_t port = 0;
};
