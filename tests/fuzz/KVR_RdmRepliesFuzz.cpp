// Runs the RDM engine's requests, its discovery and its fixtures against a
// line whose every answer the fuzzer's input decides: well-formed replies
// with a field changed, late replies, discovery responses with any preamble,
// raw bytes, silence, "nothing answered", transport failures and refused
// frames. Whatever comes, the engine must stay within its buffers and end.
//
// The input is read front to back. Its first bytes choose the operations
// (a discovery, a request, a fixture's updates); each frame the engine puts
// on the line then takes the next bytes as its answer:
//   tag & 0x0F: 0 silence, 1 nothing answered, 2 transport failure,
//               3 a raw answer (length byte, bytes), 4 a reply to the frame
//               (response type, flags that change a field, data length,
//               data), 5 a reply to the frame before, 6 a discovery response
//               (preamble length, 6 UID bytes, a byte to damage), 7 a refused
//               frame (time-out when bit 0x10 is set), 8 a ready report;
//   tag & 0x80: another answer follows for the same frame.
// Once the input is used up the line stays silent, and the engine's
// time-outs, which run at once on a hand-set clock, end what is left.
// Answers are handed to the engine on the sending thread: no thread runs.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/dmx/rdm/KVR_Rdm.h"
#include "kavrone/dmx/rdm/KVR_RdmFixture.h"
#include "support/ManualClock.h"
#include "support/RdmTestFrames.h"

namespace {

constexpr uint64_t kResponder = 0x123456789ABCULL;
const KVR_DmxUniverseConfiguration kRdmPort(512, true, true, true);

class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_at >= m_size; }
  uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::vector<uint8_t> bytes(size_t count) {
    std::vector<uint8_t> out;
    while (count-- > 0 && !empty()) out.push_back(byte());
    return out;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

class FuzzedRdmLine : public KVR_DmxUniverse {
 public:
  explicit FuzzedRdmLine(Input& input)
      : KVR_Object("FuzzedRdmLine"), KVR_DmxUniverse(kRdmPort, nullptr, 0, false), m_input(input) {}

  bool sendDmx(const KVR_DmxSecuredBuffer&) override { return false; }
  int getPortGender() override { return -1; }
  unsigned int getFrameChannelsCount() override { return 512; }
  uint32_t getRdmDeviceId() override { return 1; }

  bool sendRdmFrame(const std::vector<uint8_t>& frame) override {
    std::vector<uint8_t> previous = std::move(m_previous);
    m_previous = frame;
    for (;;) {
      if (m_input.empty()) return true;
      const uint8_t tag = m_input.byte();
      switch (tag & 0x0F) {
        case 1:
          rdmReceive(2, {});
          break;
        case 2:
          rdmReceive(static_cast<uint16_t>(3 + m_input.byte()), {});
          break;
        case 3:
          rdmReceive(0, m_input.bytes(m_input.byte()));
          break;
        case 4:
          rdmReceive(0, reply(frame));
          break;
        case 5:
          if (!previous.empty()) rdmReceive(0, reply(previous));
          break;
        case 6:
          rdmReceive(0, discoveryResponse());
          break;
        case 7:
          setErrorD((tag & 0x10) ? KVR_Error_KvrTimeout : KVR_Error_IoError, "", false, __FILE__, __LINE__);
          return false;
        case 8:
          rdmReceive(1, {});
          break;
        default:
          break;
      }
      if (!(tag & 0x80)) return true;
    }
  }

 private:
  // A reply to request, with the fields the flags name changed.
  std::vector<uint8_t> reply(const std::vector<uint8_t>& request) {
    const uint8_t responseType = m_input.byte() % 5;
    const uint8_t flags = m_input.byte();
    std::vector<uint8_t> data = m_input.bytes(m_input.byte() % 232);
    // From the responder asked; from one of ours for a broadcast.
    uint64_t asked = rdmtest::getUid(request, 3);
    uint64_t source = (asked & 0xFFFFFFFFULL) == 0xFFFFFFFFULL ? kResponder : asked;
    rdmtest::Message m = rdmtest::decode(rdmtest::reply(request, source, responseType, std::move(data)));
    if (flags & 0x01) ++m.transaction;
    if (flags & 0x02) m.source ^= 1;
    if (flags & 0x04) m.pid = static_cast<uint16_t>(m.pid + 1);
    if (flags & 0x08) m.commandClass = static_cast<uint8_t>(m.commandClass ^ 0x10);
    if (flags & 0x10) m.destination ^= 1;
    std::vector<uint8_t> out = rdmtest::encode(m);
    if (flags & 0x20) out[out.size() - 1] ^= 1;
    if (flags & 0x40) out.push_back(0);
    if ((flags & 0x80) && out.size() > 24) out[23] = m_input.byte();
    return out;
  }

  std::vector<uint8_t> discoveryResponse() {
    const size_t preamble = m_input.byte() % 9;
    uint64_t uid = 0;
    for (int i = 0; i < 6; ++i) uid = (uid << 8) | m_input.byte();
    std::vector<uint8_t> out = rdmtest::discoveryResponse(uid, preamble);
    const uint8_t damage = m_input.byte();
    if (damage < out.size()) out[damage] ^= m_input.byte();
    return out;
  }

  Input& m_input;
  std::vector<uint8_t> m_previous;
};

void updateFixture(KVR_RdmFixture& fixture) {
  fixture.updateAllFixtureInfos();
  fixture.getStatusIdDescription();
  fixture.sendAndParse(KVR_RdmConstant::GET_COMMAND, KVR_RdmConstant::STATUS_MESSAGES, {});
  for (uint32_t i = 0; i < fixture.getSensorCount(); ++i) (void)fixture.getSensor(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ManualClock clock;
  Input input(data, size);
  FuzzedRdmLine line(input);
  for (int operation = 0; operation < 6 && !input.empty(); ++operation) {
    switch (input.byte() % 3) {
      case 0: {
        line.rdmDiscovery();
        for (uint32_t i = 0; i < line.getFixtureCount() && i < 2; ++i) updateFixture(*line.getFixture(i));
        break;
      }
      case 1: {
        const uint64_t uids[] = {kResponder, 0xFFFFFFFFFFFFULL, 0x1234FFFFFFFFULL};
        const uint64_t uid = uids[input.byte() % 3];
        const KVR_RdmConstant::RdmCommandClass commandClass = (input.byte() & 1) ? 0x30 : 0x20;
        const KVR_RdmConstant::RdmPid pid = static_cast<KVR_RdmConstant::RdmPid>((input.byte() << 8) | input.byte());
        const std::vector<uint8_t> request = input.bytes(input.byte() % 240);
        KVR_RdmConstant::RdmCommandClass replyClass = 0;
        KVR_RdmConstant::RdmPid replyPid = 0;
        std::vector<uint8_t> replyData;
        line.rdmSendAndReceive(uid, commandClass, pid, request, replyClass, replyPid, replyData);
        break;
      }
      default: {
        KVR_RdmFixture fixture(&line, kResponder);
        updateFixture(fixture);
        break;
      }
    }
  }
  return 0;
}
