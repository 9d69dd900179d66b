// libFuzzer target: the Art-Net packet parsers on arbitrary datagrams, as the
// bus receive thread would hand them over (at most 1022 bytes).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "artnet/KVR_ArtNetPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1022) size = 1022;
  // An exact-size copy so that any read past the datagram is reported.
  std::vector<uint8_t> datagram(data, data + size);
  const uint8_t* d = datagram.data();
  namespace P = KVR_ArtNetPackets;
  volatile unsigned sink = P::isArtNet(d, size) + P::opCode(d, size);
  P::DmxFrame frame;
  if (P::parseDmx(d, size, frame)) {
    unsigned sum = frame.portAddress;
    for (size_t i = 0; i < frame.length; ++i) sum += frame.data[i];
    sink = sink + sum;
  }
  bool shortReply = false;
  const auto record = P::normalizePollReply(d, size, shortReply);
  sink = sink + record[238] + shortReply;
  sink = sink + static_cast<unsigned>(P::readText(record.data() + 26, P::ShortNameSize).size());
  sink = sink + static_cast<unsigned>(P::readText(record.data() + 44, P::LongNameSize).size());
  P::IpProgReply reply;
  if (P::parseIpProgReply(d, size, reply)) sink = sink + reply.address + reply.status;
  (void)sink;
  return 0;
}
