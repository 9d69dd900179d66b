/*
 * Builds sample Art-Net packets with the library's packet builders, adds one DMX datagram caught
 * from the real broadcast path, and has tshark decode them all. The payloads are wrapped as
 * loopback UDP frames in a capture file, so tshark reads them offline. The order of the packet
 * table carries through to tshark's output, where line i is checked against packet i.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "artnet/KVR_ArtNetBroadcastTarget.h"
#include "artnet/KVR_ArtNetPackets.h"
#include "interop/InteropProcess.h"
#include "interop/LoopbackCapture.h"
#include "kavrone/artnet/KVR_ArtNetInterface.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/net/KVR_UdpSocket.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace P = KVR_ArtNetPackets;

template <size_t N>
Bytes bytes(const std::array<uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

// What the broadcast sender puts on the wire, caught on a loopback socket.
Bytes senderDatagram() {
  // The receiver binds first, because port 0 lets the system pick a free port that the target then
  // needs. A failed bind or a timeout gives an empty result, which the size check in the test
  // reports.
  KVR_UdpSocket receiver;
  if (!receiver.bind(0, KVR_HostAddress::Ipv4LoopBackAddress(), false) || !receiver.setTimeout(5000)) return {};
  KVR_ArtNetBroadcastTarget target;
  target.port = receiver.getLocalPort();
  target.addresses = {KVR_HostAddress::Ipv4LoopBackAddress()};
  KVR_ArtNetBroadcastTarget::set(target);
  KVR_DmxSecuredBuffer buffer(24);
  for (unsigned i = 0; i < 24; ++i) buffer.setValue(i, i * 10);
  Bytes datagram;
  KVR_HostAddress from;
  if (KVR_ArtNetInterface::initSendArtNetDmxOldWay() && KVR_ArtNetInterface::sendArtNetDmxOldWay(0x0103, buffer))
    receiver.receiveFrom(datagram, from);
  KVR_ArtNetInterface::finalyzeSendArtNetDmxOldWay();
  // The target is static state shared by the whole process, so the default is put back; later
  // sends would otherwise still go to this closed port.
  KVR_ArtNetBroadcastTarget::set(KVR_ArtNetBroadcastTarget());
  return datagram;
}

}  // namespace

// Every packet the library sends decodes in Wireshark's Art-Net dissector as
// the packet it is meant to be, without a malformed-packet mark.
TEST(KVR_ArtNetDissectorInteropTest, SentPacketsDecodeCleanly) {
  if (!interop::available("tshark")) GTEST_SKIP() << "needs tshark";
  interop::TempDir dir;
  ASSERT_FALSE(dir.path().empty());

  const Bytes sent = senderDatagram();
  // 18 header bytes plus 512 slots: the 24-slot buffer goes out as a full universe.
  ASSERT_EQ(sent.size(), 530u);
  std::vector<uint8_t> slots(512, 7);
  P::AddressFields address;
  address.netSwitch = 0x83;
  address.shortName = "short name";
  // 80 characters exceed the 64-byte long name field, and the 20 of the reply's short name exceed
  // its 18 bytes, so the builders have to cut them.
  address.longName = std::string(80, 'L');
  address.swIn = {0x81, 0x82, 0x83, 0x84};
  address.swOut = {0x81, 0x82, 0x83, 0x84};
  address.subSwitch = 0x85;
  P::PollReplyFields reply;
  reply.ipAddress = 0x7F000001;
  reply.shortName = std::string(20, 'S');
  reply.longName = "virtual node";
  reply.estaName = "ZL";
  reply.ports.assign(2, P::PollReplyPort{0x80, 1, 2});
  reply.protocol = 3;
  const std::vector<std::pair<Bytes, std::string>> packets = {
      {bytes(P::buildPoll(6)), "0x2000"},
      {bytes(P::buildPollReply(reply)), "0x2100"},
      {sent, "0x5000"},
      {bytes(P::buildDmx(1, 1, 0x7FFF, slots.data(), slots.size())), "0x5000"},
      {bytes(P::buildDmx(255, 4, 0, slots.data(), 23)), "0x5000"},
      {bytes(P::buildAddress(address)), "0x6000"},
      {bytes(P::buildInput(0, 4, 0x01000100)), "0x7000"},
      {bytes(P::buildIpProg(false, 0xC0A80105, 0xFFFFFF00)), "0xf800"},
      {bytes(P::buildIpProg(true, 0, 0)), "0xf800"},
  };
  std::vector<Bytes> frames;
  for (const auto& p : packets) frames.push_back(interop::loopbackUdpPacket(p.first, 6454));
  interop::writeRawIpCapture(dir.path() + "/artnet.pcap", frames);

  interop::Process tshark;
  ASSERT_TRUE(
      tshark.start({"tshark", "-r", dir.path() + "/artnet.pcap", "-d", "udp.port==6454,artnet", "-T", "fields", "-E",
                    "separator=,", "-e", "artnet.header.opcode", "-e", "_ws.malformed", "-e", "_ws.expert.severity"},
                   dir.path() + "/out.txt", dir.path() + "/err.txt"));
  ASSERT_EQ(tshark.wait(60), 0) << interop::readFile(dir.path() + "/err.txt");

  std::vector<std::string> lines;
  std::stringstream out(interop::readFile(dir.path() + "/out.txt"));
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), packets.size()) << interop::readFile(dir.path() + "/out.txt");
  // Fields that are absent print as nothing, so a good packet gives "0x5000,,": the opcode, then
  // empty malformed and severity columns.
  for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(lines[i], packets[i].second + ",,") << "packet " << i;
}
