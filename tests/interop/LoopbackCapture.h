#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Capture files for a dissector to read: payloads wrapped in raw IPv4/UDP
// packets from and to 127.0.0.1, written as a classic pcap file.
namespace interop {

using Bytes = std::vector<uint8_t>;

inline void put16be(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// One UDP payload from and to 127.0.0.1:port, with a correct IP checksum.
inline Bytes loopbackUdpPacket(const Bytes& payload, uint16_t port) {
  Bytes udp;
  put16be(udp, port);
  put16be(udp, port);
  put16be(udp, static_cast<uint16_t>(8 + payload.size()));
  put16be(udp, 0);
  udp.insert(udp.end(), payload.begin(), payload.end());
  const auto length = static_cast<uint16_t>(20 + udp.size());
  Bytes ip = {0x45, 0, uint8_t(length >> 8), uint8_t(length), 0, 0, 0, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
  unsigned int sum = 0;
  for (size_t i = 0; i < ip.size(); i += 2) sum += (ip[i] << 8) | ip[i + 1];
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  ip[10] = static_cast<uint8_t>(~sum >> 8);
  ip[11] = static_cast<uint8_t>(~sum);
  Bytes packet(ip.size() + udp.size());
  std::copy(udp.begin(), udp.end(), std::copy(ip.begin(), ip.end(), packet.begin()));
  return packet;
}

// A pcap file (version 2.4, link type raw IP) of the packets.
inline void writeRawIpCapture(const std::string& path, const std::vector<Bytes>& packets) {
  std::ofstream file(path, std::ios::binary);
  auto put32le = [&file](uint32_t value) {
    for (int i = 0; i < 4; ++i) file.put(static_cast<char>(value >> (8 * i)));
  };
  put32le(0xA1B2C3D4);
  put32le(2 | (4u << 16));
  put32le(0);
  put32le(0);
  put32le(65535);
  put32le(101);
  for (const Bytes& packet : packets) {
    put32le(0);
    put32le(0);
    put32le(static_cast<uint32_t>(packet.size()));
    put32le(static_cast<uint32_t>(packet.size()));
    file.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
  }
}

}  // namespace interop
