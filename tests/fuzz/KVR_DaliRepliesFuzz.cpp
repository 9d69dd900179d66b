// The answers DALI gear gives to the discovery, the address scan and the
// fixture queries, read through the DALI facet's real code.
//
// The first input byte chooses the line:
//   even: a scripted line: each frame sent takes the next input byte as its
//         answer (once the input is used up nothing answers); a byte after
//         the first tells, when not zero, every how many frames one fails;
//   odd:  simulated gear, up to eight, each from four input bytes (a random
//         address of 24 bits and a short address byte), then a noise byte per
//         frame that is XORed into the gear's answer.
// The second bit of the first byte runs the discovery in its full form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "fuzz/FuzzSupport.h"
#include "kavrone/dmx/dali/KVR_Dali.h"
#include "kavrone/dmx/dali/KVR_DaliFixture.h"
#include "kavrone/dmx/dali/KVR_DaliGroup.h"
#include "sim/SimDaliLineMaster.h"
#include "support/ManualClock.h"

namespace {

// The input bytes not yet used.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool take(uint8_t& byte) {
    if (at >= size) return false;
    byte = data[at++];
    return true;
  }
};

// A frame never leaves the process: the answer is what the input says.
class FakeDaliLine : public KVR_Dali {
 public:
  FakeDaliLine(Input& input, uint8_t failEvery) : KVR_Object("FakeDaliLine"), m_input(input), m_failEvery(failEvery) {}
  bool sendFrame(uint16_t, uint8_t& reply) override {
    ++m_frames;
    if (m_failEvery && m_frames % m_failEvery == 0) {
      setErrorD(KVR_Error_DaliCommunicationError, "", true, __FILE__, __LINE__);
      return false;
    }
    uint8_t answer = 0;
    reply = m_input.take(answer) ? answer : 0;
    return true;
  }

 private:
  Input& m_input;
  uint8_t m_failEvery;
  uint32_t m_frames = 0;
};

// Simulated gear whose answers the input garbles.
class NoisyDaliMaster : public SimDaliLineMaster {
 public:
  explicit NoisyDaliMaster(Input& input) : KVR_Object("NoisyDaliMaster"), m_input(input) {}
  bool sendFrame(uint16_t frame, uint8_t& reply) override {
    if (!SimDaliLineMaster::sendFrame(frame, reply)) return false;
    uint8_t noise = 0;
    if (m_input.take(noise)) reply ^= noise;
    return true;
  }

 private:
  Input& m_input;
};

// Whatever the gear answered, the list holds distinct short addresses of the
// line (0 to 63).
void checkFixtures(KVR_Dali& dali) {
  if (dali.getFixturesCount() > 64) abort();
  std::set<uint8_t> seen;
  for (uint8_t i = 0; i < dali.getFixturesCount(); ++i) {
    KVR_DaliFixture* fixture = dali.getFixture(i);
    if (!fixture || fixture->getShortAddress() >= 64 || !seen.insert(fixture->getShortAddress()).second) abort();
  }
}

void exercise(KVR_Dali& dali, bool full) {
  dali.discoverFixtures(full);
  checkFixtures(dali);
  dali.discoverFixtures(false);
  checkFixtures(dali);
  uint8_t reply = 0;
  for (uint8_t i = 0; i < dali.getFixturesCount() && i < 4; ++i) {
    KVR_DaliFixture* fixture = dali.getFixture(i);
    fixture->sendQueryActualLevel(reply);
    fixture->sendQueryGroup0_7(reply);
    fixture->sendAddToGroup(reply & 0x1F);
    fixture->sendSetShortAddress(reply);
    volatile size_t sink = fixture->getFixtureTypeToString().size() + fixture->getRandomAddress();
    (void)sink;
  }
  dali.scanFixtures();
  checkFixtures(dali);
  // Again over the list the scan made.
  dali.discoverFixtures(full);
  checkFixtures(dali);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ManualClock* clock = new ManualClock;
  quietLibraryLogs();
  clock->setMilliSeconds(0);
  if (size < 1) return 0;
  Input input{data + 1, size - 1};
  const bool full = data[0] & 2;
  if ((data[0] & 1) == 0) {
    uint8_t failEvery = 0;
    input.take(failEvery);
    FakeDaliLine line(input, failEvery);
    exercise(line, full);
  } else {
    NoisyDaliMaster master(input);
    uint8_t count = 0;
    input.take(count);
    for (uint8_t i = 0; i < count % 9; ++i) {
      uint8_t b[4] = {};
      for (uint8_t& byte : b) input.take(byte);
      master.addGear(uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2], b[3]);
    }
    exercise(master, full);
  }
  return 0;
}
