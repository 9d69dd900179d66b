#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimAtModule.h"
#include "sim/usb/models/SimAtModuleModel.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t Out = SimAtModuleModel::OutEndpoint;
constexpr uint8_t In = SimAtModuleModel::InEndpoint;

// The chunks handed to the reply listeners, with a bounded wait for them.
class ReplyRecorder : public KVR_AtInterface::AtReplyListener {
 public:
  void onAtReply(std::vector<uint8_t> reply) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.append(reply.begin(), reply.end());
    m_wake.notify_all();
  }
  // The text received once it holds at least size bytes (bounded in real
  // time so that a broken test stops).
  std::string waitFor(size_t size) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::seconds(10), [&] { return m_text.size() >= size; });
    return m_text;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::string m_text;
};

// The model with its channel on an opened simulated device that carries the
// module; the library clock ends limited waits only when they are woken.
class ZelUsbAtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.open()) << KVR_Object::getLastError();
    channel().addAtReplyListener(&replies);
  }
  void TearDown() override {
    if (model) channel().removeAtReplyListener(&replies);
    EXPECT_TRUE(rig.tearDown()) << "every pipe reference was given back";
  }

  KVR_ZelUsbAt& channel() { return model->channel(); }
  SimUsbTransfert* pipe() { return static_cast<SimUsbTransfert*>(model->getUsbTransfert()); }
  size_t inStarts() {
    SimUsbMatch start;
    start.kind = SimUsbLogEntry::AsyncStart;
    start.endpoint = In;
    start.length = KVR_ZelUsbAt::ReceiveBufferSize;
    return sim->log().count(start);
  }
  size_t moduleRequests(uint16_t index) { return sim->log().count(simusb::out(0x48, 0, index)); }
  // The frames queued up to the marker frame 7E, which the module sends last.
  std::vector<Bytes> framesUntilMarker() {
    std::vector<Bytes> frames;
    for (int i = 0; i < 16; ++i) {
      if (!channel().waitForSlipPacket(5000)) break;
      Bytes frame;
      while (channel().takeSlipPacket(frame)) {
        if (frame == Bytes{0x7E}) return frames;
        frames.push_back(frame);
      }
    }
    ADD_FAILURE() << "the marker frame did not arrive";
    return frames;
  }

  WakeOnlyClock clock;
  SimAtModuleRig rig;
  SimUsbHost& host = rig.host;
  std::shared_ptr<SimUsbDevice>& sim = rig.sim;
  std::unique_ptr<SimAtModule>& module = rig.module;
  std::unique_ptr<SimAtModuleModel>& model = rig.model;
  ReplyRecorder replies;
};

TEST_F(ZelUsbAtTest, AtModeSendsTheLineAsGivenAndHandsOnWhatTheModulePrints) {
  module->script().on("AT\r\n", "\r\nOK\r\n");
  ASSERT_TRUE(channel().startAt());
  EXPECT_TRUE(channel().isAtStarted());
  EXPECT_EQ(inStarts(), 1u);
  clearError();
  EXPECT_FALSE(channel().startAt()) << "a second start takes no second pipe reference";
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(inStarts(), 1u);

  ASSERT_TRUE(channel().enableSerialToUsb(true));
  EXPECT_EQ(sim->log().count(simusb::out(0x48, 0, 2, {1, 0, 0, 0})), 1u);
  ASSERT_TRUE(channel().sendAtCommand(Bytes{'A', 'T', '\r', '\n'}, 1000));
  EXPECT_EQ(module->writes(), std::vector<Bytes>{Bytes({'A', 'T', '\r', '\n'})});
  const std::string expected = "AT\r\r\n\r\nOK\r\n";
  EXPECT_EQ(replies.waitFor(expected.size()), expected);

  ASSERT_TRUE(host.waitIdle());
  const size_t starts = inStarts();
  EXPECT_GE(starts, 2u) << "each chunk re-arms the transfer";
  channel().stopAt();
  EXPECT_FALSE(channel().isAtStarted());
  EXPECT_FALSE(module->isBridgeOn()) << "stopping switches the bridge off";
  EXPECT_TRUE(host.waitIdle());
  EXPECT_EQ(host.pendingCount(), 0u);
  EXPECT_EQ(inStarts(), starts) << "the aborted transfer is not started again";
}

TEST_F(ZelUsbAtTest, ACancelledCompletionReArmsAndAFailedOneStopsReception) {
  struct Case {
    KVR_ErrorCode error;
    size_t startsAfter;
  } const cases[] = {{KVR_Error_UsbTransferCanceled, 2}, {KVR_Error_InternalUsbPipeError, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_TRUE(channel().startAt());
    sim->log().clear();
    ASSERT_EQ(host.heldCount(), 1u);
    host.failHeld(c.error);
    ASSERT_TRUE(host.waitIdle());
    EXPECT_EQ(inStarts(), c.startsAfter - 1);
    EXPECT_EQ(host.heldCount(), c.startsAfter - 1);
    EXPECT_TRUE(channel().isAtStarted());
    channel().stopAt();
    ASSERT_TRUE(host.waitIdle());
  }
}

TEST_F(ZelUsbAtTest, RefusalsNameTheirCause) {
  clearError();
  EXPECT_FALSE(channel().pEnableSerialToUsb(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError) << "the bridge goes on only in a mode";
  EXPECT_FALSE(channel().stopFlashSlip());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_FALSE(channel().waitForSlipPacket(0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);

  ASSERT_TRUE(channel().startFlashSlip());
  clearError();
  EXPECT_FALSE(channel().sendAtCommand(Bytes{'A', 'T', '\r', '\n'}, 1000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceInternalError);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("At not started"), std::string::npos);
  EXPECT_FALSE(channel().startAt());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  ASSERT_TRUE(channel().stopFlashSlip());

  ASSERT_TRUE(channel().startAt());
  EXPECT_FALSE(channel().startFlashSlip());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  // A device that refuses the bridge switch (its own error stays 34, so it
  // stays open).
  sim->addFault(SimFault::requestOut(0x48).stall(KVR_Error_CommunicationError));
  EXPECT_FALSE(channel().enableSerialToUsb(true));
  EXPECT_FALSE(module->isBridgeOn());
  channel().stopAt();

  pipe()->setAsynchronous(false);
  clearError();
  EXPECT_FALSE(channel().startAt());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(channel().isAsynchronousReceiveSupported());
  pipe()->setAsynchronous(true);

  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(channel().startAt());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
}

TEST_F(ZelUsbAtTest, FlashSlipModeHoldsTheModuleInItsRomLoaderUntilItEnds) {
  ASSERT_TRUE(channel().startFlashSlip());
  EXPECT_EQ(moduleRequests(0), 1u);
  EXPECT_TRUE(module->isInRomLoader());
  EXPECT_EQ(inStarts(), 1u);
  ASSERT_TRUE(channel().resetModule());
  EXPECT_EQ(moduleRequests(0), 2u);
  ASSERT_TRUE(channel().stopFlashSlip());
  EXPECT_EQ(moduleRequests(1), 1u);
  EXPECT_FALSE(module->isInRomLoader());
  EXPECT_EQ(channel().getState(), KVR_ZelUsbAt::Stopped);
  EXPECT_TRUE(host.waitIdle());
  EXPECT_EQ(host.pendingCount(), 0u);
  clearError();
  EXPECT_FALSE(channel().stopFlashSlip());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError) << "the pipe reference went with the mode";

  // A refused entry keeps its pipe reference for the next start, not a
  // second one (the tear-down counts the pipes left).
  sim->addFault(SimFault::requestOut(0x48).stall(KVR_Error_CommunicationError));
  EXPECT_FALSE(channel().startFlashSlip());
  ASSERT_TRUE(channel().startAt());
  channel().stopAt();
}

TEST_F(ZelUsbAtTest, SlipOutputIsEscapedAndLeavesInWritesOf64) {
  ASSERT_TRUE(channel().startFlashSlip());
  ASSERT_TRUE(channel().sendSlipData(Bytes{0xC0, 0xDB, 0x41}.data(), 3));
  EXPECT_EQ(channel().getPendingSlipOutput(), (Bytes{0xDB, 0xDC, 0xDB, 0xDD, 0x41}));
  EXPECT_TRUE(module->writes().empty());

  // 57 more bytes and two END bytes: the 64th is written at once.
  const Bytes filler(57, 0x11);
  ASSERT_TRUE(channel().sendSlipData(filler.data(), static_cast<uint32_t>(filler.size())));
  ASSERT_TRUE(channel().sendSlipEnd());
  EXPECT_TRUE(module->writes().empty());
  ASSERT_TRUE(channel().sendSlipEnd());
  std::vector<Bytes> writes = module->writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].size(), 64u);
  EXPECT_EQ(writes[0].front(), 0xDB);
  EXPECT_EQ(writes[0].back(), 0xC0);
  EXPECT_TRUE(channel().getPendingSlipOutput().empty());

  ASSERT_TRUE(channel().flushSlip());
  writes = module->writes();
  ASSERT_EQ(writes.size(), 2u) << "a flush of nothing still writes";
  EXPECT_TRUE(writes[1].empty());
  EXPECT_EQ(sim->log().count(simusb::bulk(Out)), 2u);
}

TEST_F(ZelUsbAtTest, SlipOutputSurvivesFailedWritesUpToItsBound) {
  ASSERT_TRUE(channel().startFlashSlip());
  sim->addFault(SimFault::endpoint(Out).stall(KVR_Error_CommunicationError).always());
  const Bytes chunk(64, 0x22);
  clearError();
  EXPECT_FALSE(channel().sendSlipData(chunk.data(), 64)) << "the 64th byte's write failed";
  EXPECT_EQ(channel().getPendingSlipOutput().size(), 64u);
  // Later bytes wait behind them without another write, up to the bound.
  const Bytes rest(KVR_ZelUsbAt::MaxSlipBytes - 64, 0x33);
  ASSERT_TRUE(channel().sendSlipData(rest.data(), static_cast<uint32_t>(rest.size())));
  EXPECT_EQ(sim->log().count(simusb::bulk(Out)), 1u);
  clearError();
  EXPECT_FALSE(channel().sendSlipEnd());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(channel().getPendingSlipOutput().size(), KVR_ZelUsbAt::MaxSlipBytes);

  sim->clearFaults();
  sim->addFault(SimFault::endpoint(In).hold().always());
  ASSERT_TRUE(channel().flushSlip());
  std::vector<Bytes> writes = module->writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().size(), KVR_ZelUsbAt::MaxSlipBytes) << "everything kept goes out in one write";
  EXPECT_TRUE(channel().getPendingSlipOutput().empty());
}

TEST_F(ZelUsbAtTest, ReceivedSlipBytesAreDecodedIntoFrames) {
  struct Case {
    const char* name;
    Bytes wire;
    std::vector<Bytes> frames;
  } const cases[] = {
      {"one frame", {0xC0, 0x01, 0x02, 0xC0}, {{0x01, 0x02}}},
      {"an empty frame", {0xC0, 0xC0}, {}},
      {"escaped END", {0xC0, 0xDB, 0xDC, 0xC0}, {{0xC0}}},
      {"escaped ESC", {0xC0, 0x05, 0xDB, 0xDD, 0xC0}, {{0x05, 0xDB}}},
      {"an unknown escape adds nothing", {0xC0, 0xDB, 0x41, 0x05, 0xC0}, {{0x05}}},
      {"bytes before the first END", {0x01, 0x02, 0xC0, 0x03, 0xC0}, {{0x03}}},
  };
  ASSERT_TRUE(channel().startFlashSlip());
  ASSERT_TRUE(channel().pEnableSerialToUsb(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes wire = c.wire;
    wire.insert(wire.end(), {0xC0, 0x7E, 0xC0});
    module->print(wire);
    EXPECT_EQ(framesUntilMarker(), c.frames);
  }
  EXPECT_TRUE(channel().clearSlipPackets());
  ASSERT_TRUE(channel().stopFlashSlip());
}

}  // namespace
