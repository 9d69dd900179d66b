#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kavrone/dmx/rdm/KVR_Rdm.h"
#include "kavrone/dmx/rdm/KVR_RdmFixture.h"
#include "runtime/KVR_Clock.h"
#include "sim/SimulatedRdmLine.h"
#include "support/LoopbackDmxUniverse.h"
#include "support/RdmTestFrames.h"
#include "support/TestErrors.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kTotal = 2147483647U;
constexpr uint64_t kAll = 0xFFFFFFFFFFFFULL;
const KVR_DmxUniverseConfiguration kRdmPort(512, true, true, true);

Bytes fromHex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

struct Progress : KVR_Rdm::RdmListerner {
  std::vector<std::pair<uint32_t, uint32_t>> reports;
  bool textOk = true;
  void onDiscoveryProgress(uint32_t value, uint32_t total, const KVR_WString& text) override {
    reports.emplace_back(value, total);
    textOk = textOk && text == KVR_WString("Discoverry...");
  }
};

std::multiset<uint64_t> foundUids(KVR_Rdm& engine) {
  std::multiset<uint64_t> uids;
  for (uint32_t i = 0; i < engine.getFixtureCount(); ++i) uids.insert(engine.getFixture(i)->getFixtureUid());
  return uids;
}

class KVR_RdmDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { KVR_Clock::setScalePerMille(50); }
  void TearDown() override { KVR_Clock::setScalePerMille(1000); }
};

TEST_F(KVR_RdmDiscoveryTest, SilentLine) {
  LoopbackDmxUniverse port(kRdmPort, nullptr, 0);
  Progress progress;
  port.addRdmListener(&progress);
  EXPECT_TRUE(port.rdmDiscovery());
  EXPECT_EQ(port.getFixtureCount(), 0U);
  EXPECT_EQ(port.getFixture(0), nullptr);

  auto frames = port.rdmFramesSent();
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
    EXPECT_EQ(branch.data, fromHex("000000000000ffffffffffff"));
  }
  EXPECT_EQ(progress.reports, (std::vector<std::pair<uint32_t, uint32_t>>{{0, kTotal}, {kTotal, kTotal}}));
  EXPECT_TRUE(progress.textOk);
  port.removeRdmListener(&progress);
}

TEST_F(KVR_RdmDiscoveryTest, OneResponderFromItsWireAnswer) {
  LoopbackDmxUniverse port(kRdmPort, nullptr, 0);
  port.responder().raw(0, {});  // the un-mute: the line settles
  port.responder().raw(0, fromHex("fefefefefefefeaafa5fef55aa55aa55aa55ab55ae57badf"));
  port.responder().ack({0, 0});  // the mute
  ASSERT_TRUE(port.rdmDiscovery());
  ASSERT_EQ(port.getFixtureCount(), 1U);
  EXPECT_EQ(port.getFixture(0)->getFixtureUid(), 0x5A4500000001ULL);
  auto frames = port.rdmFramesSent();
  ASSERT_GE(frames.size(), 4U);
  EXPECT_EQ(rdmtest::decode(frames[2]).pid, 0x0002);
  EXPECT_EQ(rdmtest::decode(frames[2]).destination, 0x5A4500000001ULL);
  EXPECT_EQ(rdmtest::decode(frames[3]).data, fromHex("000000000000ffffffffffff"));
}

TEST_F(KVR_RdmDiscoveryTest, UniverseWithoutRdmTransport) {
  class NoRdm : public KVR_DmxUniverse {
   public:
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
  const std::vector<Case> cases = {
      {"colliding pair", {{0x5A4500000010ULL, 0}, {0x5A4500000011ULL, 0}}, {0x5A4500000010ULL, 0x5A4500000011ULL}},
      {"pair at both ends", {{0, 0}, {kAll, 0}}, {0, kAll}},
      {"answers twice",
       {{0x010203040506ULL, SimulatedRdmLine::AnswersTwice}, {0x7F0000000000ULL, 0}},
       {0x010203040506ULL, 0x7F0000000000ULL}},
      {"corrupt checksum",
       {{0x123456789ABCULL, SimulatedRdmLine::CorruptChecksum}, {0x123456789ABDULL, 0}},
       {0x123456789ABCULL, 0x123456789ABDULL}},
      {"clash left after a loud one is muted",
       {{0x444444444444ULL, SimulatedRdmLine::Loud}, {0x444444444440ULL, 0}, {0x444444444448ULL, 0}},
       {0x444444444444ULL, 0x444444444440ULL, 0x444444444448ULL}},
      {"silent one", {{0x222222222222ULL, SimulatedRdmLine::Silent}, {0x333333333333ULL, 0}}, {0x333333333333ULL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedRdmLine line;
    for (auto [uid, behaviour] : c.responders) line.addResponder(uid, behaviour);
    Progress progress;
    line.addRdmListener(&progress);
    EXPECT_TRUE(line.rdmDiscovery());
    std::multiset<uint64_t> found = foundUids(line);
    EXPECT_EQ(found, std::multiset<uint64_t>(c.expected.begin(), c.expected.end()));
    ASSERT_FALSE(progress.reports.empty());
    for (size_t i = 1; i < progress.reports.size(); ++i) {
      EXPECT_LE(progress.reports[i - 1].first, progress.reports[i].first);
    }
    EXPECT_EQ(progress.reports.back(), std::make_pair(kTotal, kTotal));
    line.removeRdmListener(&progress);
  }
}

TEST_F(KVR_RdmDiscoveryTest, ThirtyTwoRandomResponders) {
  for (unsigned int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 random(seed);
    SimulatedRdmLine line;
    std::set<uint64_t> uids;
    while (uids.size() < 32) uids.insert(random() & kAll);
    for (uint64_t uid : uids) line.addResponder(uid);
    ASSERT_TRUE(line.rdmDiscovery());
    EXPECT_EQ(line.getFixtureCount(), 32U);
    EXPECT_EQ(foundUids(line), std::multiset<uint64_t>(uids.begin(), uids.end()));
  }
}

TEST_F(KVR_RdmDiscoveryTest, RespondersThatWillNotStayMutedEndTheSearch) {
  for (unsigned int behaviour : {SimulatedRdmLine::NeverMutes, SimulatedRdmLine::IgnoresMute}) {
    SCOPED_TRACE(behaviour);
    SimulatedRdmLine line;
    line.addResponder(0x100000000000ULL);
    line.addResponder(0x200000000000ULL, behaviour);
    clearError();
    EXPECT_FALSE(line.rdmDiscovery());
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
    EXPECT_LE(line.countSent(0x0002), 20U);
    if (behaviour == SimulatedRdmLine::NeverMutes) {
      EXPECT_EQ(line.countSent(0x0002), 11U);
      // Its mute is tried ten times and it is never taken as a fixture.
      for (uint32_t i = 0; i < line.getFixtureCount(); ++i) {
        EXPECT_NE(line.getFixture(i)->getFixtureUid(), 0x200000000000ULL);
      }
    }
  }
}

TEST_F(KVR_RdmDiscoveryTest, SecondRunReplacesTheFixtures) {
  SimulatedRdmLine line;
  line.addResponder(0xABCDEF000001ULL);
  line.addResponder(0xABCDEF000002ULL);
  ASSERT_TRUE(line.rdmDiscovery());
  ASSERT_TRUE(line.rdmDiscovery());
  EXPECT_EQ(foundUids(line), (std::multiset<uint64_t>{0xABCDEF000001ULL, 0xABCDEF000002ULL}));
  EXPECT_EQ(line.getFixture(2), nullptr);
  line.rdmClearFixtureStack();
  EXPECT_EQ(line.getFixtureCount(), 0U);
  EXPECT_EQ(line.getFixture(0), nullptr);
}

}  // namespace
