#include "sim/SimRdmLine.h"

#include <algorithm>

#include "support/RdmTestFrames.h"

namespace {

const KVR_DmxUniverseConfiguration kRdmPort(512, true, true, true);
constexpr uint64_t kBroadcast = 0xFFFFFFFFFFFFULL;

}  // namespace

SimRdmLine::SimRdmLine() : KVR_Object("SimRdmLine"), LoopbackDmxUniverse(kRdmPort, nullptr, 0) {}

void SimRdmLine::addResponder(uint64_t uid, unsigned int behaviour) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_responders.push_back(Responder{uid, behaviour});
}

unsigned int SimRdmLine::countSent(uint16_t pid) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return static_cast<unsigned int>(std::count(m_sentPids.begin(), m_sentPids.end(), pid));
}

bool SimRdmLine::sendRdmFrame(const std::vector<uint8_t>& frame) {
  RdmLineEvents events = answer(frame);
  if (events.empty() && m_reportSilence) events.push_back({2, {}});
  if (m_inline) {
    for (auto& [status, bytes] : events) rdmReceive(status, bytes);
  } else {
    lineEvents(std::move(events));
  }
  return true;
}

RdmLineEvents SimRdmLine::answer(const std::vector<uint8_t>& frame) {
  rdmtest::Message request = rdmtest::decode(frame);
  std::lock_guard<std::mutex> guard(m_mutex);
  m_sentPids.push_back(request.pid);
  RdmLineEvents events;
  if (request.commandClass != 0x10) return events;
  if (request.pid == 0x0003 && request.destination == kBroadcast) {
    for (Responder& responder : m_responders) responder.muted = false;
  } else if (request.pid == 0x0002) {
    for (Responder& responder : m_responders) {
      if (responder.uid != request.destination || (responder.behaviour & (Silent | NeverMutes | Noise))) continue;
      responder.muted = true;
      events.push_back({0, rdmtest::reply(frame, responder.uid, 0, {0, 0})});
    }
  } else if (request.pid == 0x0001 && request.data.size() == 12) {
    // Noise drowns every branch, whatever its range.
    if (std::any_of(m_responders.begin(), m_responders.end(),
                    [](const Responder& responder) { return (responder.behaviour & Noise) != 0; })) {
      events.push_back({0, std::vector<uint8_t>(24, 0x55)});
      return events;
    }
    uint64_t lower = rdmtest::getUid(request.data, 0);
    uint64_t upper = rdmtest::getUid(request.data, 6);
    std::vector<const Responder*> answering;
    for (const Responder& responder : m_responders) {
      bool muted = responder.muted && !(responder.behaviour & IgnoresMute);
      if (!muted && !(responder.behaviour & Silent) && responder.uid >= lower && responder.uid <= upper) {
        answering.push_back(&responder);
      }
    }
    if (answering.empty()) return events;
    auto loud = std::find_if(answering.begin(), answering.end(),
                             [](const Responder* responder) { return (responder->behaviour & Loud) != 0; });
    if (loud != answering.end()) answering = {*loud};
    std::vector<uint8_t> response = rdmtest::discoveryResponse(answering[0]->uid);
    if (answering.size() > 1) {
      // Overlapping answers: the bits of all senders mixed on the wire.
      for (size_t i = 1; i < answering.size(); ++i) {
        std::vector<uint8_t> other = rdmtest::discoveryResponse(answering[i]->uid);
        for (size_t b = 0; b < response.size(); ++b) response[b] &= other[b];
      }
      response[7] = 0xFE;  // the separator is lost in the clash
    } else if (answering[0]->behaviour & CorruptChecksum) {
      response[8] ^= 0x01;  // one bit of the UID differs from its checksum
    }
    events.push_back({0, response});
    if (answering.size() == 1 && (answering[0]->behaviour & AnswersTwice)) events.push_back({0, response});
  }
  return events;
}
