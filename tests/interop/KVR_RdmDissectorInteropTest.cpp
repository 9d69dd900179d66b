#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interop/InteropProcess.h"
#include "interop/LoopbackCapture.h"
#include "support/LoopbackDmxUniverse.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One RDM frame as Wireshark sees it on the wire: an ArtRdm packet (Art-Net
// protocol 14) in a UDP datagram from and to 127.0.0.1:6454.
Bytes artRdmDatagram(const Bytes& rdm) {
  Bytes artNet = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x83, 0, 14, 0x01};
  artNet.insert(artNet.end(), 9, 0);    // filler, spare, net
  artNet.insert(artNet.end(), {0, 0});  // command ArProcess, address
  artNet.insert(artNet.end(), rdm.begin(), rdm.end());
  return interop::loopbackUdpPacket(artNet, 6454);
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
  interop::writeRawIpCapture(dir.path() + "/rdm.pcap", packets);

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
