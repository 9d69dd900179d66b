/*
 * Exercises KVR_CsaStep, which holds one value per channel plus a fade and a wait time, readable
 * in milliseconds and in ticks of 40 ms. The step gets its initial channel count, fade flags,
 * channel types and high-precision pairs from the show passed to its constructor, so the tests
 * prepare a TestShow first. The XML tests then check that the written form restores a step exactly
 * and that malformed input changes nothing.
 */
#include <gtest/gtest.h>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "support/shows/ShowXmlCheck.h"
#include "support/shows/TestShow.h"

namespace {

// A new step has no fade and waits 40 ms, which is exactly one tick, so its duration is not zero.
TEST(KVR_CsaStepTest, ANewStepLastsOneTick) {
  TestShow show(3);
  KVR_CsaStep step(&show);
  EXPECT_EQ(step.getChannelsCount(), 3U);
  EXPECT_EQ(step.getValue(0) + step.getValue(1) + step.getValue(2), 0);
  EXPECT_EQ(step.getFadeTime(), 0U);
  EXPECT_EQ(step.getWaitTime(), 40U);
  EXPECT_EQ(step.getFadeTick(), 0);
  EXPECT_EQ(step.getWaitTick(), 1);
  EXPECT_EQ(step.getDurationInTick(), 1U);
  EXPECT_EQ(step.getDuration(), 40U);
  EXPECT_EQ(step.getMemorySize(2), 7U);
  EXPECT_EQ(step.getMemorySize(3), 9U);
  EXPECT_EQ(step.getMemorySize(4), 3U);
}

// The fade is cut down to whole ticks, while the wait keeps its milliseconds and is only converted
// on request: 1019 gives a fade of 1000 but a wait of 1019, both 25 ticks. A step lasts at least
// one tick, so a 10 ms wait counts as 1 without a fade and as 0 after a 40 ms fade. A fade of
// 65536 ticks, one more than 16 bits hold, comes back as 0.
TEST(KVR_CsaStepTest, TimesInTicks) {
  struct Case {
    unsigned fade;
    unsigned wait;
    unsigned fadeMs;
    uint16_t waitTicks;
    unsigned durationTicks;
  } cases[] = {{1019, 1019, 1000, 25, 50}, {65536 * 40, 10, 0, 1, 1}, {0, 10, 0, 1, 1},
               {40, 10, 40, 0, 1},         {0, 80, 0, 2, 2},          {65535 * 40 + 39, 0, 65535 * 40, 0, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fade) + "/" + std::to_string(c.wait));
    TestShow show(1);
    KVR_CsaStep step(&show);
    step.setFadeTime(c.fade);
    step.setWaitTime(c.wait);
    EXPECT_EQ(step.getFadeTime(), c.fadeMs);
    EXPECT_EQ(step.getWaitTime(), c.wait);
    EXPECT_EQ(step.getWaitTick(), c.waitTicks);
    EXPECT_EQ(step.getDurationInTick(), c.durationTicks);
  }
  TestShow show(1);
  KVR_CsaStep step(&show);
  // Setting ticks also determines the milliseconds: 25 * 40 is 1000 and 3 * 40 is 120.
  step.setFadeTick(25);
  step.setWaitTick(3);
  EXPECT_EQ(step.getFadeTime(), 1000U);
  EXPECT_EQ(step.getWaitTime(), 120U);
}

TEST(KVR_CsaStepTest, FadesFromThePreviousValues) {
  TestShow show(4);
  show.channelSetting(0).setFadeFlag(true);
  show.channelSetting(2).setFadeFlag(true);
  show.channelSetting(3).setFadeFlag(true);
  // Channel 2 is the high byte and channel 3 the low byte of one 16-bit value. Channel 1 is left
  // without the fade flag for comparison.
  show.addHighPrecisionChannel(2, 3);
  KVR_CsaStep step(&show);
  step.setFadeTick(10);
  step.setValue(0, 255);
  step.setValue(1, 255);
  const uint8_t previous[4] = {0, 0, 0, 0};

  // From 0 to 255 over 10 ticks the value is 255 * tick / 10 cut to an integer: 25.5 gives 25 at
  // tick 1 and 229.5 gives 229 at tick 9. From tick 10 on it stays at the target.
  struct Case {
    uint64_t tick;
    uint8_t value;
  } cases[] = {{0, 0}, {1, 25}, {5, 127}, {9, 229}, {10, 255}, {1000, 255}};
  for (const Case& c : cases) EXPECT_EQ(step.getValueAtTick(0, c.tick, previous), c.value) << c.tick;
  // Without the fade flag the channel jumps at once.
  EXPECT_EQ(step.getValueAtTick(1, 0, previous), 255);
  EXPECT_EQ(step.getValueAtTick(1, 0), 255);

  // 0x0000 to 0x0100 over 4 ticks: the LSB carries the 16-bit fade's low byte,
  // the MSB fades on its own byte.
  step.setFadeTick(4);
  step.setValue(2, 0x01);
  step.setValue(3, 0x00);
  // Halfway, the 16-bit value is 0x0080, so the low byte reads 0x80. The high byte goes from 0 to
  // 1 by itself and is still 0 at one half.
  EXPECT_EQ(step.getValueAtTick(3, 2, previous), 0x80);
  EXPECT_EQ(step.getValueAtTick(2, 2, previous), 0x00);
  EXPECT_EQ(step.getValueAtTick(3, 4, previous), 0x00);
  EXPECT_EQ(step.getValueAtTick(2, 4, previous), 0x01);
}

TEST(KVR_CsaStepTest, ValuesFollowTheShowsChannels) {
  TestShow show(4);
  show.channelSetting(1).setChannelType(26);
  show.channelSetting(3).setChannelType(26);
  KVR_CsaStep step(&show);
  // The value goes to both channels of type 26, not just to the first one found.
  step.setValueToChannelOfType(26, 200);
  EXPECT_EQ(step.getValue(0), 0);
  EXPECT_EQ(step.getValue(1), 200);
  EXPECT_EQ(step.getValue(3), 200);

  const uint8_t data[] = {9, 8};
  // setValues also resizes the step: it now has 2 channels although the show has 4. Growing it
  // again fills the new channel with 0.
  step.setValues(data, 2);
  EXPECT_EQ(step.getChannelsCount(), 2U);
  EXPECT_EQ(step[1], 8);
  step.setChannelsCount(3);
  EXPECT_EQ(step.getValue(2), 0);
}

TEST(KVR_CsaStepTest, XmlGivesTheStepBackAsItWas) {
  // The times include some that are not whole ticks, the longest fade of 65535 * 40 ms, and a wait
  // above the signed 32-bit range, so a reader that rounds or parses as signed would be caught.
  struct Case {
    unsigned fade;
    unsigned wait;
  } cases[] = {{1000, 10}, {0, 10}, {1019, 7}, {0, 0}, {2621400, 4000000000U}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fade) + "/" + std::to_string(c.wait));
    TestShow show(3);
    KVR_CsaStep step(&show);
    step.setFadeTime(c.fade);
    step.setWaitTime(c.wait);
    step.setValue(0, 0x00);
    step.setValue(1, 0xFF);
    step.setValue(2, 0x7F);
    KVR_CsaStep read(&show);
    ASSERT_TRUE(showxml::roundTrip(step, read));
    EXPECT_TRUE(showxml::sameStep(step, read));
  }
}

// When only ticks are present, the milliseconds are derived from them. The channel values are two
// hex digits each, so 00ff7f reads as 0, 255 and 127.
TEST(KVR_CsaStepTest, XmlWithTicksOnlyIsReadInTicks) {
  TestShow show(3);
  KVR_CsaStep step(&show);
  showxml::Document parsed =
      showxml::parse("<step><fadeTick>25</fadeTick><waitTick>3</waitTick><dmxValues>00ff7f</dmxValues></step>");
  ASSERT_TRUE(static_cast<KVR_XmlTools&>(step).fromXmlNode(xmlDocGetRootElement(parsed.get())));
  EXPECT_EQ(step.getFadeTime(), 1000U);
  EXPECT_EQ(step.getWaitTime(), 120U);
  EXPECT_EQ(step.getValue(1), 255);
  EXPECT_EQ(step.getValue(2), 127);
}

// In turn: four values for three channels, a digit that is not hex, an odd number of digits, a
// tick count past 16 bits, a fade of 65536 ticks in milliseconds, and a number with an exponent.
// The setter turns that same fade into 0, whereas the reader refuses it.
TEST(KVR_CsaStepTest, XmlThatIsNotOfTheWrittenFormIsRefused) {
  const char* documents[] = {
      "<step><dmxValues>00ff7f01</dmxValues></step>", "<step><dmxValues>0g</dmxValues></step>",
      "<step><dmxValues>00f</dmxValues></step>",      "<step><fadeTick>65536</fadeTick></step>",
      "<step><fadeTime>2621440</fadeTime></step>",    "<step><waitTime>1e3</waitTime></step>",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    TestShow show(3);
    KVR_CsaStep step(&show);
    // A marker different from the default 0, so that a refused read which had already stored some
    // values would be noticed.
    step.setValue(0, 5);
    showxml::Document parsed = showxml::parse(document);
    KVR_Object::setErrorD(0, "", false, "", 0);
    EXPECT_FALSE(static_cast<KVR_XmlTools&>(step).fromXmlNode(xmlDocGetRootElement(parsed.get())));
    EXPECT_EQ(KVR_Object::getLastError(), 27);
    EXPECT_EQ(step.getValue(0), 5);
    EXPECT_EQ(step.getWaitTime(), 40U);
    EXPECT_EQ(step.getFadeTime(), 0U);
  }
}

}  // namespace
