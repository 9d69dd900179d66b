/*
 * Turns Art-Net fields into packet bytes and back, at fixed offsets and without any shared state.
 * The builders start from a zeroed array of fixed size, so a byte they do not set is sent as 0.
 * The parsers check the size before they read, but leave the ID and opcode to isArtNet and opCode,
 * which should be called first.
 */
#include "artnet/KVR_ArtNetPackets.h"

#include <algorithm>
#include <cstring>

namespace KVR_ArtNetPackets {

namespace {

// The closing zero is part of the ID and is sent with it.
constexpr char kId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};

// ID, OpCode little-endian, then version 0 / 14.
void writeHeader(uint8_t* packet, uint16_t op) {
  std::memcpy(packet, kId, sizeof kId);
  packet[8] = static_cast<uint8_t>(op & 0xFF);
  packet[9] = static_cast<uint8_t>(op >> 8);
  packet[10] = 0;
  packet[11] = 14;
}

// High byte first, unlike the opcode: 0x01020304 is written as 1, 2, 3, 4.
void writeBigEndian32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// At most size - 1 bytes of text, so the field always ends with a zero.
void writeName(uint8_t* field, size_t size, const std::string& text) {
  // No zero is written here; the ending relies on the packet being zeroed beforehand. The size
  // must be at least 1, or size - 1 wraps round.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

bool isArtNet(const uint8_t* data, size_t size) {
  // The size test comes first so that a short datagram is not read past its end. The eighth ID
  // byte is not compared.
  return size >= 7 && std::memcmp(data, kId, 7) == 0;
}

uint16_t opCode(const uint8_t* data, size_t size) {
  // Too short to hold an opcode; 0 stands for none.
  if (size < 10) return 0;
  return static_cast<uint16_t>(data[8] | (data[9] << 8));
}

std::array<uint8_t, PollSize> buildPoll(uint8_t talkToMe) {
  std::array<uint8_t, PollSize> packet{};
  writeHeader(packet.data(), OpPoll);
  packet[12] = talkToMe;
  return packet;
}

std::array<uint8_t, DmxSize> buildDmx(uint8_t sequence, uint8_t physical, uint16_t portAddress, const uint8_t* slots,
                                      size_t count) {
  std::array<uint8_t, DmxSize> packet{};
  writeHeader(packet.data(), OpDmx);
  // A null slots pointer makes the count irrelevant and gives a frame of zeros.
  const size_t copied = slots ? std::min(count, DmxMaxSlots) : 0;
  // The length is rounded up to an even number of at least 2: 0 gives 2, 3 gives 4 and 512 stays
  // 512. The added slot is 0 because the array was zeroed.
  const size_t length = std::max<size_t>(2, (copied + 1) & ~size_t{1});
  packet[12] = sequence;
  packet[13] = physical;
  packet[14] = static_cast<uint8_t>(portAddress & 0xFF);
  packet[15] = static_cast<uint8_t>(portAddress >> 8);
  packet[16] = static_cast<uint8_t>(length >> 8);
  packet[17] = static_cast<uint8_t>(length & 0xFF);
  if (copied) std::memcpy(packet.data() + DmxHeaderSize, slots, copied);
  return packet;
}

bool parseDmx(const uint8_t* data, size_t size, DmxFrame& frame) {
  if (size < DmxHeaderSize) return false;
  const size_t held = size - DmxHeaderSize;
  size_t length = static_cast<size_t>((data[16] << 8) | data[17]);
  // A length above the maximum is replaced by what the datagram holds, but a valid length must be
  // fully present. With 20 slots held, a claimed 600 yields 20 and a claimed 100 is rejected.
  if (length > DmxMaxSlots) {
    length = std::min(held, DmxMaxSlots);
  } else if (length > held) {
    return false;
  }
  frame.portAddress = static_cast<uint16_t>(data[14] | (data[15] << 8));
  // Points into the caller's datagram without copying, so the frame is usable only while that
  // buffer lives.
  frame.data = data + DmxHeaderSize;
  frame.length = length;
  return true;
}

// Gives later readers a full record whatever arrived: a short reply is padded with zeros and
// flagged, a long one is cut.
std::array<uint8_t, PollReplySize> normalizePollReply(const uint8_t* data, size_t size, bool& shortReply) {
  std::array<uint8_t, PollReplySize> record{};
  const size_t kept = std::min(size, PollReplySize);
  if (kept) std::memcpy(record.data(), data, kept);
  shortReply = size < PollReplySize;
  return record;
}

std::array<uint8_t, PollReplySize> buildPollReply(const PollReplyFields& fields) {
  std::array<uint8_t, PollReplySize> packet{};
  // writeHeader does not fit here: a poll reply has no version after the opcode, and its address
  // starts at byte 10.
  std::memcpy(packet.data(), kId, sizeof kId);
  packet[8] = static_cast<uint8_t>(OpPollReply & 0xFF);
  packet[9] = static_cast<uint8_t>(OpPollReply >> 8);
  writeBigEndian32(packet.data() + 10, fields.ipAddress);
  // The port goes low byte first, while the OEM code below goes high byte first.
  packet[14] = static_cast<uint8_t>(Port & 0xFF);
  packet[15] = static_cast<uint8_t>(Port >> 8);
  packet[16] = fields.versionHi;
  packet[17] = fields.versionLo;
  packet[18] = fields.netSwitch;
  packet[19] = fields.subSwitch;
  packet[20] = static_cast<uint8_t>(fields.oem >> 8);
  packet[21] = static_cast<uint8_t>(fields.oem & 0xFF);
  // The two letters are stored in reverse: "AB" puts B in byte 24 and A in byte 25. A missing
  // letter becomes 0.
  packet[24] = fields.estaName.size() >= 2 ? static_cast<uint8_t>(fields.estaName[1]) : 0;
  packet[25] = fields.estaName.empty() ? 0 : static_cast<uint8_t>(fields.estaName[0]);
  writeName(packet.data() + 26, ShortNameSize, fields.shortName);
  writeName(packet.data() + 44, LongNameSize, fields.longName);
  // The packet has room for four ports; further ones are left out.
  const size_t ports = std::min<size_t>(fields.ports.size(), 4);
  packet[173] = static_cast<uint8_t>(ports);
  for (size_t i = 0; i < ports; ++i) {
    packet[174 + i] = fields.ports[i].flags;
    // Only the low four bits fit here, so 0x25 is sent as 5. The upper parts of the address travel
    // in the net and sub switches.
    packet[186 + i] = fields.ports[i].inAddress & 0x0F;
    packet[190 + i] = fields.ports[i].outAddress & 0x0F;
  }
  packet[200] = fields.style;
  std::memcpy(packet.data() + 201, fields.mac.data(), fields.mac.size());
  packet[212] = fields.protocol == 3 ? 8 : 0;
  return packet;
}

std::array<uint8_t, AddressSize> buildAddress(const AddressFields& fields) {
  std::array<uint8_t, AddressSize> packet{};
  writeHeader(packet.data(), OpAddress);
  packet[12] = fields.netSwitch;
  writeName(packet.data() + 14, ShortNameSize, fields.shortName);
  writeName(packet.data() + 32, LongNameSize, fields.longName);
  std::memcpy(packet.data() + 96, fields.swIn.data(), 4);
  std::memcpy(packet.data() + 100, fields.swOut.data(), 4);
  // The sub switch sits far from the net switch at byte 12, and byte 105 between it and the
  // command stays 0.
  packet[104] = fields.subSwitch;
  packet[106] = fields.command;
  return packet;
}

std::array<uint8_t, InputSize> buildInput(uint8_t numPortsHi, uint8_t numPortsLo, uint32_t inputs) {
  std::array<uint8_t, InputSize> packet{};
  writeHeader(packet.data(), OpInput);
  packet[14] = numPortsHi;
  packet[15] = numPortsLo;
  // Low byte first: inputs of 0x0100 sets byte 17 to 1 and leaves the other three at 0.
  for (int i = 0; i < 4; ++i) packet[16 + i] = static_cast<uint8_t>(inputs >> (8 * i));
  return packet;
}

std::array<uint8_t, IpProgSize> buildIpProg(bool dhcp, uint32_t address, uint32_t mask) {
  std::array<uint8_t, IpProgSize> packet{};
  writeHeader(packet.data(), OpIpProg);
  // The two command values differ only in bit 6, which is set for DHCP.
  packet[14] = dhcp ? 0xC6 : 0x86;
  if (!dhcp) {
    writeBigEndian32(packet.data() + 16, address);
    writeBigEndian32(packet.data() + 20, mask);
  }
  return packet;
}

std::array<uint8_t, IpProgShortSize> buildIpProgShort(const std::array<uint8_t, 5>& command) {
  std::array<uint8_t, IpProgShortSize> packet{};
  writeHeader(packet.data(), OpIpProg);
  // The five bytes start where buildIpProg puts its command byte and are sent unchecked.
  std::memcpy(packet.data() + 14, command.data(), command.size());
  return packet;
}

bool parseIpProgReply(const uint8_t* data, size_t size, IpProgReply& reply) {
  if (size < IpProgReplyMinSize) return false;
  // The bytes are widened to unsigned before the shift, since a value of 0x80 or more shifted by
  // 24 does not fit a signed int.
  reply.address = (uint32_t{data[16]} << 24) | (uint32_t{data[17]} << 16) | (uint32_t{data[18]} << 8) | data[19];
  reply.status = data[26];
  return true;
}

std::string readText(const uint8_t* field, size_t size) {
  // The last byte is not read as text, so an 18-byte field without a zero gives 17 characters. A
  // size of 0 gives an empty string.
  const size_t limit = size ? size - 1 : 0;
  size_t length = 0;
  while (length < limit && field[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(field), length);
}

}  // namespace KVR_ArtNetPackets
