/*
 * Checks the presets, kept settings, failure handling and channel count of a DMX timing set, using
 * a subclass whose device is an array in memory. Public calls such as loadPreset and getFrameRate
 * reach that array through the protected read and store hooks, so the array shows what was written
 * and the call counters show what was really read. Setting failingTiming makes one timing fail,
 * which shows where work over the four timings stops.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "kavrone/dmx/KVR_DmxTuning.h"
#include "support/TestErrors.h"

namespace {

// A timing set over settings kept in memory as a device would keep them.
// Each timing's duration is its setting times a per-timing scale.
class MemoryTuning : public KVR_DmxTuning {
 public:
  MemoryTuning(std::array<unsigned int, 4> scale, bool canModify = true, unsigned short channels = 512)
      : KVR_Object("MemoryTuning"), KVR_DmxTuning(canModify, channels), m_scale(scale) {}

  unsigned int getTiming1Duration(unsigned short s) override { return s * m_scale[0]; }
  unsigned int getTiming2Duration(unsigned short s) override { return s * m_scale[1]; }
  unsigned int getTiming3Duration(unsigned short s) override { return s * m_scale[2]; }
  unsigned int getTiming4Duration(unsigned short s) override { return s * m_scale[3]; }

  std::array<unsigned short, 4> device = {};
  // Counts calls of the read hook, not of the public getters: a setting the base class already
  // knows adds nothing, while a failed read still adds one.
  int reads = 0;
  int channelReads = 0;
  int failingTiming = 0;  // 1 to 4: reads and writes of that timing fail
  using KVR_DmxTuning::pStoreChannelsCount;

 protected:
  bool read(int k, unsigned short& s) {
    ++reads;
    if (failingTiming == k) {
      setErrorD(18, "", true, __FILE__, __LINE__);
      return false;
    }
    // Timings are numbered from 1 and the array from 0. s is assigned only on success.
    s = device[k - 1];
    return true;
  }
  bool write(int k, unsigned short s) {
    if (failingTiming == k) {
      // The failure test expects this code to be the last error still when loadPreset has
      // returned.
      setErrorD(18, "", true, __FILE__, __LINE__);
      return false;
    }
    device[k - 1] = s;
    return true;
  }
  bool pReadTiming1(unsigned short& s) override { return read(1, s); }
  bool pReadTiming2(unsigned short& s) override { return read(2, s); }
  bool pReadTiming3(unsigned short& s) override { return read(3, s); }
  bool pReadTiming4(unsigned short& s) override { return read(4, s); }
  bool pReadChannelsCount(unsigned short& count) override {
    ++channelReads;
    return KVR_DmxTuning::pReadChannelsCount(count);
  }
  bool pIsTimingReadable() override { return true; }
  // The array is written first, and && keeps the base class store from running if that fails, so
  // the base never takes on a setting the device refused.
  bool pStoreTiming1(unsigned short s) override { return write(1, s) && KVR_DmxTuning::pStoreTiming1(s); }
  bool pStoreTiming2(unsigned short s) override { return write(2, s) && KVR_DmxTuning::pStoreTiming2(s); }
  bool pStoreTiming3(unsigned short s) override { return write(3, s) && KVR_DmxTuning::pStoreTiming3(s); }
  bool pStoreTiming4(unsigned short s) override { return write(4, s) && KVR_DmxTuning::pStoreTiming4(s); }

 private:
  std::array<unsigned int, 4> m_scale;
};

TEST(KVR_DmxTuningTest, PresetsOnTheDeviceScale) {
  MemoryTuning tuning({1000, 1, 2, 3});
  // A duration that does not divide evenly is rounded up: preset 1 wants 4 for the last timing,
  // and at a scale of 3 setting 1 would give only 3, so 2 is expected.
  const std::array<unsigned short, 4> expected[] = {{0, 90, 4, 0}, {1, 176, 6, 2}, {12, 176, 15, 5}};
  for (unsigned int preset = 0; preset < 3; ++preset) {
    std::array<unsigned short, 4> s = {};
    ASSERT_TRUE(tuning.getValuesIndexesOfPreset(preset, s[0], s[1], s[2], s[3]));
    EXPECT_EQ(s, expected[preset]) << preset;
    ASSERT_TRUE(tuning.loadPreset(preset));
    EXPECT_EQ(tuning.device, expected[preset]);
    unsigned int active = 9;
    ASSERT_TRUE(tuning.getActivePreset(active));
    EXPECT_EQ(active, preset);
  }
  // Settings were stored, never read back.
  EXPECT_EQ(tuning.reads, 0);

  clearError();
  EXPECT_FALSE(tuning.loadPreset(3));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  // One variable serves as all four outputs, so a refused preset that wrote any of them would
  // change it.
  unsigned short untouched = 77;
  EXPECT_FALSE(tuning.getValuesIndexesOfPreset(3, untouched, untouched, untouched, untouched));
  EXPECT_EQ(untouched, 77);

  EXPECT_EQ(KVR_DmxTuning::getPresetsCount(), 3u);
  EXPECT_EQ(KVR_DmxTuning::getPresetName(1), KVR_WString("Standard (recommended)"));
  EXPECT_EQ(KVR_DmxTuning::getPresetName(3), KVR_WString());
}

TEST(KVR_DmxTuningTest, SettingsAreReadOnceAndMatchedAgainstPresets) {
  MemoryTuning tuning({1, 1, 1, 1});
  tuning.device = {1000, 176, 12, 4};
  // At a scale of 1 the settings are the durations: 1000 + 176 + 12 + 24624 makes 25812, and a
  // million divided by that is about 38.74.
  EXPECT_NEAR(tuning.getFrameRate(), 1000000.0f / (1000 + 176 + 12 + 48 * 513), 0.001f);
  EXPECT_NEAR(tuning.getFrameRate(), 38.74f, 0.01f);
  // Two frame rates cost four reads, one for each timing; the second call works from the settings
  // kept by the first.
  EXPECT_EQ(tuning.reads, 4);
  unsigned int active = 9;
  ASSERT_TRUE(tuning.getActivePreset(active));
  EXPECT_EQ(active, 1u);

  MemoryTuning odd({1, 1, 1, 1});
  odd.device = {3, 3, 3, 3};
  // Matching no preset is a success with all bits set in the output, so a caller has to look at
  // the value as well as the result.
  ASSERT_TRUE(odd.getActivePreset(active));
  EXPECT_EQ(active, 0xFFFFFFFFu);
}

TEST(KVR_DmxTuningTest, DeviceFailuresStopTheWork) {
  MemoryTuning tuning({1, 1, 1, 1});
  tuning.failingTiming = 3;
  clearError();
  EXPECT_EQ(tuning.getFrameRate(), 0.0f);
  unsigned int active = 9;
  EXPECT_FALSE(tuning.getActivePreset(active));
  EXPECT_EQ(active, 9u);
  unsigned short s = 5;
  EXPECT_FALSE(tuning.getTiming3(s));
  EXPECT_EQ(s, 5);

  // Timings 1 and 2 are written, 3 fails, 4 is not tried.
  tuning.device = {9, 9, 9, 9};
  EXPECT_FALSE(tuning.loadPreset(1));
  EXPECT_EQ(tuning.device, (std::array<unsigned short, 4>{1000, 176, 9, 9}));
  EXPECT_EQ(KVR_Object::getLastError(), 18);
}

TEST(KVR_DmxTuningTest, ChannelCount) {
  // With modification off the count comes from the constructor without a device read. Storing the
  // same 512 succeeds, while 256 is refused and leaves 512 in place.
  MemoryTuning fixed({1, 1, 1, 1}, false, 512);
  unsigned short count = 0;
  ASSERT_TRUE(fixed.getChannelsCount(count));
  EXPECT_EQ(count, 512);
  EXPECT_EQ(fixed.channelReads, 0);
  EXPECT_FALSE(fixed.canModifyChannelCount());
  EXPECT_TRUE(fixed.pStoreChannelsCount(512));
  EXPECT_FALSE(fixed.pStoreChannelsCount(256));
  fixed.getChannelsCount(count);
  EXPECT_EQ(count, 512);

  MemoryTuning free({1, 1, 1, 1}, true, 512);
  EXPECT_TRUE(free.pStoreChannelsCount(256));
  ASSERT_TRUE(free.getChannelsCount(count));
  EXPECT_EQ(count, 256);
}

}  // namespace
