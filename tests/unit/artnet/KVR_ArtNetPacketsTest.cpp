/*
 * Checks the Art-Net packet builders and parsers byte by byte, without a socket. Built packets are
 * compared at fixed offsets, while the parsers get datagrams from two helpers: one writes the
 * identifier and opcode, the other adds a port address, Length and slots on top. The cases sit
 * mostly at the edge of a field: counts, sizes and texts just inside or beyond what it holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "artnet/KVR_ArtNetPackets.h"

namespace P = KVR_ArtNetPackets;

namespace {

// The size must be at least 10: the identifier with its ending zero fills bytes 0 to 7, the opcode
// bytes 8 and 9, low byte first.
std::vector<uint8_t> header(uint16_t op, size_t size) {
  std::vector<uint8_t> d(size, 0);
  std::memcpy(d.data(), "Art-Net", 8);
  d[8] = op & 0xFF;
  d[9] = op >> 8;
  return d;
}

// The size must be at least 18. Length is written as given, whatever the size, so that a test can
// make the two disagree. Each slot byte holds its own offset modulo 256.
std::vector<uint8_t> dmxDatagram(size_t size, unsigned length) {
  auto d = header(P::OpDmx, size);
  d[14] = 0x23;
  d[15] = 0x01;
  d[16] = length >> 8;
  d[17] = length & 0xFF;
  for (size_t i = 18; i < size; ++i) d[i] = static_cast<uint8_t>(i);
  return d;
}

}  // namespace

TEST(KVR_ArtNetPacketsTest, ArtPollMatchesGoldenBytes) {
  const auto p = P::buildPoll(6);
  // The opcode 0x2000 goes low byte first, the protocol version 14 high byte first; the argument 6
  // lands in byte 12.
  const std::vector<uint8_t> golden = {0x41, 0x72, 0x74, 0x2d, 0x4e, 0x65, 0x74,
                                       0x00, 0x00, 0x20, 0x00, 0x0e, 0x06, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.end()), golden);
}

TEST(KVR_ArtNetPacketsTest, ArtDmxLayoutAndLengthOfCopiedSlots) {
  std::vector<uint8_t> slots(600);
  for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<uint8_t>(i + 1);
  // Length is rounded up to an even number and kept between 2 and 512: 23 slots give 24, none give
  // 2, 600 give 512. The copied count is separate, so with 23 slots the 24th announced one, at
  // offset 41, must be zero.
  const struct {
    size_t count;
    unsigned length;
    size_t copied;
  } cases[] = {{24, 24, 24}, {23, 24, 23}, {600, 512, 512}, {0, 2, 0}};
  for (const auto& c : cases) {
    const auto p = P::buildDmx(7, 2, 0x0103, slots.data(), c.count);
    ASSERT_EQ(p.size(), 530u);
    EXPECT_EQ(std::memcmp(p.data(), "Art-Net\0", 8), 0);
    EXPECT_EQ(p[8], 0x00);
    EXPECT_EQ(p[9], 0x50);
    EXPECT_EQ(p[11], 14);
    EXPECT_EQ(p[12], 7);
    EXPECT_EQ(p[13], 2);
    EXPECT_EQ(p[14], 0x03);
    EXPECT_EQ(p[15], 0x01);
    EXPECT_EQ((p[16] << 8) | p[17], static_cast<int>(c.length)) << c.count;
    EXPECT_EQ(std::memcmp(p.data() + 18, slots.data(), c.copied), 0);
    for (size_t i = 18 + c.copied; i < p.size(); ++i) ASSERT_EQ(p[i], 0) << c.count << " at " << i;
  }
}

TEST(KVR_ArtNetPacketsTest, ParseDmxTakesOnlyWhatTheDatagramHolds) {
  // A Length up to 512 must be held in full: 100 bytes hold 82 slots, so 512 is refused. A Length
  // above 512 is cut to the slots held, 512 at most: 300 bytes give 300 - 18 = 282, 1022 bytes
  // give 512.
  const struct {
    size_t size;
    unsigned length;
    bool taken;
    size_t slots;
  } cases[] = {
      {4, 0, false, 0},       // shorter than the header
      {17, 0, false, 0},      // one byte short of the header
      {100, 512, false, 0},   // Length runs past the end
      {20, 2, true, 2},       // exact fit
      {530, 512, true, 512},  // full frame
      {300, 600, true, 282},  // Length above 512 cut to what is held
      {1022, 1000, true, 512},
  };
  for (const auto& c : cases) {
    // The helpers write up to byte 9 or 17, so a shorter datagram is built long enough first and
    // then cut by resize().
    auto d = c.size >= 18 ? dmxDatagram(c.size, c.length) : header(P::OpDmx, c.size >= 10 ? c.size : 10);
    d.resize(c.size);
    P::DmxFrame f;
    ASSERT_EQ(P::parseDmx(d.data(), d.size(), f), c.taken) << c.size << "/" << c.length;
    if (!c.taken) continue;
    EXPECT_EQ(f.portAddress, 0x0123);
    EXPECT_EQ(f.length, c.slots);
    // The frame points into the datagram and holds no copy, so the datagram has to outlive it.
    EXPECT_EQ(f.data, d.data() + 18);
  }
}

TEST(KVR_ArtNetPacketsTest, PollReplyRecordIsAlways239Bytes) {
  auto d = header(P::OpPollReply, 300);
  for (size_t i = 10; i < d.size(); ++i) d[i] = 0xAB;
  bool shortReply = false;
  // The missing tail, from offset 200 on, is filled with zeros and the reply is flagged as short.
  auto r = P::normalizePollReply(d.data(), 200, shortReply);
  EXPECT_TRUE(shortReply);
  EXPECT_EQ(r[199], 0xAB);
  for (size_t i = 200; i < r.size(); ++i) ASSERT_EQ(r[i], 0) << i;
  r = P::normalizePollReply(d.data(), 300, shortReply);
  EXPECT_FALSE(shortReply);
  EXPECT_EQ(r[238], 0xAB);
  // Exactly 239 bytes is the limit case: complete, not short.
  P::normalizePollReply(d.data(), 239, shortReply);
  EXPECT_FALSE(shortReply);
}

TEST(KVR_ArtNetPacketsTest, IdentifierAndOpCodeChecks) {
  auto d = header(P::OpPoll, 14);
  d[7] = 'X';  // only seven bytes are compared
  EXPECT_TRUE(P::isArtNet(d.data(), d.size()));
  EXPECT_EQ(P::opCode(d.data(), d.size()), P::OpPoll);
  d[3] = '_';
  EXPECT_FALSE(P::isArtNet(d.data(), d.size()));
  // Six bytes are too few for the seven compared. The opcode needs ten bytes, so nine give 0.
  EXPECT_FALSE(P::isArtNet(d.data(), 6));
  EXPECT_EQ(P::opCode(d.data(), 9), 0);
}

TEST(KVR_ArtNetPacketsTest, ArtAddressKeepsNamesTerminated) {
  P::AddressFields f;
  f.netSwitch = 0x83;
  f.shortName = std::string(30, 'S');
  f.longName = std::string(80, 'L');
  f.swIn = {0x81, 0x82, 0x83, 0x84};
  f.swOut = {0x91, 0x92, 0x93, 0x94};
  f.subSwitch = 0x85;
  f.command = 0x04;
  const auto p = P::buildAddress(f);
  ASSERT_EQ(p.size(), 107u);
  EXPECT_EQ((p[9] << 8) | p[8], 0x6000);
  EXPECT_EQ(p[12], 0x83);
  EXPECT_EQ(p[13], 0);
  // An 18-byte field takes 17 characters and an ending zero: 30 letters are cut and the zero sits
  // at 14 + 17 = 31. The 64-byte field likewise keeps 63, with its zero at 95.
  EXPECT_EQ(P::readText(p.data() + 14, 18), std::string(17, 'S'));
  EXPECT_EQ(p[31], 0);
  EXPECT_EQ(P::readText(p.data() + 32, 64), std::string(63, 'L'));
  EXPECT_EQ(p[95], 0);
  // The input switches begin at 96 and the output switches end at 103, the two ends of one run of
  // eight bytes.
  EXPECT_EQ(p[96], 0x81);
  EXPECT_EQ(p[103], 0x94);
  EXPECT_EQ(p[104], 0x85);
  EXPECT_EQ(p[106], 0x04);
}

TEST(KVR_ArtNetPacketsTest, ArtInputAndIpProgLayouts) {
  // The third argument holds one byte per port, lowest byte first: 0x01000100 gives 0 for port 0
  // and 1 for ports 1 and 3.
  const auto in = P::buildInput(0, 4, 0x01000100);
  ASSERT_EQ(in.size(), 20u);
  EXPECT_EQ((in[9] << 8) | in[8], 0x7000);
  EXPECT_EQ(in[15], 4);
  EXPECT_EQ(in[16], 0x00);
  EXPECT_EQ(in[17], 0x01);
  EXPECT_EQ(in[19], 0x01);

  const auto ip = P::buildIpProg(false, 0xC0A80105, 0xFFFFFF00);
  ASSERT_EQ(ip.size(), 34u);
  EXPECT_EQ((ip[9] << 8) | ip[8], 0xF800);
  EXPECT_EQ(ip[14], 0x86);
  EXPECT_EQ(ip[16], 0xC0);
  EXPECT_EQ(ip[19], 0x05);
  EXPECT_EQ(ip[20], 0xFF);
  EXPECT_EQ(ip[23], 0x00);
  // With DHCP the command gains bit 0x40 (0x86 becomes 0xC6), and the address and mask stay zero
  // although they were passed.
  const auto dhcp = P::buildIpProg(true, 0xC0A80105, 0xFFFFFF00);
  EXPECT_EQ(dhcp[14], 0xC6);
  for (size_t i = 16; i < 24; ++i) EXPECT_EQ(dhcp[i], 0) << i;

  const auto s = P::buildIpProgShort({1, 2, 3, 4, 5});
  ASSERT_EQ(s.size(), 19u);
  EXPECT_EQ(s[14], 1);
  EXPECT_EQ(s[18], 5);
}

TEST(KVR_ArtNetPacketsTest, IpProgReplyNeeds34Bytes) {
  auto d = header(P::OpIpProgReply, 34);
  d[16] = 10;
  d[19] = 7;
  d[26] = 0x40;
  P::IpProgReply r;
  EXPECT_FALSE(P::parseIpProgReply(d.data(), 33, r));
  ASSERT_TRUE(P::parseIpProgReply(d.data(), 34, r));
  // Bytes 16 to 19 are read high byte first: 10, 0, 0, 7 give 0x0A000007.
  EXPECT_EQ(r.address, 0x0A000007u);
  EXPECT_EQ(r.status, 0x40);
}

TEST(KVR_ArtNetPacketsTest, PollReplyOfAVirtualNode) {
  P::PollReplyFields f;
  f.ipAddress = 0x7F000001;
  f.versionHi = 1;
  f.versionLo = 10;
  f.oem = 0x1234;
  f.estaName = "Z";
  f.shortName = std::string(20, 's');
  f.longName = "long";
  // Six ports are given but four announced. The switch bytes keep only the low digit of a port's
  // values: 0x13 becomes 0x03, 0x24 becomes 0x04.
  f.ports.resize(6, P::PollReplyPort{0xC0, 0x13, 0x24});
  f.style = 1;
  f.mac = {1, 2, 3, 4, 5, 6};
  f.protocol = 3;
  const auto p = P::buildPollReply(f);
  EXPECT_EQ((p[9] << 8) | p[8], 0x2100);
  EXPECT_EQ(p[10], 127);
  EXPECT_EQ(p[13], 1);
  EXPECT_EQ(p[14] | (p[15] << 8), 6454);
  EXPECT_EQ(p[20], 0x12);
  EXPECT_EQ(p[21], 0x34);
  // The ESTA letters go second letter first, so a one-letter name leaves byte 24 zero and puts the
  // letter in byte 25.
  EXPECT_EQ(p[24], 0);
  EXPECT_EQ(p[25], 'Z');
  EXPECT_EQ(p[43], 0);
  EXPECT_EQ(P::readText(p.data() + 44, 64), "long");
  EXPECT_EQ(p[173], 4);
  EXPECT_EQ(p[177], 0xC0);
  EXPECT_EQ(p[186], 0x03);
  EXPECT_EQ(p[190], 0x04);
  EXPECT_EQ(p[200], 1);
  EXPECT_EQ(p[206], 6);
  EXPECT_EQ(p[212], 8);
}
