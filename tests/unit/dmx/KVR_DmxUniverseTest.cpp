#include <gtest/gtest.h>
#include "kavrone/dmx/KVR_DmxTuning.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/FakeDmxDevice.h"
#include "support/LoopbackDmxUniverse.h"
#include "support/TestErrors.h"

namespace {

// A universe over a caller's configuration (or none), with counters the test
// sets, and optionally a timing set that holds the channel count.
class BareUniverse : public KVR_DmxUniverse {
 public:
  BareUniverse(const KVR_DmxUniverseConfiguration* configuration, bool channelCountByTuning = false,
               KVR_DmxTuning* tuning = nullptr)
      : KVR_Object("BareUniverse"),
        KVR_DmxUniverse(configuration, nullptr, 0, channelCountByTuning),
        m_tuning(tuning) {}
  bool sendDmx(const KVR_DmxSecuredBuffer&) override { return true; }
  int getPortGender() override { return -1; }
  unsigned int getFrameChannelsCount() override { return 512; }
  KVR_DmxTuning* getTuning() override { return m_tuning ? m_tuning : KVR_DmxUniverse::getTuning(); }
  void setCounters(unsigned long long frames, unsigned long long dropped) {
    m_framesCount = frames;
    m_droppedFramesCount = dropped;
  }

 private:
  KVR_DmxTuning* m_tuning;
};

// A timing set whose device keeps the channel count.
class CountTuning : public KVR_DmxTuning {
 public:
  CountTuning() : KVR_Object("CountTuning"), KVR_DmxTuning(true, 512) {}
  unsigned int getTiming1Duration(unsigned short s) override { return s; }
  unsigned int getTiming2Duration(unsigned short s) override { return s; }
  unsigned int getTiming3Duration(unsigned short s) override { return s; }
  unsigned int getTiming4Duration(unsigned short s) override { return s; }
  unsigned short stored = 0;
  int stores = 0;

 protected:
  bool pReadTiming1(unsigned short&) override { return false; }
  bool pReadTiming2(unsigned short&) override { return false; }
  bool pReadTiming3(unsigned short&) override { return false; }
  bool pReadTiming4(unsigned short&) override { return false; }
  bool pIsTimingReadable() override { return true; }
  bool pStoreChannelsCount(unsigned short count) override {
    ++stores;
    stored = count;
    return KVR_DmxTuning::pStoreChannelsCount(count);
  }
};

class Recorder : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  struct Call {
    KVR_Device* device;
    unsigned int universe;
    unsigned int status;
    std::vector<uint8_t> values;
  };
  void onDmxIn(KVR_Device* device, unsigned int universe, unsigned int status,
               const KVR_DmxSecuredBuffer& frame) override {
    std::vector<uint8_t> values(frame.getSize());
    frame.copyTo(values.data(), frame.getSize());
    calls.push_back({device, universe, status, values});
    if (then) then(frame);
  }
  std::vector<Call> calls;
  std::function<void(const KVR_DmxSecuredBuffer&)> then;
};

const KVR_DmxUniverseConfiguration kInOut(512, true, true, false);

TEST(KVR_DmxUniverseTest, NewUniverseState) {
  LoopbackDmxUniverse universe(kInOut, nullptr, 2);
  EXPECT_EQ(universe.getIoMode(), -1);
  EXPECT_EQ(universe.getFramesCount(), 0u);
  EXPECT_EQ(universe.getDroppedFramesCount(), 0u);
  EXPECT_EQ(universe.getUniverseNumber(), 2u);
  KVR_DmxSecuredBuffer frame(24);
  frame.setValue(0, 5);
  ASSERT_TRUE(universe.receiveDmx(frame));
  EXPECT_EQ(frame, KVR_DmxSecuredBuffer(512));

  clearError();
  EXPECT_EQ(universe.getTuning(), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(universe.isDmxTuningSupported());
}

TEST(KVR_DmxUniverseTest, ChannelCountAndSupportedModes) {
  LoopbackDmxUniverse small(KVR_DmxUniverseConfiguration(24, true, false, true), nullptr, 0);
  EXPECT_EQ(small.getChannelsCount(), 24u);
  LoopbackDmxUniverse narrowFrame(kInOut, nullptr, 0);
  narrowFrame.setFrameChannelsCount(128);
  EXPECT_EQ(narrowFrame.getChannelsCount(), 128u);
  BareUniverse none(nullptr);
  EXPECT_EQ(none.getChannelsCount(), 0u);

  struct Case {
    KVR_DmxUniverse::KVR_IoMode mode;
    bool small, none;
  };
  const Case cases[] = {{-1, false, false}, {0, true, false}, {1, false, false}, {2, false, false},
                        {3, true, false},   {4, true, false}, {7, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(small.isIoModeSupported(c.mode), c.small) << c.mode;
    EXPECT_EQ(none.isIoModeSupported(c.mode), c.none) << c.mode;
  }
  EXPECT_TRUE(narrowFrame.isIoModeSupported(1));
  EXPECT_FALSE(narrowFrame.isIoModeSupported(4));
}

TEST(KVR_DmxUniverseTest, ModeNames) {
  const std::pair<int, const char*> names[] = {{-1, "Not set"},    {0, "Input"}, {1, "Output"}, {2, "Self Test"},
                                               {3, "Event input"}, {4, "Rdm"},   {7, "UNKNOWN"}};
  for (const auto& [mode, name] : names) EXPECT_EQ(KVR_DmxUniverse::ioModeToString(mode), name);
}

TEST(KVR_DmxUniverseTest, DropRatioFollowsTheMode) {
  BareUniverse universe(&kInOut);
  struct Case {
    KVR_DmxUniverse::KVR_IoMode mode;
    unsigned long long frames, dropped;
    float ratio;
  };
  const Case cases[] = {{1, 3, 1, 1.0f / 3}, {0, 3, 1, 0.25f}, {3, 3, 1, 0.25f}, {2, 3, 1, 0},
                        {-1, 3, 1, 0},       {1, 0, 0, 0},     {0, 0, 0, 0},     {1, 0, 2, 0}};
  for (const Case& c : cases) {
    universe.setIoMode(c.mode);
    universe.setCounters(c.frames, c.dropped);
    unsigned long long frames = 9, dropped = 9;
    float ratio = -1;
    ASSERT_TRUE(universe.getFramesStatistics(frames, dropped, ratio));
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_FLOAT_EQ(ratio, c.ratio) << "mode " << c.mode << " " << c.frames << "/" << c.dropped;
  }
}

TEST(KVR_DmxUniverseTest, SendFollowsTheContract) {
  FakeDmxDevice device("D", {KVR_DmxUniverseConfiguration(24, false, true, false)});
  LoopbackDmxUniverse* universe = device.universe(0);
  KVR_DmxSecuredBuffer frame = KVR_DmxSecuredBuffer::random(512);

  clearError();
  universe->setIoMode(1);
  EXPECT_FALSE(universe->sendDmx(frame));  // the device is closed
  EXPECT_EQ(KVR_Object::getLastError(), 12);

  ASSERT_TRUE(device.open(true));
  universe->setIoMode(0);
  EXPECT_FALSE(universe->sendDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(universe->getFramesCount(), 0u);

  universe->setIoMode(1);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(universe->sendDmx(frame));
  std::vector<uint8_t> expected(24);
  frame.copyTo(expected.data(), 24);
  EXPECT_EQ(universe->sentPackets().back(), expected);
  EXPECT_EQ(universe->getFramesCount(), 10u);

  universe->setDropping(true, true);
  EXPECT_FALSE(universe->sendDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_EQ(universe->getDroppedFramesCount(), 1u);

  ASSERT_TRUE(universe->setIoMode(1));
  EXPECT_EQ(universe->getFramesCount(), 0u);
  EXPECT_EQ(universe->getDroppedFramesCount(), 0u);
}

// Frames sent out of one port come in on another, by the input mode.
TEST(KVR_DmxUniverseTest, LoopedFramesReachTheInputByMode) {
  FakeDmxDevice device("D", {kInOut, kInOut});
  ASSERT_TRUE(device.open(true));
  LoopbackDmxUniverse* out = device.universe(0);
  LoopbackDmxUniverse* in = device.universe(1);
  out->loopTo(in);
  out->setIoMode(1);
  Recorder recorder;
  in->addDmxInCallBack(&recorder);

  KVR_DmxSecuredBuffer frame(24);
  frame.setValue(3, 33);
  in->setIoMode(3);
  ASSERT_TRUE(out->sendDmx(frame));
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].device, &device);
  EXPECT_EQ(recorder.calls[0].universe, 1u);
  EXPECT_EQ(recorder.calls[0].status, 0u);
  EXPECT_EQ(recorder.calls[0].values.size(), 24u);
  KVR_DmxSecuredBuffer received;
  in->receiveDmx(received);
  EXPECT_EQ(received, frame);

  // Input mode stores without telling; other modes drop the frame.
  frame.setValue(3, 44);
  in->setIoMode(0);
  ASSERT_TRUE(out->sendDmx(frame));
  in->receiveDmx(received);
  EXPECT_EQ(received.getValue(3), 44u);
  frame.setValue(3, 55);
  in->setIoMode(4);
  ASSERT_TRUE(out->sendDmx(frame));
  in->receiveDmx(received);
  EXPECT_EQ(received.getValue(3), 44u);
  EXPECT_EQ(recorder.calls.size(), 1u);
  in->removeDmxInCallBack(&recorder);
}

TEST(KVR_DmxUniverseTest, BufferFormPassesTheTransportStatus) {
  LoopbackDmxUniverse universe(kInOut, nullptr, 0);
  Recorder recorder;
  universe.addDmxInCallBack(&recorder);
  KVR_DmxSecuredBuffer frame(100);
  frame.setValue(99, 1);
  universe.deliverBuffer(frame, 31);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].status, 31u);
  KVR_DmxSecuredBuffer received;
  universe.receiveDmx(received);
  EXPECT_EQ(received, frame);
  universe.removeDmxInCallBack(&recorder);
}

// A callback may read the frame, and another thread may store the next one
// meanwhile: no lock of the universe is held while callbacks run.
TEST(KVR_DmxUniverseTest, CallbacksRunOutsideTheFrameLock) {
  LoopbackDmxUniverse universe(kInOut, nullptr, 0);
  universe.setIoMode(3);
  Recorder recorder;
  bool storedMeanwhile = false;
  KVR_DmxSecuredBuffer seen;
  recorder.then = [&](const KVR_DmxSecuredBuffer&) {
    universe.receiveDmx(seen);
    auto store = std::async(std::launch::async, [&] { universe.storeOnly({7, 7}); });
    storedMeanwhile = store.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  universe.addDmxInCallBack(&recorder);
  universe.deliver({1, 2, 3});
  EXPECT_EQ(seen.getSize(), 3u);
  EXPECT_TRUE(storedMeanwhile);
  // The callback was handed the frame as stored, not the later one.
  EXPECT_EQ(recorder.calls[0].values, (std::vector<uint8_t>{1, 2, 3}));
  universe.removeDmxInCallBack(&recorder);
}

TEST(KVR_DmxUniverseTest, CallbackRemovingItselfIsNotCalledAgain) {
  LoopbackDmxUniverse universe(kInOut, nullptr, 0);
  universe.setIoMode(3);
  Recorder once, always;
  once.then = [&](const KVR_DmxSecuredBuffer&) { universe.removeDmxInCallBack(&once); };
  universe.addDmxInCallBack(&once);
  universe.addDmxInCallBack(&always);
  universe.deliver({1});
  universe.deliver({2});
  EXPECT_EQ(once.calls.size(), 1u);
  EXPECT_EQ(always.calls.size(), 2u);
  universe.removeDmxInCallBack(&always);
}

TEST(KVR_DmxUniverseTest, ChannelCountGoesThroughTheTimingSet) {
  BareUniverse plain(&kInOut);
  EXPECT_TRUE(plain.setChannelsCount(300));
  EXPECT_EQ(plain.getChannelsCount(), 512u);

  clearError();
  BareUniverse withoutTuning(&kInOut, true);
  EXPECT_FALSE(withoutTuning.setChannelsCount(300));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);

  CountTuning tuning;
  BareUniverse tuned(&kInOut, true, &tuning);
  EXPECT_TRUE(tuned.setChannelsCount(512));
  EXPECT_EQ(tuning.stores, 0);
  EXPECT_TRUE(tuned.setChannelsCount(256));
  EXPECT_EQ(tuning.stored, 256);
  unsigned short count = 0;
  ASSERT_TRUE(tuning.getChannelsCount(count));
  EXPECT_EQ(count, 256);
  // A count that does not fit the set is refused, not cut to 16 bits.
  EXPECT_FALSE(tuned.setChannelsCount(65536 + 512));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(tuning.stores, 1);
}

}  // namespace
