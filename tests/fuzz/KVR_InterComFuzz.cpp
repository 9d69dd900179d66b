// Datagrams of the link between library instances, as the link's receive
// thread hands them over, and the reassembly of a configuration from the
// chunks another process sends.
//
// The input is a list of records: one flag byte, a 16-bit little-endian
// length (taken modulo 1023, the largest datagram and one) and that many
// bytes of datagram. Flag bit 0 says the datagram came from another machine,
// bit 1 that the configuration request expects the first chunk's sender
// only. Every datagram goes through the parser, then into a link (which has
// no socket, so its answers go nowhere) and, when it is a chunk, into a
// pending configuration request.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "intercom/KVR_InterComDatagram.h"
#include "intercom/KVR_InterComReply.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/intercom/KVR_InterCom.h"
#include "support/FakeInterComLink.h"
#include "support/HostDoubles.h"
#include "support/ManualClock.h"

namespace {

using D = KVR_InterComDatagram;

class ProbedInterCom : public KVR_InterCom {
 public:
  explicit ProbedInterCom(KVR_Kavrone& library) : KVR_Object("ProbedInterCom"), KVR_InterCom(library) {}
  using KVR_InterCom::onInterComDatagram;
};

KVR_Kavrone& library() {
  static KVR_Kavrone* instance = [] {
    static ManualClock clock;
    static NoInterComLink noLink;
    KVR_Kavrone::getInstance().setSoftware(3, "Fuzz", new HostProfile({}, true));
    // The library's worker threads stop before the process ends, while the
    // clock above is still installed.
    std::atexit([] { KVR_Kavrone::destroyInstance(); });
    return &KVR_Kavrone::getInstance();
  }();
  return *instance;
}

// A parsed datagram written again by the builders must read the same.
void checkRoundTrip(const D::Parsed& p) {
  std::vector<uint8_t> again;
  switch (p.type) {
    case D::WhoIsThere:
      again = D::whoIsThere(p.sender, p.requestId);
      break;
    case D::Leaving:
      again = D::leaving(p.sender, p.requestId);
      break;
    case D::Announce:
      again = D::announce(p.sender, p.requestId, p.softwareCode, p.softwareName);
      break;
    case D::GetDeviceConfiguration:
    case D::GetDeviceConfigurationLocked:
    case D::RequestCloseDevice:
      again = D::keyRequest(static_cast<D::Type>(p.type), p.sender, p.requestId, p.key);
      break;
    case D::ConfigurationChunk:
      again = D::chunk(p.sender, p.requestId, p.deviceState, p.chunkIndex, p.chunkCount, p.chunkData.data(),
                       static_cast<uint16_t>(p.chunkData.size()));
      break;
    case D::DeviceStateNotice:
      again = D::stateNotice(p.sender, p.requestId, p.key, p.deviceState);
      break;
    default:
      abort();  // the parser lets no other type through
  }
  auto back = D::parse(again.data(), again.size());
  if (!back || back->sender != p.sender || back->requestId != p.requestId || back->type != p.type ||
      back->softwareCode != p.softwareCode || back->softwareName != p.softwareName || back->key != p.key ||
      back->deviceState != p.deviceState || back->chunkIndex != p.chunkIndex || back->chunkCount != p.chunkCount ||
      back->chunkData != p.chunkData) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietLibraryLogs();
  KVR_Kavrone& lib = library();
  ProbedInterCom link(lib);
  const KVR_HostAddress loopback(127, 0, 0, 1), remote(192, 168, 1, 20);
  std::vector<unsigned char> configuration;
  GetDeviceConfigurationReply* reply = nullptr;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t flags = data[at];
    size_t length = (data[at + 1] | (data[at + 2] << 8)) % (D::MaxDatagramSize + 1);
    at += 3;
    if (length > size - at) length = size - at;
    // An exact-size copy so that any read past the datagram is reported.
    std::vector<uint8_t> datagram(data + at, data + at + length);
    at += length;
    auto parsed = D::parse(datagram.data(), datagram.size());
    if (parsed) checkRoundTrip(*parsed);
    link.onInterComDatagram(datagram.data(), datagram.size(), (flags & 1) ? remote : loopback);
    if (!parsed || parsed->type != D::ConfigurationChunk) continue;
    if (!reply) reply = new GetDeviceConfigurationReply(configuration, (flags & 2) ? parsed->sender : 0);
    reply->addChunk(parsed->sender, parsed->chunkIndex, parsed->chunkCount, parsed->chunkData);
  }
  if (reply) {
    // A complete answer never holds more than its chunks can carry.
    if (reply->wait(0) && configuration.size() > size_t(GetDeviceConfigurationReply::MaxChunkCount) * D::ChunkDataSize)
      abort();
    delete reply;
  }
  return 0;
}
