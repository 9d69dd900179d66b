/*
 * Runs a model of the generation against a simulated USB device and checks both what the calls
 * return and what the device logged. The fixture plugs the device in, gives the model a pipe to it
 * and closes the model before either goes; frames pass only after openModel has set the device's
 * DMX mode and toMode the universe's. Faults set on an endpoint or a request hold, stall or time
 * out transfers, and releaseHeld followed by waitIdle lets held ones end, so pending writes and
 * armed reads can be watched step by step. Waits are measured on the installed clock, not in real
 * time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/shows/KVR_CsaSpecificationTemplate.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "kavrone/shows/KVR_StandAloneModel.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10Facts.h"
#include "kavrone/zel/usb/KVR_DmxTuningV1.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimTuningRegisters.h"
#include "sim/usb/models/SimNxpModels.h"
#include "support/ManualClock.h"
#include "support/RdmTestFrames.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"
#include "unit/zel/usb/SimUsbFixture.h"

namespace {

using Universe = KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse;
using Bytes = std::vector<uint8_t>;

// Has to agree with the descriptor serial "00012a" that build gives the device; a firmware
// declaring another number makes the opening fail.
constexpr uint32_t SimSerial = 0x12A;
constexpr uint8_t RequestUniverseParameter = 0x20;
constexpr uint8_t RequestUniverseIoMode = 0x30;
constexpr uint8_t RequestUniverseIoCode = 0x11;
constexpr uint8_t RequestArmDmxIn = 0x12;

// The DMX-in callbacks' view: each frame's size and status, and whether it
// came on the completion thread.
class DmxInRecorder : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  explicit DmxInRecorder(SimUsbHost& host) : m_host(host) {}
  // Runs on the host's completion thread, hence the lock. The tests read the vectors without it,
  // so they first wait until no delivery is under way.
  void onDmxIn(KVR_Device*, unsigned int, unsigned int status, const KVR_DmxSecuredBuffer& frame) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    sizes.push_back(frame.getSize());
    statuses.push_back(status);
    // An empty frame has no slot 0 to read; it is recorded as 0.
    firstValues.push_back(frame.getSize() > 0 ? frame.getValue(0) : 0);
    // Sticky: a single callback on another thread turns the flag false for the rest of the test.
    onCompletionThread = onCompletionThread && m_host.isCompletionThread();
  }
  std::vector<unsigned int> sizes, statuses, firstValues;
  bool onCompletionThread = true;

 private:
  SimUsbHost& m_host;
  std::mutex m_mutex;
};

// A test model of the generation on a simulated device, opened and in the
// device's DMX mode, without a bus. The clock moves only by the code's own
// waits.
class ZelVarlowNxpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(build(simnxp::Wide, {3, true, true})); }
  // The model must be gone before the pipes are counted; a pipe still alive then means that a
  // reference was not given back.
  void TearDown() override {
    destroy();
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  // Can be called again within a test, as it first destroys the previous model and device. Callers
  // wrap it in ASSERT_NO_FATAL_FAILURE, because an ASSERT in here returns only from this helper
  // and the test would go on with a null model.
  void build(const SimNxpModelSpec& spec, const SimDmxCapability::Options& options, uint32_t declared = SimSerial) {
    destroy();
    SimNxpFirmware made = simNxpFirmware(declared, options);
    dmx = made.dmx;
    sim = std::make_shared<SimUsbDevice>(0x6244, spec.productId, 0x0210, "Sim Nxp", "00012a", made.firmware);
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = new SimNxpModel(spec, pipe, nullptr);
    // Gives back the creator's reference. The member pointer stays for tests that set up the pipe,
    // but it is good only as long as the model keeps that pipe.
    pipe->releaseReference();
  }
  // Closed first, as the bus does before it frees a device: the reads still
  // armed end before the model goes.
  void destroy() {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    host.waitIdle();
    delete model;
    // Clearing the pointer lets destroy run twice, as it does when build starts over or when
    // TearDown follows a build that stopped early.
    model = nullptr;
    if (sim && sim->isPresent()) host.unplug(sim);
    host.waitIdle();
  }
  // Open, in DMX mode 2, transfer mode given, the log cleared.
  void openModel(uint32_t transferMode = 0) {
    model->transferMode = transferMode;
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    ASSERT_TRUE(model->setDmxIoMode()) << KVR_Object::getLastError();
    sim->log().clear();
  }
  // The pipe the bus would hand over after the device dropped its own.
  void attachNewPipe() {
    SimUsbTransfert* again = host.createTransfert(sim->path());
    ASSERT_NE(again, nullptr);
    {
      // The pipe is swapped under the model's own mutex, since other threads may use the model.
      // The inner scope frees the mutex before the local reference is given back.
      KVR_MutexLocker locker(static_cast<KVR_Mutex*>(model));
      model->pSetUsbTransfert(again);
    }
    again->releaseReference();
  }
  Universe* universe(unsigned int index) { return static_cast<Universe*>(model->getDmxUniverse(index)); }
  void toMode(unsigned int index, KVR_DmxUniverse::KVR_IoMode mode) {
    ASSERT_TRUE(universe(index)->setIoMode(mode)) << KVR_Object::getLastError();
  }
  // Counts overlapped transfers only, by the entry made when one starts; blocking ones are matched
  // with simusb::bulk instead.
  size_t starts(uint8_t endpoint) {
    SimUsbMatch match;
    match.kind = SimUsbLogEntry::AsyncStart;
    match.endpoint = endpoint;
    return sim->log().count(match);
  }
  size_t requests(uint8_t request, bool in = false) {
    size_t found = 0;
    for (const SimUsbLogEntry& entry : sim->log().controls()) {
      // Bit 0x80 of the request type is the USB direction: set for device to host. It separates
      // reads from writes that share a request number.
      if (entry.request() == request && ((entry.requestType() & 0x80) != 0) == in) ++found;
    }
    return found;
  }
  static KVR_DmxSecuredBuffer slots(unsigned int count, uint8_t value) {
    KVR_DmxSecuredBuffer frame(count);
    for (unsigned int i = 0; i < count; ++i) frame.setValue(i, value);
    return frame;
  }

  ManualClock clock;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimDmxCapability> dmx;
  SimUsbTransfert* pipe = nullptr;
  SimNxpModel* model = nullptr;
};

TEST_F(ZelVarlowNxpTest, FrameIsTheSlotsZeroPaddedToTheFrameSizeOnTheUniversesEndpoint) {
  struct Case {
    const SimNxpModelSpec* spec;
    unsigned int universe;
    unsigned int slots;
    uint8_t endpoint;
    size_t frameSize;
  } const cases[] = {
      {&simnxp::Wide, 0, 100, 0x02, 512},
      {&simnxp::Wide, 1, 100, 0x05, 512},
      {&simnxp::Wide, 2, 600, 0x08, 512},
      {&simnxp::Narrow, 0, 200, 0x02, 128},
  };
  for (const Case& c : cases) {
    // Packs endpoint and frame size into one number: endpoint 0x02 with 512 bytes shows as 512002,
    // and with 128 bytes as 128002.
    SCOPED_TRACE(c.endpoint + 1000 * c.frameSize);
    ASSERT_NO_FATAL_FAILURE(build(*c.spec, {c.spec->universes, true, true}));
    ASSERT_NO_FATAL_FAILURE(openModel(0));
    ASSERT_NO_FATAL_FAILURE(toMode(c.universe, KVR_DmxUniverse::IoMode_Output));
    ASSERT_TRUE(universe(c.universe)->sendDmx(slots(c.slots, 0x5A))) << KVR_Object::getLastError();
    EXPECT_EQ(sim->log().count(simusb::bulk(c.endpoint)), 1u);
    std::vector<Bytes> frames = dmx->frames(c.universe);
    ASSERT_EQ(frames.size(), 1u);
    Bytes expected(c.frameSize, 0);
    // The shorter length wins: 100 slots leave 412 zeros in a 512-byte frame, while 600 slots are
    // cut to 512 and 200 to 128, with no padding.
    std::fill(expected.begin(), expected.begin() + std::min<size_t>(c.slots, c.frameSize), 0x5A);
    EXPECT_EQ(frames[0], expected);
    EXPECT_EQ(universe(c.universe)->getFramesCount(), 1u);
  }
}

TEST_F(ZelVarlowNxpTest, RefusesFramesOutsideTheDmxModes) {
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  // The device is not in its DMX mode yet.
  clearError();
  EXPECT_FALSE(universe(0)->sendDmx(slots(10, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  ASSERT_TRUE(model->setDmxIoMode());
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Input));
  // The error is cleared before each refusal, because all of them report the same code and an old
  // one would hide a call that sets none.
  clearError();
  EXPECT_FALSE(universe(0)->sendDmx(slots(10, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  KVR_DmxSecuredBuffer in(512);
  ASSERT_NO_FATAL_FAILURE(toMode(1, KVR_DmxUniverse::IoMode_Output));
  clearError();
  EXPECT_FALSE(universe(1)->receiveDmx(in));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  // A refused frame must not have reached the device either.
  EXPECT_TRUE(dmx->frames(0).empty());
}

TEST_F(ZelVarlowNxpTest, HeldWriteDropsTheNextFrameOfItsUniverseOnlyInMode2) {
  ASSERT_NO_FATAL_FAILURE(openModel(2));
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Output));
  ASSERT_NO_FATAL_FAILURE(toMode(1, KVR_DmxUniverse::IoMode_Output));
  // Keeps the first write on universe 0's endpoint pending until releaseHeld, so the second frame
  // meets an unfinished one.
  sim->addFault(SimFault::endpoint(0x02).hold());
  ASSERT_TRUE(universe(0)->sendDmx(slots(10, 1)));
  EXPECT_EQ(model->getPendingDmxOutCount(), 1u);
  clearError();
  EXPECT_FALSE(universe(0)->sendDmx(slots(10, 2)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_EQ(universe(0)->getDroppedFramesCount(), 1u);
  // Only the accepted frame counts as sent; the refused one appears in the dropped count alone.
  EXPECT_EQ(universe(0)->getFramesCount(), 1u);
  // The pending write blocks its own universe only: the other one still sends at once.
  EXPECT_TRUE(universe(1)->sendDmx(slots(10, 3))) << KVR_Object::getLastError();
  host.releaseHeld();
  ASSERT_TRUE(host.waitIdle());
  EXPECT_EQ(model->getPendingDmxOutCount(), 0u);
  // The dropped frame is not kept for later: after the release there is still one start and one
  // frame.
  EXPECT_EQ(starts(0x02), 1u);
  EXPECT_EQ(dmx->frames(0).size(), 1u);
  EXPECT_EQ(dmx->frames(1).size(), 1u);
}

TEST_F(ZelVarlowNxpTest, Mode1WaitsForThePendingWritesOfEveryUniverseThenFailsWith17) {
  ASSERT_NO_FATAL_FAILURE(openModel(1));
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Output));
  ASSERT_NO_FATAL_FAILURE(toMode(1, KVR_DmxUniverse::IoMode_Output));
  // The held write belongs to universe 1, while the send that has to wait is universe 0's; that
  // shows the wait covers the whole device.
  sim->addFault(SimFault::endpoint(0x05).hold());
  ASSERT_TRUE(universe(1)->sendDmx(slots(10, 1)));
  const uint64_t before = clock.getElapsedMilliSeconds();
  clearError();
  EXPECT_FALSE(universe(0)->sendDmx(slots(10, 2)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  // The wait gives up after exactly 5000 ms on the manual clock, so the test does not spend that
  // time.
  EXPECT_EQ(clock.getElapsedMilliSeconds() - before, 5000u);
  // The wait comes before the transfer: on a time-out nothing was started and no frame was
  // counted.
  EXPECT_EQ(starts(0x02), 0u);
  EXPECT_EQ(universe(0)->getFramesCount(), 0u);
  // The device-wide mode waits for the same writes.
  clearError();
  EXPECT_FALSE(model->setDmxIoMode());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  // The mode request is held back too, so the device never changes mode with a write still
  // pending.
  EXPECT_EQ(requests(0x06), 0u);
  host.releaseHeld();
  ASSERT_TRUE(host.waitIdle());
  // A time-out leaves no lasting state: once the held write has ended, the same send goes through.
  EXPECT_TRUE(universe(0)->sendDmx(slots(10, 2))) << KVR_Object::getLastError();
  ASSERT_TRUE(host.waitIdle());
  EXPECT_EQ(model->getPendingDmxOutCount(), 0u);
}

TEST_F(ZelVarlowNxpTest, WritesLostWithADroppedPipeNoLongerCountOnTheNextPipe) {
  ASSERT_NO_FATAL_FAILURE(openModel(1));
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Output));
  sim->addFault(SimFault::endpoint(0x02).hold());
  ASSERT_TRUE(universe(0)->sendDmx(slots(10, 1)));
  // The device fails and drops its pipe with the write still held there.
  sim->addFault(SimFault::requestIn(0x20).timeout());
  // Called for its side effect: it asks the device for its count with request 0x20, and the
  // time-out on that request puts the device in the error state.
  universe(0)->getDroppedFramesCount();
  ASSERT_EQ(model->getDeviceState(), KVR_DeviceState_Error);
  ASSERT_TRUE(host.waitIdle());
  ASSERT_NO_FATAL_FAILURE(attachNewPipe());
  ASSERT_NO_FATAL_FAILURE(openModel(1));
  // In mode 1 a leftover count would make the next send wait 5000 ms and fail, though no
  // completion could lower it any more.
  EXPECT_EQ(model->getPendingDmxOutCount(), 0u);
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Output));
  EXPECT_TRUE(universe(0)->sendDmx(slots(10, 2))) << KVR_Object::getLastError();
}

TEST_F(ZelVarlowNxpTest, EveryStartedWriteIsCountedOnceAndEveryCompletionLowersTheCount) {
  ASSERT_NO_FATAL_FAILURE(openModel(2));
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Output));
  // One write fails at the device: its completion ends it as well.
  sim->addFault(SimFault::endpoint(0x02).stall());
  for (int frame = 0; frame < 20; ++frame) {
    // In mode 2 a frame sent while one is pending is refused, so each round first lets the
    // previous write end.
    ASSERT_TRUE(host.waitIdle());
    ASSERT_TRUE(universe(0)->sendDmx(slots(10, static_cast<uint8_t>(frame)))) << KVR_Object::getLastError();
  }
  ASSERT_TRUE(host.waitIdle());
  EXPECT_EQ(model->getPendingDmxOutCount(), 0u);
  // The stalled write is missing at the device but counts as sent, because the frame count rises
  // at the start of a write: 20 started, 19 arrived.
  EXPECT_EQ(dmx->frames(0).size(), 19u);
  EXPECT_EQ(universe(0)->getFramesCount(), 20u);
}

TEST_F(ZelVarlowNxpTest, PipeWithoutOverlappedTransfersWritesEveryFrameBlockingAndHasNoEventInput) {
  // Set before the opening. Mode 2 is asked for all the same, and the writes still have to fall
  // back to blocking ones.
  pipe->setAsynchronous(false);
  ASSERT_NO_FATAL_FAILURE(openModel(2));
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Output));
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(universe(0)->sendDmx(slots(10, 1))) << KVR_Object::getLastError();
  }
  EXPECT_EQ(sim->log().count(simusb::bulk(0x02)), 3u);
  EXPECT_EQ(starts(0x02), 0u);
  // Blocking writes are over when the call returns, so they never enter the pending count.
  EXPECT_EQ(model->getPendingDmxOutCount(), 0u);
  // Event input lives on an armed overlapped read, which this pipe cannot do; plain input uses
  // blocking reads and stays available.
  EXPECT_FALSE(universe(1)->isIoModeSupported(KVR_DmxUniverse::IoMode_EventInput));
  EXPECT_TRUE(universe(1)->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
  clearError();
  EXPECT_FALSE(universe(1)->setIoMode(KVR_DmxUniverse::IoMode_EventInput));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_Reserved25);
}

TEST_F(ZelVarlowNxpTest, IoModeRequestFollowsTheProbe) {
  struct Step {
    unsigned int universe;
    KVR_DmxUniverse::KVR_IoMode mode;
    uint16_t wValue;
    uint16_t wIndex;
  };
  struct Case {
    bool knowsUniverseMode;
    uint8_t request;
    std::vector<Step> steps;
  } const cases[] = {
      {false,
       RequestUniverseIoCode,
       {{0, 1, 1, 0}, {0, 0, 2, 0}, {1, 1, 3, 0}, {1, 0, 4, 0}, {2, 1, 5, 0}, {2, 0, 6, 0}}},
      {true, RequestUniverseIoMode, {{0, 1, 0, 1}, {1, 0, 1, 0}, {2, 4, 2, 4}, {2, 3, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knowsUniverseMode);
    ASSERT_NO_FATAL_FAILURE(build(simnxp::Wide, {3, c.knowsUniverseMode, true}));
    ASSERT_NO_FATAL_FAILURE(openModel(0));
    // Endpoint 0x88 is the input side of universe 2. Holding it keeps a read armed by that
    // universe's modes from ending during the steps.
    sim->addFault(SimFault::endpoint(0x88).hold().always());
    size_t probes = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.wValue);
      sim->log().clear();
      ASSERT_NO_FATAL_FAILURE(toMode(step.universe, step.mode));
      std::vector<SimUsbLogEntry> sent = sim->log().controls();
      auto found = std::find_if(sent.begin(), sent.end(), [&](const SimUsbLogEntry& e) {
        // The probe uses the same request as the newer mode change and is told apart by its wValue
        // 0xFFFF; without this test it would be found first.
        return e.request() == c.request && e.wValue() != 0xFFFF;
      });
      ASSERT_NE(found, sent.end()) << sim->log().dump();
      EXPECT_EQ(found->wValue(), step.wValue);
      EXPECT_EQ(found->wIndex(), step.wIndex);
      EXPECT_EQ(dmx->ioMode(step.universe), step.mode);
      // The frame statistics of the device are reset with the mode.
      EXPECT_EQ(sim->log().count(simusb::out(RequestUniverseParameter, 0, step.universe << 8 | 5)), 1u);
      // Summed over the steps, because the log is emptied at the start of each one.
      probes += sim->log().count(simusb::out(RequestUniverseIoMode, 0xFFFF, 0));
    }
    // The probe was made once; the same mode again sends nothing.
    EXPECT_EQ(probes, 1u);
    sim->log().clear();
    EXPECT_TRUE(universe(c.steps.back().universe)->setIoMode(c.steps.back().mode));
    EXPECT_TRUE(sim->log().controls().empty()) << sim->log().dump();
    // Self test is never a universe's mode; the code table has no RDM.
    const KVR_DmxUniverse::KVR_IoMode refused[] = {KVR_DmxUniverse::IoMode_SelfTest,
                                                   c.knowsUniverseMode ? -2 : KVR_DmxUniverse::IoMode_Rdm};
    for (KVR_DmxUniverse::KVR_IoMode mode : refused) {
      clearError();
      EXPECT_FALSE(universe(0)->setIoMode(mode));
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_Reserved25);
    }
    // Unsupported modes are refused before any request goes out.
    EXPECT_TRUE(sim->log().controls().empty()) << sim->log().dump();
  }
}

TEST_F(ZelVarlowNxpTest, ProbeFailingOtherwiseThanByAStallIsAskedAgain) {
  ASSERT_NO_FATAL_FAILURE(openModel(0));
  // A stall is an answer, meaning that the request is unknown; a time-out says nothing about it,
  // so it must not settle which request to use.
  sim->addFault(SimFault::requestOut(RequestUniverseIoMode).timeout());
  clearError();
  EXPECT_FALSE(universe(0)->setIoMode(KVR_DmxUniverse::IoMode_Input));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  // The older request must not be tried on the strength of a time-out.
  EXPECT_EQ(requests(RequestUniverseIoCode), 0u);
  // The time-out closed the device and dropped its pipe; with a new pipe and
  // opened again, it probes again.
  ASSERT_NO_FATAL_FAILURE(attachNewPipe());
  ASSERT_NO_FATAL_FAILURE(openModel(0));
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Input));
  // The same request goes out twice: first the probe with wValue 0xFFFF, then the real change for
  // universe 0.
  EXPECT_EQ(sim->log().count(simusb::out(RequestUniverseIoMode, 0xFFFF, 0)), 1u);
  EXPECT_EQ(sim->log().count(simusb::out(RequestUniverseIoMode, 0, KVR_DmxUniverse::IoMode_Input)), 1u);
}

TEST_F(ZelVarlowNxpTest, EventInputHandsEachReadToTheCallbacksAndReArms) {
  ASSERT_NO_FATAL_FAILURE(openModel(2));
  // Each read on the input endpoint stays held until released, so the test decides when a frame is
  // delivered and can see the next read being armed.
  sim->addFault(SimFault::endpoint(0x82).hold().always());
  DmxInRecorder recorder(host);
  universe(0)->addDmxInCallBack(&recorder);
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_EventInput));
  EXPECT_EQ(starts(0x82), 1u);
  const unsigned int lengths[] = {300, 512, 24};
  for (unsigned int length : lengths) {
    dmx->queueIn(0, Bytes(length, static_cast<uint8_t>(length)));
    ASSERT_TRUE(pollUntil([&] { return host.heldCount() == 1; }));
    host.releaseHeld();
    // One held transfer again means that the callback has returned and the universe has armed its
    // next read.
    ASSERT_TRUE(pollUntil([&] { return host.heldCount() == 1; }));
  }
  ASSERT_TRUE(host.waitIdle());
  EXPECT_EQ(recorder.sizes, (std::vector<unsigned int>{300, 512, 24}));
  // The fill byte is the length cut to 8 bits: 300 gives 44, 512 gives 0 and 24 stays 24.
  EXPECT_EQ(recorder.firstValues, (std::vector<unsigned int>{300 & 0xFF, 512 & 0xFF, 24}));
  EXPECT_EQ(recorder.statuses, (std::vector<unsigned int>{0, 0, 0}));
  EXPECT_TRUE(recorder.onCompletionThread);
  EXPECT_EQ(universe(0)->getFramesCount(), 3u);
  // One start from the mode change and one after each of the three deliveries.
  EXPECT_EQ(starts(0x82), 4u);
  // Back to output: the armed read is aborted before the switch, and is not
  // started again.
  sim->log().clear();
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Output));
  ASSERT_TRUE(host.waitIdle());
  std::vector<SimUsbLogEntry> entries = sim->log().entries();
  auto abort = std::find_if(entries.begin(), entries.end(),
                            [](const SimUsbLogEntry& e) { return e.kind == SimUsbLogEntry::Abort; });
  auto request = std::find_if(entries.begin(), entries.end(), [](const SimUsbLogEntry& e) {
    return e.kind == SimUsbLogEntry::Control && e.request() == RequestUniverseIoMode;
  });
  ASSERT_NE(abort, entries.end());
  // A read still armed when the device changes direction could end in the wrong mode, so the abort
  // has to stand earlier in the log than the request.
  EXPECT_LT(abort - entries.begin(), request - entries.begin());
  EXPECT_EQ(abort->endpoint, 0x82);
  EXPECT_EQ(starts(0x82), 0u);
  EXPECT_EQ(recorder.sizes.size(), 3u);
  // The recorder is a local and the universe outlives it until TearDown, so it has to be taken off
  // before the test returns.
  universe(0)->removeDmxInCallBack(&recorder);
}

TEST_F(ZelVarlowNxpTest, ReadEndedByTheCloseDeliversNothingAndIsNotReArmed) {
  ASSERT_NO_FATAL_FAILURE(openModel(2));
  sim->addFault(SimFault::endpoint(0x82).hold().always());
  DmxInRecorder recorder(host);
  universe(0)->addDmxInCallBack(&recorder);
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_EventInput));
  // A full frame is waiting, so the empty recorder below is due to the close and not to a lack of
  // data.
  dmx->queueIn(0, Bytes(512, 1));
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  ASSERT_TRUE(host.waitIdle());
  // The close ends the armed read as cancelled with 0 bytes. That completion has to be told from a
  // frame, or it would be delivered and the read started again.
  EXPECT_EQ(sim->log().count(simusb::completion(0x82, KVR_Error_UsbTransferCanceled, 0)), 1u);
  EXPECT_TRUE(recorder.sizes.empty());
  EXPECT_EQ(starts(0x82), 1u);
  EXPECT_EQ(host.pendingCount(), 0u);
  universe(0)->removeDmxInCallBack(&recorder);
}

TEST_F(ZelVarlowNxpTest, RdmRequestGoesOutUnchangedAndItsReplyReachesTheEngine) {
  WakeOnlyClock wakeOnly;
  ASSERT_NO_FATAL_FAILURE(openModel(2));
  sim->addFault(SimFault::endpoint(0x82).hold().always());
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Rdm));
  // An RDM identifier has 48 bits: the upper 16 name the manufacturer, here 0x1234, and the lower
  // 32 the device, here 0x42.
  const uint64_t responder = 0x1234'0000'0042ULL;
  Bytes request;
  dmx->setResponder(0, [&](const Bytes& frame) {
    request = frame;
    rdmtest::Message reply = rdmtest::decode(frame);
    // The reply travels the other way, so the addresses are swapped; the other fields of the
    // request that are not set below are kept.
    std::swap(reply.source, reply.destination);
    reply.commandClass = KVR_RdmConstant::GET_COMMAND_RESPONSE;
    reply.portOrResponseType = KVR_RdmConstant::RESPONSE_TYPE_ACK;
    reply.data = {0xAB, 0xCD};
    return rdmtest::encode(reply);
  });
  std::atomic<bool> answered{false};
  KVR_RdmConstant::RdmCommandClass replyClass = 0;
  KVR_RdmConstant::RdmPid replyPid = 0;
  Bytes replyData;
  // The call blocks until the reply comes, and the reply comes only when this test releases the
  // held read, so the request needs a thread of its own.
  std::thread requester([&] {
    answered = universe(0)->rdmSendAndReceive(responder, KVR_RdmConstant::GET_COMMAND, 0x0082, {}, replyClass, replyPid,
                                              replyData);
  });
  // Both are needed before the release: the reply queued at the device and a read armed to fetch
  // it.
  ASSERT_TRUE(pollUntil([&] { return dmx->queuedIn(0) == 1 && host.heldCount() == 1; }));
  host.releaseHeld();
  // The reply variables are plain, not atomic; they may be read only after this join.
  requester.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(replyData, (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(request, universe(0)->getLastFrameSent());
  EXPECT_EQ(rdmtest::decode(request).source >> 32, 0x5A45u);
  EXPECT_EQ(rdmtest::decode(request).source & 0xFFFFFFFF, model->getSerialNumber());
  // The device must see the request as RDM and not as a DMX frame.
  EXPECT_TRUE(dmx->frames(0).empty());
}

TEST_F(ZelVarlowNxpTest, RdmStatusWithoutDataMarksTheTransportReadyAndBadRepliesAreDropped) {
  struct Case {
    Bytes reply;
    bool fail;
    bool ready;
  } const cases[] = {
      {{1}, false, true},
      {{}, false, false},
      {{1}, true, false},
  };
  ASSERT_NO_FATAL_FAILURE(openModel(2));
  sim->addFault(SimFault::endpoint(0x82).hold().always());
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Rdm));
  for (const Case& c : cases) {
    // Gives 1, 0 and 11 for the three cases, so the two with one reply byte can be told apart.
    SCOPED_TRACE(c.reply.size() + 10 * c.fail);
    ASSERT_TRUE(universe(0)->sendRdmFrame(Bytes{0xCC, 0x01}));
    dmx->queueIn(0, c.reply);
    ASSERT_TRUE(pollUntil([&] { return host.heldCount() == 1; }));
    if (c.fail) {
      host.failHeld(KVR_Error_DeviceDisconnected);
    } else {
      host.releaseHeld();
    }
    // The read is armed again even after a failed one; otherwise the next case would have nothing
    // to release.
    ASSERT_TRUE(pollUntil([&] { return host.heldCount() == 1; }));
    ASSERT_TRUE(host.waitIdle());
    // Not ready: the wait runs out on the clock.
    const uint64_t before = clock.getElapsedMilliSeconds();
    // True in both situations: running out of time is no failure here, so only the clock shows
    // whether the transport was ready.
    EXPECT_TRUE(universe(0)->waitRdmTransportReady());
    EXPECT_EQ(clock.getElapsedMilliSeconds() == before, c.ready);
  }
}

TEST_F(ZelVarlowNxpTest, DroppedFramesAddTheDeviceCountUntilTheDeviceStallsTheRequest) {
  ASSERT_NO_FATAL_FAILURE(openModel(2));
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Output));
  sim->addFault(SimFault::endpoint(0x02).hold());
  ASSERT_TRUE(universe(0)->sendDmx(slots(4, 1)));
  EXPECT_FALSE(universe(0)->sendDmx(slots(4, 1)));
  dmx->setDroppedCount(0, 7);
  // One frame refused by the host's side plus the 7 reported by the device.
  EXPECT_EQ(universe(0)->getDroppedFramesCount(), 8u);
  EXPECT_EQ(sim->log().count(simusb::in(RequestUniverseParameter, 0, 5, 4)), 1u);
  sim->addFault(SimFault::requestIn(RequestUniverseParameter).stall());
  EXPECT_EQ(universe(0)->getDroppedFramesCount(), 1u);
  EXPECT_EQ(universe(0)->getDroppedFramesCount(), 1u);
  // The fault stalls one request only. The total stays at two after three calls, so the stall was
  // remembered and the device was not asked a third time.
  EXPECT_EQ(sim->log().count(simusb::in(RequestUniverseParameter, 0, 5, 4)), 2u);
  // A stall on this request costs only the device's share of the count; a time-out on it would
  // have put the device in the error state.
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  host.releaseHeld();
  // Resetting clears both counts.
  EXPECT_TRUE(universe(0)->resetFramesStatistics());
  EXPECT_EQ(dmx->droppedCount(0), 0u);
  EXPECT_EQ(universe(0)->getDroppedFramesCount(), 0u);
}

TEST_F(ZelVarlowNxpTest, BlockingReadArmsOnceAndWaitsInSlices) {
  ASSERT_NO_FATAL_FAILURE(openModel(0));
  ASSERT_NO_FATAL_FAILURE(toMode(1, KVR_DmxUniverse::IoMode_Input));
  sim->log().clear();
  dmx->queueIn(1, Bytes(512, 9));
  // Smaller than the 512 slots of the transfer: the caller's size is kept and the first 100 slots
  // are copied.
  KVR_DmxSecuredBuffer frame(100);
  ASSERT_TRUE(universe(1)->receiveDmx(frame)) << KVR_Object::getLastError();
  EXPECT_EQ(frame.getSize(), 100u);
  EXPECT_EQ(frame.getValue(99), 9u);
  // No frame for three slices, then one.
  sim->addFault(SimFault::endpoint(0x85).timeout().times(3));
  dmx->queueIn(1, Bytes(512, 4));
  const uint64_t before = clock.getElapsedMilliSeconds();
  ASSERT_TRUE(universe(1)->receiveDmx(frame)) << KVR_Object::getLastError();
  EXPECT_EQ(frame.getValue(0), 4u);
  EXPECT_EQ(clock.getElapsedMilliSeconds() - before, 3000u);
  // The input is armed by the first read only; the second one reuses it.
  EXPECT_EQ(sim->log().count(simusb::out(RequestArmDmxIn, 2, 0)), 1u);
  EXPECT_EQ(dmx->armedInputs(1), 1u);
  EXPECT_EQ(universe(1)->getFramesCount(), 2u);
  // A frame of another size is refused; no frame in 600 s gives 17.
  dmx->queueIn(1, Bytes(511, 4));
  clearError();
  EXPECT_FALSE(universe(1)->receiveDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UnknownError);
  sim->addFault(SimFault::endpoint(0x85).timeout().always());
  const uint64_t waitStart = clock.getElapsedMilliSeconds();
  clearError();
  EXPECT_FALSE(universe(1)->receiveDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(clock.getElapsedMilliSeconds() - waitStart, 600000u);
  // Slices that run out are a normal part of waiting and must not put the device in the error
  // state, as a timed-out control request does.
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
}

// A clock on which a read's slices take no time: a read without frames
// lasts until something else ends it.
class StillClock : public KVR_Clock {
 public:
  // Time stands at 0, so the 600 s limit of a blocking read is never reached.
  uint64_t getElapsedMicroSeconds() const override { return 0; }
  void sleepMilliSeconds(uint64_t) const override { std::this_thread::yield(); }
  bool waitCondition(KVR_WaitCondition&, KVR_Mutex&, uint64_t) const override { return false; }

 private:
  // Puts this clock in use for as long as the object lives, so declaring a local is enough.
  KVR_ScopedSeam<const KVR_Clock> m_installed{this};
};

TEST_F(ZelVarlowNxpTest, BlockingReadLetsOthersInBetweenSlicesAndStopsOnClose) {
  ASSERT_NO_FATAL_FAILURE(openModel(0));
  ASSERT_NO_FATAL_FAILURE(toMode(0, KVR_DmxUniverse::IoMode_Input));
  ASSERT_NO_FATAL_FAILURE(toMode(1, KVR_DmxUniverse::IoMode_Output));
  // Declared after the mode changes, so those still run on the manual clock.
  StillClock still;
  sim->addFault(SimFault::endpoint(0x82).timeout().always());
  // Starts as true, the result not expected, so that a false can only come from the call.
  std::atomic<bool> read{true};
  std::atomic<KVR_ErrorCode> error{KVR_Error_NoError};
  std::thread reader([&] {
    KVR_DmxSecuredBuffer frame(512);
    read = universe(0)->receiveDmx(frame);
    error = KVR_Object::getLastError();
  });
  // A second bulk read on the endpoint means that one slice has ended and the next has begun: the
  // reader is inside its loop.
  ASSERT_TRUE(pollUntil([&] { return sim->log().count(simusb::bulk(0x82)) >= 2; }));
  // Another universe of the device sends while the read waits.
  EXPECT_TRUE(universe(1)->sendDmx(slots(8, 1))) << KVR_Object::getLastError();
  // Has to come before the join: with this clock and no frames, nothing else would end the read.
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  reader.join();
  EXPECT_FALSE(read);
  EXPECT_EQ(error, KVR_Error_DeviceNotOpened);
  EXPECT_EQ(dmx->frames(1).size(), 1u);
}

TEST_F(ZelVarlowNxpTest, RestartNeedsAnOpenDeviceWithARecentFirmware) {
  struct Case {
    uint64_t date;
    bool open;
    bool canRestart;
  } const cases[] = {
      {1384942220, true, false},
      {1384942221, true, true},
      {1384942221, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    ASSERT_NO_FATAL_FAILURE(build(simnxp::Wide, {3, true, true}));
    // Changed before the opening, so that the model finds this date when it opens.
    sim->withFirmware([&](SimFirmware& firmware) { firmware.firmwareDate = c.date; });
    if (c.open) {
      ASSERT_NO_FATAL_FAILURE(openModel(0));
    }
    EXPECT_EQ(model->canRestart(), c.canRestart);
  }
}

TEST_F(ZelVarlowNxpTest, DescriptorSerialThatDoesNotFitFailsTheOpening) {
  // The firmware declares 0x12B while the descriptor still says 0x12A.
  ASSERT_NO_FATAL_FAILURE(build(simnxp::Wide, {3, true, true}, SimSerial + 1));
  clearError();
  EXPECT_FALSE(model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_NE(model->getDeviceState(), KVR_DeviceState_Open);
}

}  // namespace

namespace {

// Each universe of the generation gets its own fixed-count timing set, which
// talks to the device on the universe's own index.
TEST_F(ZelVarlowNxpTest, EachUniverseTunesItsOwnPortWithTheGenerationsTimingSet) {
  ASSERT_NO_FATAL_FAILURE(openModel(0));
  ASSERT_TRUE(universe(1)->isDmxTuningSupported());
  auto* tuning = dynamic_cast<KVR_DmxTuningV1*>(universe(1)->getTuning());
  ASSERT_NE(tuning, nullptr);
  // Asking again returns the same object, so the timing set belongs to the universe and is not
  // made for each call; the other universe has its own.
  EXPECT_EQ(universe(1)->getTuning(), tuning);
  EXPECT_NE(universe(0)->getTuning(), tuning);
  sim->withFirmware([](SimFirmware& firmware) { simAddTuningRegisters(firmware); });
  sim->log().clear();
  ASSERT_TRUE(tuning->loadPreset(2)) << KVR_Object::getLastError();
  std::vector<std::pair<uint16_t, uint16_t>> written;
  for (const SimUsbLogEntry& entry : sim->log().controls()) {
    // Keeps the writes of request 0x20 and leaves out reads of the same request.
    if (entry.request() == 0x20 && (entry.requestType() & 0x80) == 0)
      written.emplace_back(entry.wIndex(), entry.wValue());
  }
  // The high byte of the index is the universe, here 1, and the low byte the parameter, 0 to 3.
  // Preset 2 must write them in this order; on universe 0 the first index would be 0x000.
  const std::vector<std::pair<uint16_t, uint16_t>> expected = {{0x100, 1200}, {0x101, 18}, {0x102, 3}, {0x103, 3}};
  EXPECT_EQ(written, expected);
}

}  // namespace

namespace {

// A computed stand-alone facet with a model's limits, for the choice list.
class SceneFacet : public KVR_Interface, public KVR_CsaSpecificationTemplate<KVR_Kelto10A> {
 public:
  SceneFacet() : KVR_Interface(KVR_InterfaceType_DmxComputedStandAlone) {}
  std::string getInterfaceName() const override { return "DMX512 Computed Stand-Alone"; }
};

// A test model that has the facet, and a clock when asked.
class SceneModel : public SimNxpModel {
 public:
  SceneModel(KVR_UsbTransfert* transfer, bool clock)
      : KVR_Object("SceneModel"), SimNxpModel(simnxp::Wide, transfer, nullptr), m_clock(clock) {}
  // Only the clock and the facet are answered here, the clock by the constructor's flag, so one
  // class serves for both halves of the test.
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    if (type == KVR_InterfaceType_Rtc) return m_clock;
    if (type == KVR_InterfaceType_DmxComputedStandAlone) return true;
    return SimNxpModel::isInterfaceSupported(type);
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    // The facet is a member of the model: callers borrow the pointer, and it ends with the model.
    if (type == KVR_InterfaceType_DmxComputedStandAlone) return &facet;
    return SimNxpModel::getInterface(type);
  }
  SceneFacet facet;

 private:
  bool m_clock;
};

TEST_F(ZelVarlowNxpTest, StartSceneChoicesNameEverySceneAfterTheLastPlayedOneWhenTheDeviceHasAClock) {
  // The scene names in the facet's own order.
  std::vector<KVR_Variant> scenes;
  // The index comes from the facet itself and is owned by the caller, hence the unique_ptr.
  std::unique_ptr<KVR_SceneIndex> index(SceneFacet().createSceneIndex());
  ASSERT_NE(index, nullptr);
  // The name is read before the step, because getIndexAndNext moves on; its returned index is not
  // needed.
  for (; index->isSceneIndexValid(); index->getIndexAndNext()) {
    scenes.emplace_back(KVR_WString(index->getCurrentSceneEnglishName()));
  }
  ASSERT_EQ(scenes.size(), 99u);
  for (bool clock : {false, true}) {
    SCOPED_TRACE(clock);
    SimUsbTransfert* second = host.createTransfert(sim->path());
    ASSERT_NE(second, nullptr);
    // A second model on the same device with its own pipe. It is never opened: the choices come
    // from the facet and the clock flag alone.
    auto* withScenes = new SceneModel(second, clock);
    second->releaseReference();
    std::vector<KVR_Variant> expected = scenes;
    // With a clock the list has 100 entries, the extra one at the front; without it, just the 99
    // scenes.
    if (clock) expected.insert(expected.begin(), KVR_Variant(KVR_WString(u"Last scene played")));
    EXPECT_EQ(withScenes->getStartSceneChoices(), expected);
    // Deleted inside the loop so that its pipe is gone before TearDown counts the live ones.
    delete withScenes;
  }
  // Without the facet: nothing to choose.
  EXPECT_TRUE(model->getStartSceneChoices().empty());
}

}  // namespace
