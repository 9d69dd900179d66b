#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Builders and parsers of the Art-Net packets the library speaks (protocol
// version 14, UDP port 6454). Builders fill a buffer of the packet's full
// length, every field not named zero. Parsers never read past the bytes they
// are given.
namespace KVR_ArtNetPackets {

constexpr unsigned short Port = 6454;
constexpr uint16_t OpPoll = 0x2000;
constexpr uint16_t OpPollReply = 0x2100;
constexpr uint16_t OpDmx = 0x5000;
constexpr uint16_t OpAddress = 0x6000;
constexpr uint16_t OpInput = 0x7000;
constexpr uint16_t OpIpProg = 0xF800;
constexpr uint16_t OpIpProgReply = 0xF900;

constexpr size_t PollSize = 14;
constexpr size_t PollReplySize = 239;
constexpr size_t DmxHeaderSize = 18;
constexpr size_t DmxSize = 530;
constexpr size_t DmxMaxSlots = 512;
constexpr size_t AddressSize = 107;
constexpr size_t InputSize = 20;
constexpr size_t IpProgSize = 34;
constexpr size_t IpProgShortSize = 19;
constexpr size_t IpProgReplyMinSize = 34;
constexpr size_t ShortNameSize = 18;
constexpr size_t LongNameSize = 64;

// True when the first seven bytes are "Art-Net" (the eighth is not looked at).
bool isArtNet(const uint8_t* data, size_t size);
// The little-endian OpCode at offset 8; 0 when the datagram is too short.
uint16_t opCode(const uint8_t* data, size_t size);

std::array<uint8_t, PollSize> buildPoll(uint8_t talkToMe);

// An ArtDmx of 530 bytes. At most 512 slots are copied; Length is the number
// copied rounded up to even (2 at least), so a receiver never sees a Length
// beyond the data the packet carries.
std::array<uint8_t, DmxSize> buildDmx(uint8_t sequence, uint8_t physical, uint16_t portAddress, const uint8_t* slots,
                                      size_t count);

struct DmxFrame {
  uint16_t portAddress = 0;
  const uint8_t* data = nullptr;  // points into the parsed datagram
  size_t length = 0;
};
// An ArtDmx datagram's port address and data. False for a datagram shorter
// than its 18-byte header or whose Length (up to 512) runs past its end; a
// Length above 512 is cut to what the datagram holds, at most 512.
bool parseDmx(const uint8_t* data, size_t size, DmxFrame& frame);

// A received ArtPollReply as the 239-byte record: cut when longer, zero
// filled when shorter (then shortReply is set).
std::array<uint8_t, PollReplySize> normalizePollReply(const uint8_t* data, size_t size, bool& shortReply);

struct PollReplyPort {
  uint8_t flags = 0;  // protocol bits 0-5, bit 6 input, bit 7 output
  uint8_t inAddress = 0;
  uint8_t outAddress = 0;
};
struct PollReplyFields {
  uint32_t ipAddress = 0;  // host order
  uint8_t versionHi = 0;
  uint8_t versionLo = 0;
  uint8_t netSwitch = 0;
  uint8_t subSwitch = 0;
  uint16_t oem = 0;
  std::string estaName;
  std::string shortName;
  std::string longName;
  std::vector<PollReplyPort> ports;  // the first four are announced
  uint8_t style = 0;
  std::array<uint8_t, 6> mac{};
  int protocol = 2;  // 3 marks 15-bit port addresses in Status2
};
std::array<uint8_t, PollReplySize> buildPollReply(const PollReplyFields& fields);

struct AddressFields {
  uint8_t netSwitch = 0;
  std::string shortName;
  std::string longName;
  std::array<uint8_t, 4> swIn{};
  std::array<uint8_t, 4> swOut{};
  uint8_t subSwitch = 0;
  uint8_t command = 0;
};
// Names are written with a terminating zero inside their 18 and 64 bytes.
std::array<uint8_t, AddressSize> buildAddress(const AddressFields& fields);

std::array<uint8_t, InputSize> buildInput(uint8_t numPortsHi, uint8_t numPortsLo, uint32_t inputs);

// Addresses in host order; with DHCP both are sent as zero.
std::array<uint8_t, IpProgSize> buildIpProg(bool dhcp, uint32_t address, uint32_t mask);
std::array<uint8_t, IpProgShortSize> buildIpProgShort(const std::array<uint8_t, 5>& command);

struct IpProgReply {
  uint32_t address = 0;  // host order
  uint8_t status = 0;
};
// False unless the datagram holds at least 34 bytes.
bool parseIpProgReply(const uint8_t* data, size_t size, IpProgReply& reply);

// A text field of a reply image: at most size - 1 characters, up to the first zero.
std::string readText(const uint8_t* field, size_t size);

}  // namespace KVR_ArtNetPackets
