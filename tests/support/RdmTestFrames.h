#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// E1.20 frames built by the tests' own hand, from the standard's layout,
// to check the library's encoder and to answer its requests.
namespace rdmtest {

struct Message {
  uint64_t destination = 0;
  uint64_t source = 0;
  uint8_t transaction = 0;
  uint8_t portOrResponseType = 1;
  uint8_t messageCount = 0;
  uint16_t subDevice = 0;
  uint8_t commandClass = 0;
  uint16_t pid = 0;
  std::vector<uint8_t> data;
};

inline void putUid(std::vector<uint8_t>& out, uint64_t uid) {
  for (int shift = 40; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(uid >> shift));
}

inline uint64_t getUid(const std::vector<uint8_t>& frame, size_t offset) {
  uint64_t uid = 0;
  for (size_t i = 0; i < 6; ++i) uid = (uid << 8) | frame.at(offset + i);
  return uid;
}

// Start code through checksum.
inline std::vector<uint8_t> encode(const Message& m) {
  std::vector<uint8_t> out = {0xCC, 0x01, static_cast<uint8_t>(24 + m.data.size())};
  putUid(out, m.destination);
  putUid(out, m.source);
  out.insert(out.end(), {m.transaction, m.portOrResponseType, m.messageCount, static_cast<uint8_t>(m.subDevice >> 8),
                         static_cast<uint8_t>(m.subDevice), m.commandClass, static_cast<uint8_t>(m.pid >> 8),
                         static_cast<uint8_t>(m.pid), static_cast<uint8_t>(m.data.size())});
  out.insert(out.end(), m.data.begin(), m.data.end());
  unsigned int sum = 0;
  for (uint8_t byte : out) sum += byte;
  out.push_back(static_cast<uint8_t>(sum >> 8));
  out.push_back(static_cast<uint8_t>(sum));
  return out;
}

inline Message decode(const std::vector<uint8_t>& frame) {
  Message m;
  m.destination = getUid(frame, 3);
  m.source = getUid(frame, 9);
  m.transaction = frame.at(15);
  m.portOrResponseType = frame.at(16);
  m.messageCount = frame.at(17);
  m.subDevice = static_cast<uint16_t>((frame.at(18) << 8) | frame.at(19));
  m.commandClass = frame.at(20);
  m.pid = static_cast<uint16_t>((frame.at(21) << 8) | frame.at(22));
  m.data.assign(frame.begin() + 24, frame.begin() + 24 + frame.at(23));
  return m;
}

// The answer of responder to request, with the given response type and
// data.
inline std::vector<uint8_t> reply(const std::vector<uint8_t>& request, uint64_t responder, uint8_t responseType,
                                  std::vector<uint8_t> data) {
  Message in = decode(request);
  Message out;
  out.destination = in.source;
  out.source = responder;
  out.transaction = in.transaction;
  out.portOrResponseType = responseType;
  out.commandClass = static_cast<uint8_t>(in.commandClass + 1);
  out.pid = in.pid;
  out.data = std::move(data);
  return encode(out);
}

// A discovery response: 0 to 7 preamble bytes, the separator, the UID and
// its checksum with each byte sent as (b | 0xAA, b | 0x55).
inline std::vector<uint8_t> discoveryResponse(uint64_t uid, size_t preamble = 7) {
  std::vector<uint8_t> out(preamble, 0xFE);
  out.push_back(0xAA);
  unsigned int sum = 0;
  for (int shift = 40; shift >= 0; shift -= 8) {
    uint8_t byte = static_cast<uint8_t>(uid >> shift);
    out.push_back(byte | 0xAA);
    out.push_back(byte | 0x55);
    sum += (byte | 0xAA) + (byte | 0x55);
  }
  for (uint8_t byte : {static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)}) {
    out.push_back(byte | 0xAA);
    out.push_back(byte | 0x55);
  }
  return out;
}

}  // namespace rdmtest
