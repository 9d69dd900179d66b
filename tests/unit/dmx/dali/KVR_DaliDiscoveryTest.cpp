#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "kavrone/dmx/dali/KVR_DaliFixture.h"
#include "runtime/KVR_Clock.h"
#include "sim/SimDaliLineMaster.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

using Frames = std::vector<uint16_t>;

unsigned int countOf(const Frames& frames, uint16_t frame) {
  return static_cast<unsigned int>(std::count(frames.begin(), frames.end(), frame));
}

TEST(KVR_DaliDiscoveryTest, EmptyLine) {
  SimDaliLineMaster dali;
  clearError();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(dali.discoverFixtures(true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(KVR_Object::getLastError(), 146);
  Frames frames = dali.frames();
  Frames opening = {0xFF20, 0xFF20, 0xA100, 0xA500, 0xA3FF, 0xFF80, 0xFF80};
  for (uint16_t g = 0; g < 16; ++g) opening.insert(opening.end(), 2, static_cast<uint16_t>(0xFF70 + g));
  opening.push_back(0xA700);
  ASSERT_GT(frames.size(), opening.size());
  EXPECT_EQ(Frames(frames.begin(), frames.begin() + static_cast<long>(opening.size())), opening);
  EXPECT_EQ(countOf(frames, 0xA900), 25U);
  // The first probe sets all three bytes of 0x800000.
  EXPECT_EQ(Frames(frames.begin() + static_cast<long>(opening.size()),
                   frames.begin() + static_cast<long>(opening.size()) + 4),
            (Frames{0xB500, 0xB300, 0xB180, 0xA900}));
  EXPECT_EQ(frames.back(), 0xA100);
  EXPECT_EQ(dali.getFixturesCount(), 0);

  // The end of a clean run is told on the host's info stream, not on stdout.
  dali.clearFrames();
  dali.setInfoLogging(true);
  {
    LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(dali.discoverFixtures(false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.infos.str(), "Discovery is done perfectly \n");
  }
  EXPECT_EQ(dali.frames().back(), 0xA100);
}

TEST(KVR_DaliDiscoveryTest, OneGearAtRandomAddressZero) {
  SimDaliLineMaster dali;
  dali.addGear(0x000000).deviceType = 4;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(dali.discoverFixtures(true));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(dali.getFixturesCount(), 1);
  KVR_DaliFixture* fixture = dali.getFixture(0);
  EXPECT_EQ(fixture->getShortAddress(), 0);
  EXPECT_EQ(fixture->getRandomAddress(), 0U);
  EXPECT_EQ(fixture->getFixtureType(), 4);
  EXPECT_EQ(fixture->getFixtureVersionNumber(), 8);
  EXPECT_TRUE(fixture->getFixtureIsConnected());
  EXPECT_EQ(dali.getFixture(1), nullptr);
  EXPECT_EQ(dali.gear()[0].shortAddress, 0);
  Frames frames = dali.frames();
  EXPECT_EQ(countOf(frames, 0xB701), 1U);
  EXPECT_EQ(countOf(frames, 0xB901), 1U);
  // Up to the programming, the probes walk down 0x800000, 0x400000, ... to
  // 0: each byte is sent only when it changes.
  frames.erase(std::find(frames.begin(), frames.end(), 0xB701), frames.end());
  EXPECT_EQ(countOf(frames, 0xB140), 1U);
  EXPECT_EQ(countOf(frames, 0xB180), 1U);
  EXPECT_EQ(countOf(frames, 0xB100), 1U);
}

TEST(KVR_DaliDiscoveryTest, TenRandomGearGetDistinctAddresses) {
  std::mt19937 random(7);
  SimDaliLineMaster dali;
  std::set<uint32_t> randoms;
  while (randoms.size() < 10) randoms.insert(random() & 0xFFFFFF);
  for (uint32_t r : randoms) dali.addGear(r, 3);  // stale short addresses are taken away
  testing::internal::CaptureStdout();
  ASSERT_TRUE(dali.discoverFixtures(true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // told on the info stream only
  ASSERT_EQ(dali.getFixturesCount(), 10);
  std::set<uint8_t> addresses;
  std::set<uint32_t> found;
  for (uint8_t i = 0; i < 10; ++i) {
    addresses.insert(dali.getFixture(i)->getShortAddress());
    found.insert(dali.getFixture(i)->getRandomAddress());
  }
  EXPECT_EQ(addresses.size(), 10U);
  EXPECT_EQ(*addresses.rbegin(), 9);
  EXPECT_EQ(found, randoms);
  std::set<uint8_t> onGear;
  for (const auto& gear : dali.gear()) onGear.insert(gear.shortAddress);
  EXPECT_EQ(onGear, addresses);
}

TEST(KVR_DaliDiscoveryTest, IncrementalDiscoveryKeepsTheKnownAddresses) {
  SimDaliLineMaster dali;
  dali.addGear(0x111111, 0);
  dali.addGear(0x222222, 7);
  dali.addGear(0x333333, 12);
  ASSERT_TRUE(dali.scanFixtures());
  ASSERT_EQ(dali.getFixturesCount(), 3);
  EXPECT_EQ(dali.getFixture(1)->getShortAddress(), 7);
  EXPECT_EQ(dali.getFixture(1)->getRandomAddress(), 0x222222U);
  EXPECT_EQ(dali.frames().back(), 0xFF05);

  dali.gear()[1].shortAddress = SimDaliLineMaster::NoAddress;  // gear 7 left the line
  dali.addGear(0x444444);
  dali.addGear(0x050505);
  dali.clearFrames();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(dali.discoverFixtures(false));
  testing::internal::GetCapturedStdout();
  Frames frames = dali.frames();
  EXPECT_EQ(Frames(frames.begin(), frames.begin() + 7),
            (Frames{0xA100, 0xA500, 0x0191, 0x0F91, 0x1991, 0xA100, 0xA5FF}));
  EXPECT_TRUE(dali.getFixture(0)->getFixtureIsConnected());
  EXPECT_FALSE(dali.getFixture(1)->getFixtureIsConnected());
  // New gear (the one that lost its address among them) take the lowest
  // free addresses, never one a kept fixture holds.
  ASSERT_EQ(dali.getFixturesCount(), 6);
  std::vector<uint8_t> given;
  for (uint8_t i = 3; i < 6; ++i) given.push_back(dali.getFixture(i)->getShortAddress());
  EXPECT_EQ(given, (std::vector<uint8_t>{1, 2, 3}));
  std::multiset<uint8_t> onGear;
  for (const auto& gear : dali.gear()) onGear.insert(gear.shortAddress);
  EXPECT_EQ(onGear, (std::multiset<uint8_t>{0, 1, 2, 3, 12}));
}

// A full discovery whose first commands do not get through still lists every
// short address once, and the gear where the list says.
TEST(KVR_DaliDiscoveryTest, FullDiscoveryAfterLostCommandsListsEachAddressOnce) {
  // Fails the frames of the given numbers, counted from the last reset.
  class LossyMaster : public SimDaliLineMaster {
   public:
    LossyMaster() : KVR_Object("LossyMaster") {}
    bool sendFrame(uint16_t frame, uint8_t& reply) override {
      if (lost.count(sent++)) {
        setErrorD(KVR_Error_DaliCommunicationError, "", true, __FILE__, __LINE__);
        return false;
      }
      return SimDaliLineMaster::sendFrame(frame, reply);
    }
    std::set<unsigned> lost;
    unsigned sent = 0;
  };
  struct Case {
    const char* what;
    std::set<unsigned> lost;  // of the second run's frames
  } cases[] = {
      {"reset lost", {0}},
      // Frames 0 to 4: RESET (lost, so not repeated), TERMINATE, INITIALISE,
      // DTR0, SET SHORT ADDRESS.
      {"reset and address removal lost", {0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LossyMaster dali;
    dali.addGear(0x111111);
    dali.addGear(0x222222);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(dali.discoverFixtures(true));
    ASSERT_EQ(dali.getFixturesCount(), 2);
    dali.lost = c.lost;
    dali.sent = 0;
    dali.discoverFixtures(true);
    testing::internal::GetCapturedStdout();
    std::set<uint8_t> listed;
    for (uint8_t i = 0; i < dali.getFixturesCount(); ++i) {
      EXPECT_TRUE(listed.insert(dali.getFixture(i)->getShortAddress()).second)
          << int(dali.getFixture(i)->getShortAddress());
    }
    for (const auto& gear : dali.gear()) EXPECT_EQ(listed.count(gear.shortAddress), 1u) << int(gear.shortAddress);
  }
}

TEST(KVR_DaliDiscoveryTest, SixtyFifthGearEndsTheRun) {
  SimDaliLineMaster dali;
  for (uint32_t i = 0; i < 65; ++i) dali.addGear(i * 1000 + 5);
  EXPECT_FALSE(dali.discoverFixtures(true));
  EXPECT_EQ(dali.getFixturesCount(), 64);
  EXPECT_EQ(dali.frames().back(), 0xA100);
}

TEST(KVR_DaliDiscoveryTest, TimeOutEndsTheSearch) {
  // A clock that jumps 100 s on every reading: the run gives up after a few
  // steps, with TERMINATE last.
  class JumpingClock : public KVR_Clock {
   public:
    uint64_t getElapsedMicroSeconds() const override { return m_now += 100000000ULL; }

   private:
    mutable uint64_t m_now = 0;
  } clock;
  SimDaliLineMaster dali;
  dali.addGear(0x123456);
  KVR_Clock::install(&clock);
  clearError();
  bool result = dali.discoverFixtures(true);
  KVR_Clock::install(nullptr);
  EXPECT_FALSE(result);
  EXPECT_EQ(KVR_Object::getLastError(), 0);
  EXPECT_EQ(dali.getFixturesCount(), 0);
  EXPECT_EQ(dali.frames().back(), 0xA100);
  EXPECT_EQ(countOf(dali.frames(), 0xA900), 0U);
}

}  // namespace
