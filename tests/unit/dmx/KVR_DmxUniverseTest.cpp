/*
 * Tests what a DMX universe does around its transport: modes, counters, channel count, sending,
 * receiving and callbacks. A send passes from sendDmx through the checks to the transport's write;
 * a received frame passes through the transport's rule to the stored frame and then to the
 * registered callbacks. BareUniverse and HookedUniverse let a test set counters or hook answers
 * directly, while the loop-back universe carries whole frames. Callbacks are registered by
 * pointer, so every Recorder is removed from its universe before it goes out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/dmx/KVR_DmxTuning.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "support/FakeDevice.h"
#include "support/FakeDmxDevice.h"
#include "support/LoopbackDmxUniverse.h"
#include "support/TestErrors.h"

namespace {

// A universe over a caller's configuration (or none), with counters the test
// sets, and optionally a timing set that holds the channel count.
class BareUniverse : public KVR_DmxUniverse {
 public:
  // The configuration is passed as a pointer, so null can stand for having none. The tuning is
  // borrowed and never deleted here, so it has to outlive the universe.
  BareUniverse(const KVR_DmxUniverseConfiguration* configuration, bool channelCountByTuning = false,
               KVR_DmxTuning* tuning = nullptr)
      : KVR_Object("BareUniverse"),
        KVR_DmxUniverse(configuration, nullptr, 0, channelCountByTuning),
        m_tuning(tuning) {}
  bool sendDmx(const KVR_DmxSecuredBuffer&) override { return true; }
  int getPortGender() override { return -1; }
  unsigned int getFrameChannelsCount() override { return 512; }
  // With no timing set given, the base class answers, which is how the channel count test reaches
  // the case of a missing set.
  KVR_DmxTuning* getTuning() override { return m_tuning ? m_tuning : KVR_DmxUniverse::getTuning(); }
  // Writes the base class counters directly, so a drop ratio can be checked without moving any
  // frames.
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
  // Records what reaches the device, then leaves the result to the base class. Setting the count
  // that is already in force must not get here, which is what stores is checked for.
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
    // The bytes are copied because frame is only a reference; the recorded call keeps its values
    // when the universe stores another frame later.
    std::vector<uint8_t> values(frame.getSize());
    frame.copyTo(values.data(), frame.getSize());
    calls.push_back({device, universe, status, values});
    // Runs after the call is recorded, so the record is complete even when the test's action
    // removes this recorder.
    if (then) then(frame);
  }
  std::vector<Call> calls;
  std::function<void(const KVR_DmxSecuredBuffer&)> then;
};

// 512 channels with input and output but no Rdm: narrowFrame below is built from it and supports
// mode 1 but not mode 4.
const KVR_DmxUniverseConfiguration kInOut(512, true, true, false);

// A transport made only of the send and receive hooks, answering as the test
// sets them and recording what the universe's steps handed over.
class HookedUniverse : public KVR_DmxUniverse {
 public:
  // The configuration allows 24 channels and the port's frame 512, so clipping shows up as a write
  // of 24. The owner must not be null, because noteLock calls it. 5 is the universe number that
  // callbacks report.
  explicit HookedUniverse(KVR_Device* owner)
      : KVR_Object("HookedUniverse"),
        KVR_DmxUniverse(KVR_DmxUniverseConfiguration(24, true, true, false), owner, 5, false) {}
  int getPortGender() override { return -1; }
  unsigned int getFrameChannelsCount() override { return 512; }
  using KVR_DmxUniverse::KVR_DmxInAction;
  using KVR_DmxUniverse::pFrameReceived;

  bool canCarry = true;
  bool ioSwitching = true;
  bool pending = false;
  KVR_ErrorCode writeError = KVR_Error_NoError;
  std::vector<unsigned int> writes;  // the count of each write
  bool hookRanUnlocked = false;      // another thread got the device mutex
  KVR_DmxInAction action = KVR_DmxInAction::Drop;
  bool counts = false;
  // No test sets mode -2, so finding it here means the rule was never asked.
  KVR_IoMode ruleAskedFor = -2;

 protected:
  bool pCanCarryDmx() override {
    noteLock();
    if (canCarry) return true;
    setErrorD(KVR_Error_DeviceDisconnected, "", false, __FILE__, __LINE__);
    return false;
  }
  bool pHasIoSwitching() const override { return ioSwitching; }
  bool pIsPreviousFramePending() override {
    noteLock();
    return pending;
  }
  bool pWriteDmx(const KVR_DmxSecuredBuffer&, unsigned int count) override {
    noteLock();
    // Recorded before the result is chosen, so a failed write leaves its count behind too.
    writes.push_back(count);
    if (writeError == KVR_Error_NoError) return true;
    setErrorD(writeError, "", false, __FILE__, __LINE__);
    return false;
  }
  KVR_DmxInAction pDmxInAction(KVR_IoMode mode) const override {
    // The hook is const, so noting the mode needs the cast. This is valid as long as no
    // HookedUniverse object is itself declared const.
    const_cast<HookedUniverse*>(this)->ruleAskedFor = mode;
    return action;
  }
  bool pCountsReceivedFrames() const override { return counts; }

 private:
  // Finds out whether the calling hook runs under the device mutex. The try has to come from
  // another thread: the hook's own thread may be the one holding the mutex, so its try would not
  // show whether others are kept out. If the other thread does get the lock, it gives it back at
  // once and the flag is set for the test to find. get() waits for the answer, so the try falls
  // within the hook's run.
  void noteLock() {
    KVR_Device* device = getOwnerDevice();
    const bool got = std::async(std::launch::async, [device] {
                       if (!device->tryLock()) return false;
                       device->unlock();
                       return true;
                     }).get();
    if (got) hookRanUnlocked = true;
  }
};

TEST(KVR_DmxUniverseTest, NewUniverseState) {
  LoopbackDmxUniverse universe(kInOut, nullptr, 2);
  EXPECT_EQ(universe.getIoMode(), -1);
  EXPECT_EQ(universe.getFramesCount(), 0u);
  EXPECT_EQ(universe.getDroppedFramesCount(), 0u);
  EXPECT_EQ(universe.getUniverseNumber(), 2u);
  // Smaller than a full frame and not blank, so the check below shows that receiveDmx replaces
  // both size and content. It succeeds even though no frame has come in yet.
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
  // The smaller of the configured count and the transport's frame wins: 512 against 128 gives 128.
  // Without a configuration the count is 0, although BareUniverse reports a frame of 512.
  LoopbackDmxUniverse narrowFrame(kInOut, nullptr, 0);
  narrowFrame.setFrameChannelsCount(128);
  EXPECT_EQ(narrowFrame.getChannelsCount(), 128u);
  BareUniverse none(nullptr);
  EXPECT_EQ(none.getChannelsCount(), 0u);

  struct Case {
    KVR_DmxUniverse::KVR_IoMode mode;
    bool small, none;
  };
  // small has input and Rdm but no output, so 0, 3 and 4 pass and 1 does not. Modes -1, 2 and 7
  // are refused as well, and without a configuration no mode is supported.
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
  // For output the ratio is dropped over frames, 1 / 3. For both input modes the dropped frames
  // are not part of the frame count, so it is 1 / (3 + 1) = 0.25. Other modes give 0, and so does
  // output with a frame count of 0, even with 2 dropped, where a plain division would have no
  // result.
  const Case cases[] = {{1, 3, 1, 1.0f / 3}, {0, 3, 1, 0.25f}, {3, 3, 1, 0.25f}, {2, 3, 1, 0},
                        {-1, 3, 1, 0},       {1, 0, 0, 0},     {0, 0, 0, 0},     {1, 0, 2, 0}};
  for (const Case& c : cases) {
    // The mode has to be set before the counters, because setting a mode clears them.
    universe.setIoMode(c.mode);
    universe.setCounters(c.frames, c.dropped);
    // Start values that no case expects, so an output left unwritten would fail the checks.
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
  // A send refused because of the mode is not counted as a frame.
  EXPECT_EQ(universe->getFramesCount(), 0u);

  universe->setIoMode(1);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(universe->sendDmx(frame));
  // The frame holds 512 channels and the universe is configured for 24, so only the first 24 bytes
  // may go out.
  std::vector<uint8_t> expected(24);
  frame.copyTo(expected.data(), 24);
  EXPECT_EQ(universe->sentPackets().back(), expected);
  EXPECT_EQ(universe->getFramesCount(), 10u);

  universe->setDropping(true, true);
  EXPECT_FALSE(universe->sendDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_EQ(universe->getDroppedFramesCount(), 1u);

  // Setting the mode the universe already has still starts both counters afresh.
  ASSERT_TRUE(universe->setIoMode(1));
  EXPECT_EQ(universe->getFramesCount(), 0u);
  EXPECT_EQ(universe->getDroppedFramesCount(), 0u);
}

// The send steps around a transport's hooks: each refusal stops before the
// write, the frame is clipped to the channel count, a pending frame is
// dropped, a failed write still counts, and every hook runs under the
// device mutex.
TEST(KVR_DmxUniverseTest, SendStepsAroundTheTransportHooks) {
  // writes lists the counts that reached pWriteDmx and is empty when the send stopped earlier.
  // frames and dropped are the counters after that single send.
  struct Case {
    const char* name;
    bool canCarry, ioSwitching;
    KVR_DmxUniverse::KVR_IoMode mode;
    bool pending;
    KVR_ErrorCode writeError;
    unsigned int frameSize;
    bool sent;
    KVR_ErrorCode error;
    std::vector<unsigned int> writes;
    unsigned long long frames, dropped;
  };
  // A 512-channel frame is cut to the configured 24, while a 10-channel one goes out as 10 and is
  // not padded. Without io switching the mode is not checked, so mode 0 still sends. A pending
  // frame raises only the dropped counter, and a failed write raises only the frame counter. The 0
  // in the error column means that the write succeeds.
  const Case cases[] = {
      {"cannot carry", false, true, 1, false, 0, 512, false, KVR_Error_DeviceDisconnected, {}, 0, 0},
      {"not output", true, true, 0, false, 0, 512, false, KVR_Error_UsageError, {}, 0, 0},
      {"no io switching", true, false, 0, false, 0, 512, true, KVR_Error_NoError, {24}, 1, 0},
      {"short frame", true, true, 1, false, 0, 10, true, KVR_Error_NoError, {10}, 1, 0},
      {"pending", true, true, 1, true, 0, 512, false, KVR_Error_TryAgain, {}, 0, 1},
      {"write fails", true, true, 1, false, KVR_Error_NoRouteToHost, 512, false, KVR_Error_NoRouteToHost, {24}, 1, 0},
  };
  FakeDevice device("D");
  ASSERT_TRUE(device.open(true));
  for (const Case& c : cases) {
    // Each case gets a new universe, so counters and recorded writes start empty; only the device
    // is shared.
    HookedUniverse universe(&device);
    universe.setIoMode(c.mode);
    universe.canCarry = c.canCarry;
    universe.ioSwitching = c.ioSwitching;
    universe.pending = c.pending;
    universe.writeError = c.writeError;
    // Without this, an error from the case before would still be there in the two cases that
    // succeed and expect none.
    clearError();
    EXPECT_EQ(universe.sendDmx(KVR_DmxSecuredBuffer(c.frameSize)), c.sent) << c.name;
    EXPECT_EQ(KVR_Object::getLastError(), c.error) << c.name;
    EXPECT_EQ(universe.writes, c.writes) << c.name;
    EXPECT_EQ(universe.getFramesCount(), c.frames) << c.name;
    EXPECT_EQ(universe.getDroppedFramesCount(), c.dropped) << c.name;
    EXPECT_FALSE(universe.hookRanUnlocked) << c.name;
  }
}

// The receive step asks the transport's rule with the current mode, stores
// or also calls back (with the status of a buffer), and counts only a frame
// it keeps, when the transport counts received frames.
TEST(KVR_DmxUniverseTest, ReceiveStepFollowsTheTransportRule) {
  using Action = HookedUniverse::KVR_DmxInAction;
  struct Case {
    Action action;
    bool counts, asBuffer;
    bool stored, called;
    unsigned int status;
    unsigned long long frames;
  };
  // Drop stays at 0 frames even when the transport counts, and Store without counting keeps the
  // frame but also stays at 0. The buffer form hands its status 7 on to the callback, while the
  // byte form reports 0.
  const Case cases[] = {
      {Action::Drop, true, false, false, false, 0, 0},       {Action::Drop, true, true, false, false, 0, 0},
      {Action::Store, true, true, true, false, 0, 1},        {Action::Store, false, false, true, false, 0, 0},
      {Action::StoreAndCall, false, true, true, true, 7, 0}, {Action::StoreAndCall, true, false, true, true, 0, 1},
  };
  // The device is never opened; taking in a frame does not depend on it.
  FakeDevice device("D");
  for (const Case& c : cases) {
    HookedUniverse universe(&device);
    // What happens to the frame is decided by the action set below, so the mode only has to be
    // recognisable in ruleAskedFor.
    universe.setIoMode(KVR_DmxUniverse::IoMode_Rdm);
    universe.action = c.action;
    universe.counts = c.counts;
    Recorder recorder;
    universe.addDmxInCallBack(&recorder);
    const std::vector<uint8_t> bytes = {4, 5, 6};
    KVR_DmxSecuredBuffer frame(3);
    frame.copyFrom(bytes.data(), 3);
    if (c.asBuffer)
      universe.pFrameReceived(7, frame);
    else
      universe.pFrameReceived(bytes.data(), 3);
    const std::string name = std::to_string(static_cast<int>(c.action)) + (c.asBuffer ? " buffer" : " bytes");
    EXPECT_EQ(universe.ruleAskedFor, KVR_DmxUniverse::IoMode_Rdm) << name;
    KVR_DmxSecuredBuffer received;
    universe.receiveDmx(received);
    // After a drop the universe still holds its initial 512 blank channels; otherwise the stored
    // frame has the 3 channels that came in, with no padding.
    EXPECT_EQ(received, c.stored ? frame : KVR_DmxSecuredBuffer(512)) << name;
    ASSERT_EQ(recorder.calls.size(), c.called ? 1u : 0u) << name;
    if (c.called) {
      EXPECT_EQ(recorder.calls[0].device, &device) << name;
      EXPECT_EQ(recorder.calls[0].universe, 5u) << name;
      EXPECT_EQ(recorder.calls[0].status, c.status) << name;
      EXPECT_EQ(recorder.calls[0].values, bytes) << name;
    }
    EXPECT_EQ(universe.getFramesCount(), c.frames) << name;
    universe.removeDmxInCallBack(&recorder);
  }
}

// Frames sent out of one port come in on another, by the input mode.
TEST(KVR_DmxUniverseTest, LoopedFramesReachTheInputByMode) {
  FakeDmxDevice device("D", {kInOut, kInOut});
  ASSERT_TRUE(device.open(true));
  LoopbackDmxUniverse* out = device.universe(0);
  LoopbackDmxUniverse* in = device.universe(1);
  // The frame is handed over within sendDmx itself, so the test can look at the recorder straight
  // after the call without waiting.
  out->loopTo(in);
  out->setIoMode(1);
  Recorder recorder;
  in->addDmxInCallBack(&recorder);

  KVR_DmxSecuredBuffer frame(24);
  frame.setValue(3, 33);
  // Event input both stores the frame and calls back. The byte form is used here, hence status 0,
  // and the 24 channels arrive as 24 although the port is configured for 512.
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
  // The send still succeeds, as it knows nothing of the receiver's mode, but the input keeps the
  // 44 from before.
  in->setIoMode(4);
  ASSERT_TRUE(out->sendDmx(frame));
  in->receiveDmx(received);
  EXPECT_EQ(received.getValue(3), 44u);
  EXPECT_EQ(recorder.calls.size(), 1u);
  // As a network transport, the loop-back input does not count frames.
  EXPECT_EQ(in->getFramesCount(), 0u);
  in->removeDmxInCallBack(&recorder);
}

TEST(KVR_DmxUniverseTest, BufferFormPassesTheTransportStatus) {
  LoopbackDmxUniverse universe(kInOut, nullptr, 0);
  Recorder recorder;
  universe.addDmxInCallBack(&recorder);
  KVR_DmxSecuredBuffer frame(100);
  frame.setValue(99, 1);
  // No mode has been set, so the universe is still at -1, and this form nevertheless stores the
  // frame and calls back.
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
    // The frame has to be stored before the callbacks run, so that this read already gives the 3
    // new channels. It also takes place on the delivering thread, which would block on itself if
    // it still held a plain lock on the frame.
    universe.receiveDmx(seen);
    // The launch policy forces a real second thread. A deferred task would never become ready in
    // wait_for, and running it here would not show that other threads can store.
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
  // The recorder that removes itself is registered first, so the list changes while another
  // callback is still due. That one must not be skipped: it gets both frames, while the first gets
  // only frame 1.
  universe.addDmxInCallBack(&once);
  universe.addDmxInCallBack(&always);
  universe.deliver({1});
  universe.deliver({2});
  EXPECT_EQ(once.calls.size(), 1u);
  EXPECT_EQ(always.calls.size(), 2u);
  universe.removeDmxInCallBack(&always);
}

TEST(KVR_DmxUniverseTest, ChannelCountGoesThroughTheTimingSet) {
  // When the count is not held by a timing set, the call reports success but changes nothing:
  // asking for 300 leaves 512.
  BareUniverse plain(&kInOut);
  EXPECT_TRUE(plain.setChannelsCount(300));
  EXPECT_EQ(plain.getChannelsCount(), 512u);

  clearError();
  // Here the universe is told that a timing set holds the count, but there is none to store it in,
  // so the call fails.
  BareUniverse withoutTuning(&kInOut, true);
  EXPECT_FALSE(withoutTuning.setChannelsCount(300));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);

  CountTuning tuning;
  BareUniverse tuned(&kInOut, true, &tuning);
  // 512 is already the count, so success comes without a store; only the change to 256 reaches the
  // device.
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
