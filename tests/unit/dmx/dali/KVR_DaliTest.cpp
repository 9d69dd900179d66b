/*
 * Drives the DALI master and its fixture, group and broadcast objects against a simulated line,
 * then compares the 16-bit frames the line recorded with literal values. The high byte of a frame
 * carries the address or a special command, the low byte the command number or data. Simulated
 * gear also reacts to the frames, so some tests check both what was sent and what the gear became.
 * The record accumulates until clearFrames(), hence the clears between steps. Fixtures are given a
 * pointer to the master, which is therefore declared first and outlives them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "kavrone/dmx/dali/KVR_Dali.h"
#include "kavrone/dmx/dali/KVR_DaliBroadcast.h"
#include "kavrone/dmx/dali/KVR_DaliFixture.h"
#include "kavrone/dmx/dali/KVR_DaliGroup.h"
#include "sim/SimDaliLineMaster.h"
#include "support/TestErrors.h"

namespace {

using Frames = std::vector<uint16_t>;

TEST(KVR_DaliTest, FramesOnTheWire) {
  SimDaliLineMaster dali;
  uint8_t reply = 0;
  EXPECT_EQ(dali.getInterfaceName(), "DaliInterface");
  EXPECT_EQ(dali.getInterfaceType(), 20);
  // The address is shifted left by one and the low bit marks a command: 5 gives 0x0A, then 0x0B.
  // Group 3 gives 0x80 + 6 + 1 = 0x87.
  EXPECT_TRUE(dali.sendCommand(0, 5, 0x90, reply));
  EXPECT_TRUE(dali.sendCommand(0x80, 3, 0x05, reply));
  EXPECT_TRUE(dali.sendCommand(0xFE, 9, 0x00, reply));
  // With type 0x20 the second argument is already a finished address byte, so 0x45 goes out
  // unshifted.
  EXPECT_TRUE(dali.sendCommand(0x20, 0x45, 0x10, reply));
  // Arc power has the low bit clear: address 5 gives 0x0A and level 200 is 0xC8. A ready-made 0x45
  // loses its low bit and becomes 0x44.
  EXPECT_TRUE(dali.sendArcPower(0, 5, 200));
  EXPECT_TRUE(dali.sendArcPower(0x20, 0x45, 7));
  EXPECT_TRUE(dali.getGroup(15)->sendOff());
  EXPECT_EQ(dali.getGroup(15)->getDaliAddress(), 0x9E);
  EXPECT_EQ(dali.frames(), (Frames{0x0B90, 0x8705, 0xFF00, 0x4510, 0x0AC8, 0x4407, 0x9F00}));
  EXPECT_EQ(dali.getGroupsCount(), 16);
  EXPECT_EQ(dali.getGroup(16), nullptr);
  EXPECT_EQ(dali.getFixture(0), nullptr);
}

TEST(KVR_DaliTest, ConfigurationCommandsGoOutTwice) {
  SimDaliLineMaster dali;
  dali.addGear(0x10, 0);
  KVR_DaliFixture fixture(0, 0x10, 0, 6, 8, true, &dali);
  ASSERT_TRUE(fixture.sendSetShortAddress(9));
  EXPECT_EQ(dali.frames(), (Frames{0xA309, 0x0180, 0x0180}));
  // Sending the new address does not update the object, which keeps 0 although the gear has moved
  // to 4.
  EXPECT_EQ(fixture.getShortAddress(), 0);
  EXPECT_EQ(dali.gear()[0].shortAddress, 4);  // DTR0 9 is 0AAAAAA1 for address 4

  dali.clearFrames();
  uint8_t reply = 0;
  EXPECT_TRUE(dali.sendCommand(0, 4, 0x90, reply));        // a query: once
  EXPECT_TRUE(dali.sendCommand(0xFE, 0, 32, reply));       // RESET: twice
  EXPECT_TRUE(dali.sendSpecialCommand(0xA500, 0, reply));  // special: once
  EXPECT_EQ(dali.frames(), (Frames{0x0990, 0xFF20, 0xFF20, 0xA500}));
}

TEST(KVR_DaliTest, ValuesOutOfBoundsSendNothing) {
  SimDaliLineMaster dali;
  KVR_DaliFixture fixture(1, 0, 0, 6, 8, true, &dali);
  // Each value is one past the largest accepted: 254 for levels, 15 for fade times, scenes and
  // groups.
  std::vector<std::function<bool()>> refused = {
      [&] { return fixture.sendDirectArcPower(255); }, [&] { return fixture.sendSetMaxLevel(255); },
      [&] { return fixture.sendSetFadeTime(16); },     [&] { return fixture.sendGoToScene(16); },
      [&] { return fixture.sendAddToGroup(16); },      [&] { return fixture.sendRemoveFromScene(16); },
  };
  for (auto& call : refused) EXPECT_FALSE(call());
  EXPECT_TRUE(dali.frames().empty());
  // The range check comes before the group mask is touched, so a refused sendAddToGroup leaves it
  // at 0.
  EXPECT_EQ(fixture.getFixtureGroup(), 0);
}

TEST(KVR_DaliTest, CommandTableOfOneGear) {
  SimDaliLineMaster dali;
  dali.addGear(0, 2);
  KVR_DaliFixture fixture(2, 0, 0, 6, 8, true, &dali);
  uint8_t reply = 0;
  struct Case {
    std::function<bool()> call;
    Frames frames;
  };
  // Address 2 gives 0x04 for arc power and 0x05 for commands. Scene and group numbers are added to
  // a base command: scene 15 is 0x10 + 15 = 0x1F, group 5 is 0x70 + 5 = 0x75. Values such as level
  // 77 (0x4D) travel first in a DTR0 frame, 0xA3xx, and the configuration command follows twice.
  const std::vector<Case> cases = {
      {[&] { return fixture.sendDirectArcPower(100); }, {0x0464}},
      {[&] { return fixture.sendRecallMaxLevel(); }, {0x0505}},
      {[&] { return fixture.sendGoToScene(15); }, {0x051F}},
      {[&] { return fixture.sendSetScene(3, 77); }, {0xA34D, 0x0543, 0x0543}},
      {[&] { return fixture.sendSetFadeRate(15); }, {0xA30F, 0x052F, 0x052F}},
      {[&] { return fixture.sendQuerySceneLevel(2, reply); }, {0x05B2}},
      {[&] { return fixture.sendRemoveFromGroup(5); }, {0x0575, 0x0575}},
      {[&] { return fixture.sendQueryExtendedVersionNumber(reply); }, {0x05FF}},
      {[&] { return fixture.sendQueryControlGearFailure(reply); }, {0x05AA}},
  };
  for (const Case& c : cases) {
    dali.clearFrames();
    EXPECT_TRUE(c.call());
    EXPECT_EQ(dali.frames(), c.frames);
  }
  ASSERT_TRUE(fixture.sendQueryDeviceType(reply));
  EXPECT_EQ(reply, 6);
  ASSERT_TRUE(fixture.sendQueryControlGearPresent(reply));
  EXPECT_EQ(reply, 0xFF);
}

TEST(KVR_DaliTest, MinimumLevelIsCheckedAgainstTheGearsMaximum) {
  SimDaliLineMaster dali;
  dali.addGear(0, 0).maxLevel = 200;
  KVR_DaliFixture fixture(0, 0, 0, 6, 8, true, &dali);
  // The gear's maximum is queried first (0xA1). A minimum equal to it is refused after that single
  // frame, while 199 (0xC7) passes.
  EXPECT_FALSE(fixture.sendSetMinLevel(200));
  EXPECT_EQ(dali.frames(), (Frames{0x01A1}));
  dali.clearFrames();
  EXPECT_TRUE(fixture.sendSetMinLevel(199));
  EXPECT_EQ(dali.frames(), (Frames{0x01A1, 0xA3C7, 0x012B, 0x012B}));
}

TEST(KVR_DaliTest, FailedTransactions) {
  SimDaliLineMaster dali;
  KVR_DaliFixture fixture(0, 0, 0, 6, 8, true, &dali);
  // Failing frames are still recorded, which lets the test see where a sequence stopped.
  dali.failWith(145);
  clearError();
  // The mask is updated before the frame, which then fails.
  EXPECT_FALSE(fixture.sendAddToGroup(3));
  EXPECT_EQ(fixture.getFixtureGroup(), 1 << 3);
  EXPECT_EQ(KVR_Object::getLastError(), 145);
  dali.clearFrames();
  // A failed DTR0 frame sends no command.
  EXPECT_FALSE(fixture.sendSetMaxLevel(10));
  EXPECT_EQ(dali.frames(), (Frames{0xA30A}));
  // A failed frame never leaves a stale YES in the caller's byte.
  uint8_t reply = 0xFF;
  EXPECT_FALSE(fixture.sendQueryControlGearPresent(reply));
  EXPECT_EQ(reply, 0);
}

TEST(KVR_DaliTest, BroadcastObjectsAndGroups) {
  SimDaliLineMaster dali;
  dali.addGear(0, 1);
  // Every getBroadcast() call returns a separate object that the caller owns, and deleting one
  // leaves the other usable.
  std::unique_ptr<KVR_DaliBroadcast> first(dali.getBroadcast());
  std::unique_ptr<KVR_DaliBroadcast> second(dali.getBroadcast());
  EXPECT_NE(first.get(), second.get());
  second.reset();
  EXPECT_TRUE(first->sendRecallMaxLevel());
  EXPECT_EQ(dali.frames(), (Frames{0xFF05}));
  EXPECT_EQ(dali.gear()[0].level, 254);

  KVR_DaliFixture fixture(1, 0, 0, 6, 8, true, &dali);
  ASSERT_TRUE(dali.getGroup(4)->addFixture(&fixture));
  // Joining through the group reaches the gear as well as the fixture's own mask: group 4 is bit
  // 4. Only then does the group's OFF take the gear from 254 to 0.
  EXPECT_EQ(dali.gear()[0].groups, 1 << 4);
  EXPECT_TRUE(dali.getGroup(4)->sendOff());
  EXPECT_EQ(dali.gear()[0].level, 0);
  ASSERT_TRUE(dali.getGroup(4)->removeFixture(&fixture));
  EXPECT_EQ(dali.gear()[0].groups, 0);
  EXPECT_EQ(fixture.getFixtureGroup(), 0);
}

TEST(KVR_DaliTest, FixtureTypeNames) {
  SimDaliLineMaster dali;
  // Codes without a name of their own, here 1 and 200, read as "Reserved".
  const std::vector<std::pair<uint8_t, const char*>> names = {{0, "Low pressure fluorescent"},
                                                              {1, "Reserved"},
                                                              {2, "HID"},
                                                              {6, "LED"},
                                                              {200, "Reserved"},
                                                              {252, "Other than listed above"},
                                                              {255, "Multiple light source types"}};
  for (auto [type, name] : names) {
    EXPECT_EQ(KVR_DaliFixture(0, 0, 0, type, 0, true, &dali).getFixtureTypeToString(), name);
  }
}

// Another thread's frames never come between DTR0 and the command that
// reads it.
TEST(KVR_DaliTest, Dtr0PairsAreNotInterleaved) {
  SimDaliLineMaster dali;
  KVR_DaliFixture fixture(0, 0, 0, 6, 8, true, &dali);
  std::atomic<bool> stop{false};
  // Competes for the line with group 1 OFF, frame 0x8300, whose high byte can't be mistaken for
  // DTR0's 0xA3.
  std::thread other([&] {
    while (!stop) dali.getGroup(1)->sendOff();
  });
  for (uint8_t level = 0; level < 200; ++level) fixture.sendSetPowerOnLevel(level);
  stop = true;
  // The join must come before the frames are read, so that the record is complete and no longer
  // changing.
  other.join();
  Frames frames = dali.frames();
  unsigned int pairs = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if ((frames[i] >> 8) != 0xA3) continue;
    ++pairs;
    // Stops the test before the two lookups below could run past the end.
    ASSERT_LT(i + 2, frames.size());
    EXPECT_EQ(frames[i + 1], 0x012D);
    EXPECT_EQ(frames[i + 2], 0x012D);
  }
  // One DTR0 frame for each level from 0 to 199; without this count, a record with no such frames
  // would pass.
  EXPECT_EQ(pairs, 200U);
}

}  // namespace
