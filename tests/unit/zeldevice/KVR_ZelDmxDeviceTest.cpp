/*
 * Checks how KVR_ZelDmxDevice collects DMX timings from its universes and saves them.
 * ZelTestDmxDevice joins that class with FakeZelDevice and creates a tunable or a plain loopback
 * universe for an index; a tunable one carries a RecordingTuning that logs its reads into the
 * device's string. saveDmxTunings then leads through those reads to setUniverseTimings and
 * storeSettings, and the tests compare what the steps left in the device's public records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrone/dmx/KVR_DmxTuning.h"
#include "kavrone/zeldevice/KVR_ZelDmxDevice.h"
#include "support/FakeZelDevice.h"
#include "support/LoopbackDmxUniverse.h"
#include "support/TestErrors.h"

namespace {

// Timings 1 to 4 as the device holds them (1, 2, 3, 4), read in an order the
// test records; one of them can be made to fail.
class RecordingTuning : public KVR_DmxTuning {
 public:
  RecordingTuning(std::string& reads, int failing)
      : KVR_Object("RecordingTuning"), KVR_DmxTuning(false, 512), m_reads(reads), m_failing(failing) {}
  unsigned int getTiming1Duration(unsigned short s) override { return s; }
  unsigned int getTiming2Duration(unsigned short s) override { return s; }
  unsigned int getTiming3Duration(unsigned short s) override { return s; }
  unsigned int getTiming4Duration(unsigned short s) override { return s; }

 protected:
  bool pReadTiming1(unsigned short& s) override { return read(1, s); }
  bool pReadTiming2(unsigned short& s) override { return read(2, s); }
  bool pReadTiming3(unsigned short& s) override { return read(3, s); }
  bool pReadTiming4(unsigned short& s) override { return read(4, s); }
  bool pIsTimingReadable() override { return true; }

 private:
  // The number is logged before the failure check, so a failed read shows up too; s is then left
  // unwritten.
  bool read(int timing, unsigned short& s) {
    m_reads += std::to_string(timing);
    if (timing == m_failing) return KVR_FAIL(KVR_Error_KvrTimeout, "");
    s = static_cast<unsigned short>(timing);
    return true;
  }
  // Refers to the device's own string, which its tuned universes share, so the string must outlive
  // the reads made through it.
  std::string& m_reads;
  int m_failing;
};

class TunedUniverse : public LoopbackDmxUniverse {
 public:
  TunedUniverse(const KVR_DmxUniverseConfiguration& configuration, KVR_Device* owner, uint16_t number,
                std::string& reads, int failing)
      : KVR_Object("TunedUniverse"), LoopbackDmxUniverse(configuration, owner, number), m_tuning(reads, failing) {}
  bool isDmxTuningSupported() const override { return true; }
  // The tuning is a member, so the pointer is valid only as long as the universe exists.
  KVR_DmxTuning* getTuning() override { return &m_tuning; }

 private:
  RecordingTuning m_tuning;
};

// A DMX model whose universes are tunable as the test says; it records the
// timings handed to it and the settings writes.
class ZelTestDmxDevice : public KVR_ZelDmxDevice, public FakeZelDevice {
 public:
  // A failingTiming of 0 matches none of the timings 1 to 4, so the reads succeed by default.
  explicit ZelTestDmxDevice(std::vector<bool> tunable, int failingTiming = 0)
      : KVR_Object("ZelTestDmxDevice"), m_tunable(std::move(tunable)), m_failing(failingTiming) {}

  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override {
    KVR_DmxUniverseConfiguration port(512, true, true, false);
    auto number = static_cast<uint16_t>(index);
    if (m_tunable.at(index)) return new TunedUniverse(port, this, number, reads, m_failing);
    return new LoopbackDmxUniverse(port, this, number);
  }
  unsigned int getUniversesCount() override { return static_cast<unsigned int>(m_tunable.size()); }
  // The qualifier is needed because this override hides the base's overload that takes a mode.
  bool setDmxIoMode() override { return KVR_ZelDevice::setDmxIoMode(2); }
  // The array arrives as a pointer, so its four values are copied into the record before the
  // caller's storage goes away.
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override {
    saved.push_back({index, {timings[0], timings[1], timings[2], timings[3]}});
    pSettingsChanged();
    return true;
  }
  using KVR_ZelSettingsInterface::storeSettings;
  bool storeSettings(bool noRestart) override {
    stores.push_back(noRestart);
    return true;
  }

  struct Saved {
    unsigned int index;
    std::vector<unsigned short> timings;
  };
  std::string reads;
  std::vector<Saved> saved;
  std::vector<bool> stores;

 private:
  std::vector<bool> m_tunable;
  int m_failing;
};

TEST(KVR_ZelDmxDeviceTest, SavesTheTimingsOfTheTunableUniversesAndStoresThem) {
  ZelTestDmxDevice device({false, true});
  ASSERT_TRUE(device.saveDmxTunings());
  // The reads come in the order 3, 1, 4, 2, yet the saved values stand by timing number, so each
  // read must land in its own slot. Universe 0 is not tunable and adds nothing.
  EXPECT_EQ(device.reads, "3142");
  ASSERT_EQ(device.saved.size(), 1u);
  EXPECT_EQ(device.saved[0].index, 1u);
  EXPECT_EQ(device.saved[0].timings, (std::vector<unsigned short>{1, 2, 3, 4}));
  // One store for the whole save, with noRestart false.
  EXPECT_EQ(device.stores, std::vector<bool>{false});
  // The facet's own operation goes the same way.
  EXPECT_TRUE(device.applyDmxTunings());
  EXPECT_EQ(device.stores.size(), 2u);
}

TEST(KVR_ZelDmxDeviceTest, NothingIsStoredWithoutTuningOrWhenATimingCannotBeRead) {
  struct Case {
    const char* name;
    std::vector<bool> tunable;
    int failingTiming;
    KVR_ErrorCode error;
  };
  const Case cases[] = {
      {"no universe", {}, 0, KVR_Error_NotSupported},
      {"none tunable", {false, false}, 0, KVR_Error_NotSupported},
      {"a timing read fails", {true, true}, 4, KVR_Error_KvrTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZelTestDmxDevice device(c.tunable, c.failingTiming);
    clearError();
    EXPECT_FALSE(device.saveDmxTunings());
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    // In the last row timings 3 and 1 are read before 4 fails, and still no partial set reaches
    // setUniverseTimings.
    EXPECT_TRUE(device.saved.empty());
    EXPECT_TRUE(device.stores.empty());
  }
}

}  // namespace
