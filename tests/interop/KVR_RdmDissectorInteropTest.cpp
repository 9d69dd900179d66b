#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interop/InteropProcess.h"
#include "support/LoopbackDmxUniverse.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16be(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void put32le(std::ofstream& file, uint32_t value) {
  for (int i = 0; i < 4; ++i) file.put(static_cast<char>(value >> (8 * i)));
}

// One RDM frame as Wireshark sees it on the wire: an ArtRdm packet (Art-Net
// protocol 14) in a UDP datagram from and to 127.0.0.1:6454.
Bytes artRdmDatagram(const Bytes& rdm) {
  Bytes artNet = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x83, 0, 14, 0x01};
  artNet.insert(artNet.end(), 9, 0);    // filler, spare, net
  artNet.insert(artNet.end(), {0, 0});  // command ArProcess, address
  artNet.insert(artNet.end(), rdm.begin(), rdm.end());
  Bytes udp;
  put16be(udp, 6454);
  put16be(udp, 6454);
  put16be(udp, static_cast<uint16_t>(8 + artNet.size()));
  put16be(udp, 0);
  udp.insert(udp.end(), artNet.begin(), artNet.end());
  Bytes ip = {0x45, 0};
  put16be(ip, static_cast<uint16_t>(20 + udp.size()));
  ip.insert(ip.end(), {0, 0, 0, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1});
  unsigned int sum = 0;
  for (size_t i = 0; i < ip.size(); i += 2) sum += (ip[i] << 8) | ip[i + 1];
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  ip[10] = static_cast<uint8_t>(~sum >> 8);
  ip[11] = static_cast<uint8_t>(~sum);
  ip.insert(ip.end(), udp.begin(), udp.end());
  return ip;
}

// A capture file of raw IPv4 packets.
void writeCapture(const std::string& path, const std::vector<Bytes>& packets) {
  std::ofstream file(path, std::ios::binary);
  put32le(file, 0xA1B2C3D4);
  put32le(file, 2 | (4u << 16));  // version 2.4
  put32le(file, 0);
  put32le(file, 0);
  put32le(file, 65535);
  put32le(file, 101);  // raw IP
  for (const Bytes& packet : packets) {
    put32le(file, 0);
    put32le(file, 0);
    put32le(file, static_cast<uint32_t>(packet.size()));
    put32le(file, static_cast<uint32_t>(packet.size()));
    file.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
  }
}

// Frames the library's RDM engine encodes pass Wireshark's RDM dissector
// with a good checksum and the fields they were made with.
TEST(KVR_RdmDissectorInteropTest, EncodedRequestsAreWellFormedE120) {
  if (!interop::available("tshark")) GTEST_SKIP() << "needs tshark";
  LoopbackDmxUniverse port(KVR_DmxUniverseConfiguration(512, true, true, true), nullptr, 0);
  port.setRdmDeviceId(0x01020304);
  struct Request {
    uint8_t commandClass;
    uint16_t pid;
    Bytes data;
  };
  const std::vector<Request> requests = {
      {0x20, 0x0060, {}}, {0x30, 0x00F0, {0x01, 0x2C}}, {0x30, 0x0082, Bytes{'K', 'a', 'v', 'r', 'o', 'n', 'e'}},
      {0x20, 0x0050, {}}, {0x30, 0x1000, {0x01}},       {0x30, 0x0082, Bytes(231, 0xFF)},
  };
  for (const Request& r : requests) {
    port.responder().ack({});
    KVR_RdmConstant::RdmCommandClass cc = 0;
    KVR_RdmConstant::RdmPid pid = 0;
    Bytes reply;
    ASSERT_TRUE(port.rdmSendAndReceive(0x123456789ABCULL, r.commandClass, r.pid, r.data, cc, pid, reply));
  }
  std::vector<Bytes> frames = port.rdmFramesSent();
  ASSERT_EQ(frames.size(), requests.size());
  // A damaged copy of the first frame shows that the dissector's check bites.
  Bytes damaged = frames[0];
  damaged.back() ^= 0x01;
  frames.push_back(damaged);

  interop::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::vector<Bytes> packets;
  for (const Bytes& frame : frames) packets.push_back(artRdmDatagram(frame));
  writeCapture(dir.path() + "/rdm.pcap", packets);

  interop::Process tshark;
  ASSERT_TRUE(tshark.start(
      {"tshark", "-r", dir.path() + "/rdm.pcap", "-T", "fields", "-E", "separator=,", "-e", "rdm.checksum.status", "-e",
       "rdm.len", "-e", "rdm.tn", "-e", "rdm.cc", "-e", "rdm.pid", "-e", "rdm.src"},
      dir.path() + "/out.txt", dir.path() + "/err.txt"));
  ASSERT_EQ(tshark.wait(60), 0) << interop::readFile(dir.path() + "/err.txt");

  std::vector<std::string> lines;
  std::stringstream out(interop::readFile(dir.path() + "/out.txt"));
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), frames.size()) << interop::readFile(dir.path() + "/out.txt");
  for (size_t i = 0; i < requests.size(); ++i) {
    char expected[96];
    std::snprintf(expected, sizeof expected, "1,%zu,%zu,0x%02x,0x%04x,5a4501020304", 24 + requests[i].data.size(),
                  i + 1, requests[i].commandClass, requests[i].pid);
    EXPECT_EQ(lines[i], expected) << i;
  }
  EXPECT_EQ(lines.back().substr(0, 2), "0,");
}

}  // namespace
