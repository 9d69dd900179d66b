/*
 * Drives RDM discovery from the un-mute broadcast through branch requests and mutes to the
 * resulting fixture list. Tests that care about exact frames script a LoopbackDmxUniverse answer
 * by answer, while searches over whole populations use SimRdmLine with responders of chosen
 * behaviour. Scripted answers are used up in the order in which the engine sends its frames, so
 * each script has to begin with the un-mute. The fixtures slow or replace the clock, because a
 * search is bounded by time as well as by frames.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kavrone/dmx/rdm/KVR_Rdm.h"
#include "kavrone/dmx/rdm/KVR_RdmFixture.h"
#include "runtime/KVR_Clock.h"
#include "sim/SimRdmLine.h"
#include "support/LoopbackDmxUniverse.h"
#include "support/ManualClock.h"
#include "support/RdmTestFrames.h"
#include "support/TestErrors.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kTotal = 2147483647U;
// The highest 48-bit value serves as broadcast address, as upper end of the first branch and as
// mask that cuts random numbers down to UID size.
constexpr uint64_t kAll = 0xFFFFFFFFFFFFULL;
const KVR_DmxUniverseConfiguration kRdmPort(512, true, true, true);

// Reads two digits per byte, so "fe00" gives 254 and 0. A single digit left at the end is dropped,
// and the test i + 1 < size also holds up for an empty text, where size - 1 would wrap around.
Bytes fromHex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

struct Progress : KVR_Rdm::RdmListerner {
  std::vector<std::pair<uint32_t, uint32_t>> reports;
  // Once false it stays false, so one wrong text among many reports is still seen at the end.
  bool textOk = true;
  void onDiscoveryProgress(uint32_t value, uint32_t total, const KVR_WString& text) override {
    reports.emplace_back(value, total);
    textOk = textOk && text == KVR_WString("Discoverry...");
  }
};

// Collects into a multiset on purpose: a responder stored twice then differs from the expected
// list, which a plain set would hide.
std::multiset<uint64_t> foundUids(KVR_Rdm& engine) {
  std::multiset<uint64_t> uids;
  for (uint32_t i = 0; i < engine.getFixtureCount(); ++i) uids.insert(engine.getFixture(i)->getFixtureUid());
  return uids;
}

class KVR_RdmDiscoveryTest : public ::testing::Test {
 protected:
  // 50 per mille runs the engine's waits at 1/20 of real time, so a wait of one second takes about
  // 50 ms. The scale is set through a static call and outlives the test, hence the reset to 1000
  // in TearDown.
  void SetUp() override { KVR_Clock::setScalePerMille(50); }
  void TearDown() override { KVR_Clock::setScalePerMille(1000); }
};

TEST_F(KVR_RdmDiscoveryTest, SilentLine) {
  LoopbackDmxUniverse port(kRdmPort, nullptr, 0);
  Progress progress;
  port.addRdmListener(&progress);
  // An empty line is a successful search with no fixtures, not an error.
  EXPECT_TRUE(port.rdmDiscovery());
  EXPECT_EQ(port.getFixtureCount(), 0U);
  EXPECT_EQ(port.getFixture(0), nullptr);

  auto frames = port.rdmFramesSent();
  // One un-mute and three tries of the same full-range branch: silence is believed only after the
  // third try, and the range is not split. The ASSERT also guards the indexing below.
  ASSERT_EQ(frames.size(), 4U);
  rdmtest::Message unMute = rdmtest::decode(frames[0]);
  EXPECT_EQ(unMute.commandClass, 0x10);
  EXPECT_EQ(unMute.pid, 0x0003);
  EXPECT_EQ(unMute.destination, kAll);
  EXPECT_TRUE(unMute.data.empty());
  for (size_t i = 1; i < 4; ++i) {
    rdmtest::Message branch = rdmtest::decode(frames[i]);
    EXPECT_EQ(branch.pid, 0x0001);
    EXPECT_EQ(branch.destination, kAll);
    EXPECT_EQ(branch.source, port.getControllerUid());
    EXPECT_EQ(branch.portOrResponseType, 1);
    // The branch data is the lower bound followed by the upper bound, six bytes each.
    EXPECT_EQ(branch.data, fromHex("000000000000ffffffffffff"));
  }
  // With nothing to split there are just two reports, the start at 0 and the end at the total.
  EXPECT_EQ(progress.reports, (std::vector<std::pair<uint32_t, uint32_t>>{{0, kTotal}, {kTotal, kTotal}}));
  EXPECT_TRUE(progress.textOk);
  // The listener is declared after the port and so destroyed before it; it is taken off first so
  // that the port is not left with a dangling pointer.
  port.removeRdmListener(&progress);
}

TEST_F(KVR_RdmDiscoveryTest, OneResponderFromItsWireAnswer) {
  LoopbackDmxUniverse port(kRdmPort, nullptr, 0);
  port.responder().raw(0, {});  // the un-mute: the line settles
  port.responder().raw(0, fromHex("fefefefefefefeaafa5fef55aa55aa55aa55ab55ae57badf"));
  // The reply is built from the mute frame itself, since it has to carry that frame's transaction
  // number to be accepted.
  port.responder().script([](const Bytes& mute) {  // its mute reply
    return RdmLineEvents{{0, rdmtest::reply(mute, 0x5A4500000001ULL, 0, {0, 0})}};
  });
  ASSERT_TRUE(port.rdmDiscovery());
  ASSERT_EQ(port.getFixtureCount(), 1U);
  EXPECT_EQ(port.getFixture(0)->getFixtureUid(), 0x5A4500000001ULL);
  auto frames = port.rdmFramesSent();
  ASSERT_GE(frames.size(), 4U);
  EXPECT_EQ(rdmtest::decode(frames[2]).pid, 0x0002);
  EXPECT_EQ(rdmtest::decode(frames[2]).destination, 0x5A4500000001ULL);
  // After the mute the full range is asked again, not a half of it: with the first responder
  // quiet, others that it drowned out can now be heard.
  EXPECT_EQ(rdmtest::decode(frames[3]).data, fromHex("000000000000ffffffffffff"));
}

// A responder counts as muted only by its own reply to its mute.
TEST_F(KVR_RdmDiscoveryTest, MuteNeedsTheRespondersOwnMuteReply) {
  constexpr uint64_t kFound = 0x5A4500000001ULL;
  struct Case {
    const char* name;
    std::function<void(rdmtest::Message&)> change;
  };
  const Case cases[] = {
      {"another responder", [](rdmtest::Message& m) { m.source = 0x5A4500000002ULL; }},
      {"a GET response", [](rdmtest::Message& m) { m.commandClass = 0x21; }},
      {"an un-mute reply", [](rdmtest::Message& m) { m.pid = 0x0003; }},
      {"an earlier transaction", [](rdmtest::Message& m) { ++m.transaction; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackDmxUniverse port(kRdmPort, nullptr, 0);
    port.responder().raw(0, {});  // the un-mute
    port.responder().raw(0, rdmtest::discoveryResponse(kFound));
    auto change = c.change;
    // The reply is decoded, changed in one field and encoded again, so the frame stays well formed
    // and the changed field is the sole reason to refuse it.
    port.responder().script([change](const Bytes& mute) {
      rdmtest::Message m = rdmtest::decode(rdmtest::reply(mute, kFound, 0, {0, 0}));
      change(m);
      return RdmLineEvents{{0, rdmtest::encode(m)}};
    });
    // From here on the script is empty, and the port reports each further frame as unanswered
    // instead of leaving the engine to wait it out.
    port.responder().reportWhenUnscripted(2);
    clearError();
    EXPECT_FALSE(port.rdmDiscovery());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
    EXPECT_EQ(port.getFixtureCount(), 0U);
    size_t mutes = 0;
    // The comparison adds 1 for each mute frame. Ten tries are made before the search gives up,
    // and the responder is not stored although its branch answer was readable.
    for (const Bytes& frame : port.rdmFramesSent()) mutes += rdmtest::decode(frame).pid == 0x0002;
    EXPECT_EQ(mutes, 10U);
  }
}

// Lines run on a hand-set clock: answers come on the sending thread.
class KVR_RdmDiscoveryBudget : public KVR_RdmDiscoveryTest {
 protected:
  KVR_RdmDiscoveryBudget() { line.answerInline(true); }
  // Adds branches (1), mutes (2) and un-mutes (3). The counters run on over several searches, so a
  // second search has to be measured as a difference.
  unsigned int framesSent() { return line.countSent(0x0001) + line.countSent(0x0002) + line.countSent(0x0003); }

  // Declared before line, so the clock exists before the line is built and until after it is
  // destroyed.
  ManualClock clock;
  SimRdmLine line;
};

TEST_F(KVR_RdmDiscoveryBudget, NoiseOnEveryBranchEndsTheSearch) {
  // A responder found before the budget runs out is kept.
  line.addResponder(0, SimRdmLine::Noise);
  line.addResponder(5);

  // Each unanswered mute is reported at once: the clock does not move and
  // the frames run out.
  clearError();
  EXPECT_FALSE(line.rdmDiscovery());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  // Both budgets end with the same error code; only the description tells whether frames or time
  // ran out.
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("frames"), std::string::npos);
  EXPECT_EQ(framesSent(), 250000U);
  EXPECT_EQ(foundUids(line), std::multiset<uint64_t>{5});

  // A transport that reports nothing: every mute waits out its second and
  // the time runs out.
  line.reportSilence(false);
  const uint64_t start = clock.getElapsedMilliSeconds();
  const unsigned int before = framesSent();
  clearError();
  EXPECT_FALSE(line.rdmDiscovery());
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("time"), std::string::npos);
  const uint64_t used = clock.getElapsedMilliSeconds() - start;
  EXPECT_GE(used, 8ULL * 3600 * 1000);
  // Eight hours are 28,800,000 ms. The search may overshoot by less than one second, since a mute
  // already under way when the time runs out still waits for its answer.
  EXPECT_LT(used, 8ULL * 3600 * 1000 + 1000);
  // Staying below the frame budget shows that it was the time that stopped this run.
  EXPECT_LT(framesSent() - before, 250000U);
  EXPECT_EQ(foundUids(line), std::multiset<uint64_t>{5});
}

// Lines of a few hundred responders placed as badly as can be finish inside
// both budgets (the first takes about four hours and 24000 frames, the
// second about 76000 frames).
TEST_F(KVR_RdmDiscoveryBudget, ManyRespondersFinish) {
  struct Case {
    const char* name;
    unsigned int pairs;
    bool reportSilence;
  };
  // Pairs that differ in their last bit only: each pair is split apart
  // level by level down to single UIDs.
  for (const Case& c : {Case{"300 on a silent transport", 150, false}, Case{"1000 reported", 500, true}}) {
    SCOPED_TRACE(c.name);
    SimRdmLine pairs;
    pairs.answerInline(true);
    pairs.reportSilence(c.reportSilence);
    // A fixed seed gives the same population on every run, so the frame and time figures do not
    // vary.
    std::mt19937_64 random(7);
    std::set<uint64_t> uids;
    // Each round adds two UIDs, or none when the pair was drawn before, so the loop ends at
    // exactly 300 or 1000 entries.
    while (uids.size() < 2 * c.pairs) {
      // Clears the last bit, and the partner sets it: 0x10 and 0x11, for example, share their
      // upper 47 bits and collide in every branch until the range holds just one of them.
      uint64_t even = random() & kAll & ~1ULL;
      uids.insert(even);
      uids.insert(even | 1);
    }
    for (uint64_t uid : uids) pairs.addResponder(uid);
    clearError();
    ASSERT_TRUE(pairs.rdmDiscovery());
    EXPECT_EQ(foundUids(pairs), std::multiset<uint64_t>(uids.begin(), uids.end()));
  }
}

TEST_F(KVR_RdmDiscoveryTest, UniverseWithoutRdmTransport) {
  class NoRdm : public KVR_DmxUniverse {
   public:
    // KVR_Object is a virtual base, so the most derived class has to construct it itself.
    NoRdm() : KVR_Object("NoRdm"), KVR_DmxUniverse(kRdmPort, nullptr, 0, false) {}
    bool sendDmx(const KVR_DmxSecuredBuffer&) override { return false; }
    int getPortGender() override { return -1; }
    unsigned int getFrameChannelsCount() override { return 512; }
  } universe;
  Progress progress;
  universe.addRdmListener(&progress);
  clearError();
  EXPECT_FALSE(universe.rdmDiscovery());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  // The refusal comes before the search starts, so not even the opening report at 0 is made.
  EXPECT_TRUE(progress.reports.empty());
  universe.removeRdmListener(&progress);
}

// Lines whose responders must all be found, each once.
TEST_F(KVR_RdmDiscoveryTest, AwkwardLinesAreSearchedToTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, unsigned int>> responders;
    std::set<uint64_t> expected;
  };
  // The expected set equals the responders except in the last case, where one of them stays silent
  // and cannot be found. That case must still succeed and deliver the other responder.
  const std::vector<Case> cases = {
      {"colliding pair", {{0x5A4500000010ULL, 0}, {0x5A4500000011ULL, 0}}, {0x5A4500000010ULL, 0x5A4500000011ULL}},
      {"pair at both ends", {{0, 0}, {kAll, 0}}, {0, kAll}},
      {"answers twice",
       {{0x010203040506ULL, SimRdmLine::AnswersTwice}, {0x7F0000000000ULL, 0}},
       {0x010203040506ULL, 0x7F0000000000ULL}},
      {"corrupt checksum",
       {{0x123456789ABCULL, SimRdmLine::CorruptChecksum}, {0x123456789ABDULL, 0}},
       {0x123456789ABCULL, 0x123456789ABDULL}},
      {"clash left after a loud one is muted",
       {{0x444444444444ULL, SimRdmLine::Loud}, {0x444444444440ULL, 0}, {0x444444444448ULL, 0}},
       {0x444444444444ULL, 0x444444444440ULL, 0x444444444448ULL}},
      {"silent one", {{0x222222222222ULL, SimRdmLine::Silent}, {0x333333333333ULL, 0}}, {0x333333333333ULL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRdmLine line;
    for (auto [uid, behaviour] : c.responders) line.addResponder(uid, behaviour);
    Progress progress;
    line.addRdmListener(&progress);
    EXPECT_TRUE(line.rdmDiscovery());
    std::multiset<uint64_t> found = foundUids(line);
    EXPECT_EQ(found, std::multiset<uint64_t>(c.expected.begin(), c.expected.end()));
    ASSERT_FALSE(progress.reports.empty());
    for (size_t i = 1; i < progress.reports.size(); ++i) {
      // Progress may stand still but must not go back, even when a range is searched again after a
      // collision or a damaged answer.
      EXPECT_LE(progress.reports[i - 1].first, progress.reports[i].first);
    }
    EXPECT_EQ(progress.reports.back(), std::make_pair(kTotal, kTotal));
    line.removeRdmListener(&progress);
  }
}

TEST_F(KVR_RdmDiscoveryTest, ThirtyTwoRandomResponders) {
  for (unsigned int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    // The generator's sequence is fixed by the standard, so the seed shown in the trace is enough
    // to reproduce a failing population.
    std::mt19937_64 random(seed);
    SimRdmLine line;
    std::set<uint64_t> uids;
    while (uids.size() < 32) uids.insert(random() & kAll);
    for (uint64_t uid : uids) line.addResponder(uid);
    ASSERT_TRUE(line.rdmDiscovery());
    EXPECT_EQ(line.getFixtureCount(), 32U);
    EXPECT_EQ(foundUids(line), std::multiset<uint64_t>(uids.begin(), uids.end()));
  }
}

TEST_F(KVR_RdmDiscoveryTest, RespondersThatWillNotStayMutedEndTheSearch) {
  for (unsigned int behaviour : {SimRdmLine::NeverMutes, SimRdmLine::IgnoresMute}) {
    SCOPED_TRACE(behaviour);
    SimRdmLine line;
    line.addResponder(0x100000000000ULL);
    line.addResponder(0x200000000000ULL, behaviour);
    clearError();
    EXPECT_FALSE(line.rdmDiscovery());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
    // Holds for both behaviours: at most ten mutes for each of the two responders.
    EXPECT_LE(line.countSent(0x0002), 20U);
    if (behaviour == SimRdmLine::NeverMutes) {
      // One mute settles the first responder and ten are spent on the second.
      EXPECT_EQ(line.countSent(0x0002), 11U);
      // Its mute is tried ten times and it is never taken as a fixture.
      for (uint32_t i = 0; i < line.getFixtureCount(); ++i) {
        EXPECT_NE(line.getFixture(i)->getFixtureUid(), 0x200000000000ULL);
      }
    }
  }
}

TEST_F(KVR_RdmDiscoveryTest, SecondRunReplacesTheFixtures) {
  SimRdmLine line;
  line.addResponder(0xABCDEF000001ULL);
  line.addResponder(0xABCDEF000002ULL);
  ASSERT_TRUE(line.rdmDiscovery());
  // The second run has to find both again although the first left them muted, which works because
  // a search opens with an un-mute. The fixtures of the first run must be gone, or each UID would
  // appear twice.
  ASSERT_TRUE(line.rdmDiscovery());
  EXPECT_EQ(foundUids(line), (std::multiset<uint64_t>{0xABCDEF000001ULL, 0xABCDEF000002ULL}));
  EXPECT_EQ(line.getFixture(2), nullptr);
  line.rdmClearFixtureStack();
  EXPECT_EQ(line.getFixtureCount(), 0U);
  EXPECT_EQ(line.getFixture(0), nullptr);
}

}  // namespace
