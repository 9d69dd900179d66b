#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/dmx/KVR_DmxIoInterface.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10AUsb.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5C.h"
#include "kavrone/zel/models/kelto6/KVR_Kelto6A.h"
#include "kavrone/zel/models/pomel1/KVR_Pomel1A.h"
#include "kavrone/zel/models/tov1/KVR_Tov1.h"
#include "kavrone/zel/net/KVR_ZelNetCryptDmxUniverse.h"
#include "kavrone/zeldevice/KVR_ZelDevice.h"
#include "sim/SimEsp82xxModule.h"
#include "sim/models/brane5/SimBrane5AUsbRig.h"
#include "sim/models/kelto10/SimKelto10A.h"
#include "sim/models/pomel1/SimPomel1A.h"
#include "sim/models/tov1/SimZelNetTov1.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimLegacyFirmware.h"
#include "sim/usb/models/SimNxpModels.h"
#include "sim/usb/models/SimTesminModels.h"
#include "support/FakeArtNetPeer.h"
#include "support/FreeTcpPort.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/net/ZelNetDmxFixture.h"
#include "unit/zel/usb/SimUsbBusFixture.h"
#include "unit/zel/usb/SimUsbFixture.h"

// One table of what a DMX send does, with a row per transport, run over the
// transport's simulator through the host's calls: the device's DMX facet,
// open, close, setIoMode, sendDmx, receiveDmx and the counters. It pins the
// behaviour every send path has today, so that moving them onto one shared
// send keeps it. A cell left empty (nullopt) is one the table does not pin,
// because what the transport does there today is under question; the rest
// of that case is still checked.

namespace {

using U = KVR_DmxUniverse;
using Bytes = std::vector<uint8_t>;
namespace P = KVR_ArtNetPackets;

// One frame as the device took it: the slot count it was told (-1 when its
// frames carry none, as on USB) and its whole slot area.
struct Taken {
  int count = -1;
  Bytes slots;
};

// What one send (the last of a case) gives: its result and error, how the
// universe's counters moved over the case, and how many frames of the case
// reached the device.
struct Outcome {
  bool result;
  std::optional<KVR_ErrorCode> error;
  uint64_t frames;
  std::optional<uint64_t> dropped;  // empty: the device adds its own count
  size_t taken;
};

// How DMX in reaches the host.
enum class DmxIn {
  None,      // not simulated
  Callback,  // in Event input, the DMX-in callbacks get the frame
  Read,      // in Input, receiveDmx gives the frame
  Refused,   // the universe cannot be put in Input
};

constexpr bool Sent = true;
constexpr bool Refused = false;
const Outcome Goes{Sent, std::nullopt, 1, 0, 1};
const Outcome UsageError{Refused, KVR_Error_UsageError, 0, 0, 0};
const Outcome NotOpen{Refused, KVR_Error_DeviceNotOpened, 0, 0, 0};
// A network universe adds what the device says it lost to its dropped count.
const Outcome NetUsageError{Refused, KVR_Error_UsageError, 0, std::nullopt, 0};
const Outcome NetNotOpen{Refused, KVR_Error_DeviceNotOpened, 0, std::nullopt, 0};
const Outcome NetGoes{Sent, std::nullopt, 1, std::nullopt, 1};
// An early frame answers true with 29 and is not sent.
const Outcome SpacedAndDropped{Sent, KVR_Error_TryAgain, 0, 1, 0};
const Outcome SpacedUncounted{Sent, KVR_Error_TryAgain, 0, 0, 0};
const Outcome PendingDropped{Refused, KVR_Error_TryAgain, 0, 1, 0};
// Refused and nothing sent, the error not stated.
const Outcome RefusedQuietly{Refused, std::nullopt, 0, 0, 0};

struct Contract {
  const char* transport;
  // The mode the wrong-mode case leaves the universe in (Not set: the mode
  // it has before the host sets one), and that send.
  U::KVR_IoMode wrongMode = U::IoMode_Input;
  Outcome wrongModeSend;
  // A frame that goes.
  Outcome sent = Goes;
  // The slot area of one frame at the device; the counts it is told for
  // 24 and for 600 slots (-1: its frames carry no count); the slots of the
  // 600 that reach it.
  unsigned int slotArea = 512;
  int shortCount = -1;
  std::optional<int> longCount = -1;
  unsigned int longSlots = 512;
  // A frame while the device is out of the DMX mode in which the host
  // drives it (device mode 3), and one 10 ms after it.
  std::optional<Outcome> outOfHostMode = std::nullopt;
  std::optional<Outcome> tooSoonOutOfHostMode = std::nullopt;
  // A second frame 10 ms after the first (transports that space frames).
  std::optional<Outcome> tooSoon = std::nullopt;
  // A second frame while the first write is still pending, in the
  // transfer mode that drops frames.
  std::optional<Outcome> pending = std::nullopt;
  DmxIn dmxIn = DmxIn::None;
  unsigned int inUniverse = 0;
  std::optional<uint64_t> inCounted = 0;        // frames count after one frame came in
  KVR_ErrorCode inRefusal = KVR_Error_NoError;  // error of receiveDmx when Refused
  Outcome closed;
  // A send after an open that was not full.
  std::optional<Outcome> partial = std::nullopt;
};

// clang-format off
const Contract Table[] = {
  {.transport = "ZelNet", .wrongModeSend = NetUsageError, .sent = NetGoes, .shortCount = 24, .longCount = 512,
   .outOfHostMode = NetUsageError, .dmxIn = DmxIn::Callback, .closed = NetNotOpen},
  {.transport = "ZelNetCrypt", .wrongModeSend = NetUsageError, .sent = NetGoes, .shortCount = 24, .longCount = 512,
   .outOfHostMode = NetUsageError, .dmxIn = DmxIn::Callback, .closed = NetNotOpen},
  // No I/O switching: a frame goes in any mode. The Length for 600 slots and
  // the count of received frames are left out.
  {.transport = "ArtNet", .wrongModeSend = Goes, .shortCount = 24, .longCount = std::nullopt,
   .dmxIn = DmxIn::Callback, .inCounted = std::nullopt, .closed = NotOpen},
  // The universe stays in Output whatever is asked.
  {.transport = "Tov1", .wrongModeSend = Goes, .shortCount = 24, .longCount = 512, .outOfHostMode = UsageError,
   .dmxIn = DmxIn::Refused, .inRefusal = KVR_Error_UsageError, .closed = NotOpen},
  // The spacing comes before the mode tests: a frame out of the host mode
  // restarts it.
  {.transport = "Tesmin", .wrongModeSend = UsageError, .outOfHostMode = UsageError,
   .tooSoonOutOfHostMode = SpacedAndDropped, .tooSoon = SpacedAndDropped, .pending = PendingDropped,
   .dmxIn = DmxIn::Read, .closed = NotOpen, .partial = NotOpen},
  {.transport = "Varlow", .wrongModeSend = UsageError, .outOfHostMode = UsageError, .pending = PendingDropped,
   .dmxIn = DmxIn::Callback, .inCounted = 1, .closed = NotOpen, .partial = NotOpen},
  // Output on universe 0, input on universe 1.
  {.transport = "Kelto5", .wrongMode = U::IoMode_NotSet, .wrongModeSend = UsageError, .outOfHostMode = UsageError,
   .tooSoonOutOfHostMode = SpacedUncounted, .tooSoon = SpacedUncounted,
   .dmxIn = DmxIn::Read, .inUniverse = 1, .closed = NotOpen},
  {.transport = "Kelto6A", .wrongMode = U::IoMode_NotSet, .wrongModeSend = UsageError, .slotArea = 128,
   .longSlots = 128, .outOfHostMode = UsageError, .tooSoonOutOfHostMode = SpacedUncounted,
   .tooSoon = SpacedUncounted, .dmxIn = DmxIn::Refused, .inRefusal = KVR_Error_NotSupported, .closed = NotOpen},
  // The simulators of the wrapping models carry no input; after a partial
  // open the error is left out.
  {.transport = "Kelto10AUsb", .wrongModeSend = UsageError, .outOfHostMode = UsageError, .closed = NotOpen,
   .partial = RefusedQuietly},
  // Output only.
  {.transport = "Brane5AUsb", .wrongMode = U::IoMode_NotSet, .wrongModeSend = UsageError,
   .outOfHostMode = UsageError, .closed = NotOpen, .partial = RefusedQuietly},
  {.transport = "Pomel1A", .wrongModeSend = UsageError, .outOfHostMode = UsageError, .closed = NotOpen,
   .partial = RefusedQuietly},
};
// clang-format on

const Contract& row(const std::string& transport) {
  for (const Contract& c : Table) {
    if (transport == c.transport) return c;
  }
  ADD_FAILURE() << "no row " << transport;
  return Table[0];
}

// The frames the DMX-in callbacks were given.
class InputLog : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer& frame) override {
    Bytes values(frame.getSize());
    frame.copyTo(values.data(), frame.getSize());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(values);
  }
  std::vector<Bytes> frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
  }

 private:
  std::mutex m_mutex;
  std::vector<Bytes> m_frames;
};

// What the contract needs of a transport's simulator.
class ContractRig {
 public:
  virtual ~ContractRig() = default;
  virtual KVR_Device& dmxDevice() = 0;
  // The device's DMX facet, as the host asks for it.
  virtual KVR_DmxIoInterface* dmxIo() { return dmxDevice().getInterface<KVR_InterfaceType_DmxIo>(); }
  // Every frame the device has taken, once at least `atLeast` are there
  // (network frames arrive on their own; bounded wait).
  virtual std::vector<Taken> taken(size_t atLeast) = 0;
  // Lets the transport's frame spacing pass, or not (10 ms).
  virtual void letSpacingPass() {}
  virtual void waitTooLittle() {}
  // Holds the next write of universe 0 pending, and lets it go.
  virtual void holdWrites() {}
  virtual void releaseWrites() {}
  // Makes the device give the universe one input frame, and what follows
  // once the host has it.
  virtual void feedInput(unsigned int, const Bytes&) {}
  virtual void afterInput() {}
  // Puts the device in a DMX mode of its own (2: the host drives it).
  virtual bool setDeviceDmxMode(int32_t mode) {
    auto* device = dynamic_cast<KVR_ZelDevice*>(&dmxDevice());
    return device && device->setDmxIoMode(mode);
  }
  // Closes the device and opens it again without the full open.
  virtual bool reopenPartially() { return false; }
};

KVR_DmxUniverse* universeOf(ContractRig& rig, unsigned int index) {
  KVR_DmxIoInterface* io = rig.dmxIo();
  return io ? io->getDmxUniverse(index) : nullptr;
}

KVR_DmxSecuredBuffer numbered(unsigned int size, uint8_t first) {
  KVR_DmxSecuredBuffer frame(size);
  for (unsigned int i = 0; i < size; ++i) frame.setValue(i, static_cast<uint8_t>(first + i));
  return frame;
}

// Runs a case: sends, then compares the last send, the counters and the
// frames the device took with the outcome.
class CaseCheck {
 public:
  CaseCheck(ContractRig& rig, KVR_DmxUniverse* universe, size_t takenBefore, const Outcome& expected)
      : m_rig(rig), m_universe(universe), m_takenBefore(takenBefore), m_expected(expected) {
    m_frames = universe->getFramesCount();
    // Asked only where the host's own count is the answer: a network
    // universe asks the device.
    if (expected.dropped) m_dropped = universe->getDroppedFramesCount();
  }
  bool send(const KVR_DmxSecuredBuffer& frame) {
    clearError();
    m_result = m_universe->sendDmx(frame);
    m_error = KVR_Object::getLastError();
    return m_result;
  }
  // Checks the case; returns how many frames the device has taken in all.
  size_t check() {
    const Outcome& expected = m_expected;
    EXPECT_EQ(m_result, expected.result);
    if (expected.error) {
      EXPECT_EQ(m_error, *expected.error);
    }
    const std::vector<Taken> all = m_rig.taken(m_takenBefore + expected.taken);
    EXPECT_EQ(all.size(), m_takenBefore + expected.taken);
    EXPECT_EQ(m_universe->getFramesCount() - m_frames, expected.frames);
    if (expected.dropped) {
      EXPECT_EQ(m_universe->getDroppedFramesCount() - m_dropped, *expected.dropped);
    }
    m_taken = all;
    return all.size();
  }
  const std::vector<Taken>& taken() const { return m_taken; }

 private:
  ContractRig& m_rig;
  KVR_DmxUniverse* m_universe;
  size_t m_takenBefore;
  const Outcome m_expected;
  uint64_t m_frames = 0;
  uint64_t m_dropped = 0;
  bool m_result = false;
  KVR_ErrorCode m_error = KVR_Error_NoError;
  std::vector<Taken> m_taken;
};

// The slot area a numbered frame leaves at the device: its first `carried`
// slots, then zeros to the end of the area.
void expectSlots(const Taken& taken, unsigned int area, unsigned int carried, uint8_t first) {
  ASSERT_EQ(taken.slots.size(), area);
  for (unsigned int i = 0; i < area; ++i) {
    const uint8_t expected = i < carried ? static_cast<uint8_t>(first + i) : 0;
    ASSERT_EQ(taken.slots[i], expected) << "slot " << i;
  }
}

void checkContract(ContractRig& rig, const Contract& c) {
  SCOPED_TRACE(c.transport);
  KVR_DmxUniverse* out = universeOf(rig, 0);
  ASSERT_NE(out, nullptr);
  size_t taken = rig.taken(0).size();
  ASSERT_EQ(taken, 0u);

  {
    SCOPED_TRACE("not in Output");
    if (c.wrongMode != U::IoMode_NotSet) out->setIoMode(c.wrongMode);
    // A refusal is the mode's: the universe is in it.
    if (!c.wrongModeSend.result) {
      ASSERT_EQ(out->getIoMode(), c.wrongMode);
    }
    rig.letSpacingPass();
    CaseCheck step(rig, out, taken, c.wrongModeSend);
    step.send(numbered(24, 1));
    taken = step.check();
  }
  ASSERT_TRUE(out->setIoMode(U::IoMode_Output)) << KVR_Object::getLastError();
  {
    SCOPED_TRACE("short frame");
    rig.letSpacingPass();
    CaseCheck step(rig, out, taken, c.sent);
    step.send(numbered(24, 1));
    taken = step.check();
    ASSERT_FALSE(step.taken().empty());
    EXPECT_EQ(step.taken().back().count, c.shortCount);
    expectSlots(step.taken().back(), c.slotArea, 24, 1);
  }
  {
    SCOPED_TRACE("long frame");
    rig.letSpacingPass();
    CaseCheck step(rig, out, taken, c.sent);
    step.send(numbered(600, 7));
    taken = step.check();
    ASSERT_FALSE(step.taken().empty());
    if (c.longCount) {
      EXPECT_EQ(step.taken().back().count, *c.longCount);
    }
    expectSlots(step.taken().back(), c.slotArea, c.longSlots, 7);
  }
  if (c.outOfHostMode) {
    SCOPED_TRACE("device out of its host DMX mode");
    ASSERT_TRUE(rig.setDeviceDmxMode(3)) << KVR_Object::getLastError();
    rig.letSpacingPass();
    {
      CaseCheck step(rig, out, taken, *c.outOfHostMode);
      step.send(numbered(24, 1));
      taken = step.check();
    }
    if (c.tooSoonOutOfHostMode) {
      SCOPED_TRACE("and too soon after that refused frame");
      rig.waitTooLittle();
      CaseCheck step(rig, out, taken, *c.tooSoonOutOfHostMode);
      step.send(numbered(24, 1));
      taken = step.check();
    }
    ASSERT_TRUE(rig.setDeviceDmxMode(2)) << KVR_Object::getLastError();
    ASSERT_TRUE(out->setIoMode(U::IoMode_Output)) << KVR_Object::getLastError();
  }
  if (c.tooSoon) {
    SCOPED_TRACE("too soon after the last frame");
    rig.letSpacingPass();
    ASSERT_TRUE(out->sendDmx(numbered(24, 1))) << KVR_Object::getLastError();
    taken = rig.taken(taken + 1).size();
    rig.waitTooLittle();
    CaseCheck step(rig, out, taken, *c.tooSoon);
    step.send(numbered(24, 50));
    taken = step.check();
  }
  if (c.pending) {
    SCOPED_TRACE("previous frame still pending");
    rig.letSpacingPass();
    rig.holdWrites();
    ASSERT_TRUE(out->sendDmx(numbered(24, 1))) << KVR_Object::getLastError();
    rig.letSpacingPass();
    CaseCheck step(
        rig, out, taken,
        Outcome{c.pending->result, c.pending->error, c.pending->frames, c.pending->dropped, c.pending->taken + 1});
    step.send(numbered(24, 60));
    rig.releaseWrites();
    taken = step.check();
    // The held frame arrives as it was sent.
    expectSlots(step.taken().back(), c.slotArea, 24, 1);
  }
  if (c.dmxIn != DmxIn::None) {
    SCOPED_TRACE("DMX in");
    KVR_DmxUniverse* in = universeOf(rig, c.inUniverse);
    ASSERT_NE(in, nullptr);
    const Bytes slots{10, 20, 30};
    InputLog log;
    in->addDmxInCallBack(&log);
    // Setting the mode resets the counters: counted from there.
    uint64_t framesBefore = 0;
    KVR_DmxSecuredBuffer frame;
    switch (c.dmxIn) {
      case DmxIn::Callback:
        ASSERT_TRUE(in->setIoMode(U::IoMode_EventInput)) << KVR_Object::getLastError();
        framesBefore = in->getFramesCount();
        rig.feedInput(c.inUniverse, slots);
        EXPECT_TRUE(pollUntil([&] { return !log.frames().empty(); }));
        rig.afterInput();
        EXPECT_EQ(log.frames(), std::vector<Bytes>{slots});
        break;
      case DmxIn::Read:
        // On the line before the port listens: a legacy line without a
        // frame stalls the read.
        rig.feedInput(c.inUniverse, slots);
        ASSERT_TRUE(in->setIoMode(U::IoMode_Input)) << KVR_Object::getLastError();
        framesBefore = in->getFramesCount();
        EXPECT_TRUE(pollUntil([&] {
          if (!in->receiveDmx(frame) || frame.getSize() < 3) return false;
          return frame.getValue(0) == 10 && frame.getValue(1) == 20 && frame.getValue(2) == 30;
        })) << KVR_Object::getLastError();
        rig.afterInput();
        EXPECT_TRUE(log.frames().empty()) << "no callback in Input";
        break;
      case DmxIn::Refused:
        framesBefore = in->getFramesCount();
        EXPECT_FALSE(in->setIoMode(U::IoMode_Input));
        EXPECT_NE(in->getIoMode(), U::IoMode_Input);
        clearError();
        EXPECT_FALSE(in->receiveDmx(frame));
        EXPECT_EQ(KVR_Object::getLastError(), c.inRefusal);
        break;
      case DmxIn::None:
        break;
    }
    if (c.inCounted) {
      EXPECT_EQ(in->getFramesCount() - framesBefore, *c.inCounted);
    }
    in->removeDmxInCallBack(&log);
    ASSERT_TRUE(out->setIoMode(U::IoMode_Output)) << KVR_Object::getLastError();
  }
  {
    SCOPED_TRACE("closed device");
    rig.dmxDevice().close(KVR_DeviceState_Closed, KVR_Error_NoError);
    rig.letSpacingPass();
    CaseCheck step(rig, out, taken, c.closed);
    step.send(numbered(24, 1));
    taken = step.check();
  }
  if (c.partial) {
    SCOPED_TRACE("after a partial open");
    ASSERT_TRUE(rig.reopenPartially()) << KVR_Object::getLastError();
    KVR_DmxUniverse* again = universeOf(rig, 0);
    ASSERT_NE(again, nullptr);
    again->setIoMode(U::IoMode_Output);
    rig.letSpacingPass();
    CaseCheck step(rig, again, rig.taken(0).size(), *c.partial);
    step.send(numbered(24, 1));
    step.check();
  }
}

// ---------------------------------------------------------------------------
// USB rigs: the simulated host, a device on it and the model built on its
// pipe. The library clock moves only by the code's waits and the rig's steps.

// The slot area of a frame of nine 64-byte packets: 57 slots from the fifth
// byte of each, 56 in the last.
Bytes slotsOfPackets(const Bytes& wire) {
  Bytes slots;
  for (size_t k = 0; k < 9 && wire.size() >= 64 * (k + 1); ++k) {
    const auto packet = wire.begin() + static_cast<long>(64 * k);
    slots.insert(slots.end(), packet + 4, packet + (k < 8 ? 61 : 60));
  }
  return slots;
}

std::vector<Taken> takenWhole(const std::vector<Bytes>& frames) {
  std::vector<Taken> taken;
  for (const Bytes& frame : frames) taken.push_back({-1, frame});
  return taken;
}

class UsbRigBase : public ::testing::Test, public ContractRig {
 protected:
  void TearDown() override {
    closeAndUnplug();
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }
  void closeAndUnplug() {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    host.waitIdle();
    model.reset();
    if (sim && sim->isPresent()) host.unplug(sim);
    host.waitIdle();
  }
  KVR_Device& dmxDevice() override { return *model; }
  void letSpacingPass() override { clock.advanceMilliSeconds(30); }
  void waitTooLittle() override { clock.advanceMilliSeconds(10); }
  void holdWrites() override { sim->addFault(SimFault::endpoint(0x02).hold()); }
  void releaseWrites() override {
    host.releaseHeld();
    host.waitIdle();
  }
  bool reopenPartially() override {
    model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    return model->open(false);
  }
  // Plugs the device in and makes the model on a pipe to it.
  template <class Make>
  void plug(uint16_t productId, uint16_t release, const char* serial, std::shared_ptr<SimFirmware> firmware,
            Make make) {
    sim = std::make_shared<SimUsbDevice>(0x6244, productId, release, "Sim", serial, std::move(firmware));
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    make();
    pipe->releaseReference();
  }
  void openFully() {
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    KVR_DmxIoInterface* io = dmxIo();
    ASSERT_NE(io, nullptr);
    ASSERT_TRUE(io->setDmxIoMode()) << KVR_Object::getLastError();
  }

  ManualClock clock;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  SimUsbTransfert* pipe = nullptr;
  std::unique_ptr<KVR_ZelUsbDevice> model;
};

// The first NXP generation's test model, in the transfer mode that drops
// frames.
class TesminContract : public UsbRigBase {
 protected:
  void SetUp() override {
    SimTesminFirmware made = simTesminFirmware(0x12A);
    dmx = made.dmx;
    ASSERT_NO_FATAL_FAILURE(plug(SimTesminModel::ProductId, 0x0210, "00012a", made.firmware, [&] {
      auto* made = new SimTesminModel(pipe, nullptr);
      made->transferMode = 2;
      model.reset(made);
    }));
    ASSERT_NO_FATAL_FAILURE(openFully());
  }
  std::vector<Taken> taken(size_t) override {
    host.waitIdle();
    std::vector<Taken> all;
    for (const Bytes& wire : dmx->frames(0)) all.push_back({-1, slotsOfPackets(wire)});
    return all;
  }
  void feedInput(unsigned int universe, const Bytes& slots) override { dmx->dmx().queueIn(universe, slots); }
  // The generation hands its DMX facet to its models, which offer it; its
  // test model is that facet.
  KVR_DmxIoInterface* dmxIo() override { return dynamic_cast<KVR_DmxIoInterface*>(model.get()); }

  std::shared_ptr<SimTesminCapability> dmx;
};

TEST_F(TesminContract, KeepsTheSendContract) {
  checkContract(*this, row("Tesmin"));
}

// The second NXP generation's test model (three universes of 512 slots), in
// the transfer mode that drops frames.
class VarlowContract : public UsbRigBase {
 protected:
  void SetUp() override {
    SimNxpFirmware made = simNxpFirmware(0x12A, {3, true, true});
    dmx = made.dmx;
    ASSERT_NO_FATAL_FAILURE(plug(simnxp::Wide.productId, 0x0210, "00012a", made.firmware, [&] {
      auto* made = new SimNxpModel(simnxp::Wide, pipe, nullptr);
      made->transferMode = 2;
      model.reset(made);
    }));
    ASSERT_NO_FATAL_FAILURE(openFully());
  }
  std::vector<Taken> taken(size_t) override {
    host.waitIdle();
    return takenWhole(dmx->frames(0));
  }
  // Each read is held until the frame is queued, so that the re-armed read
  // does not spin over an empty line.
  void feedInput(unsigned int universe, const Bytes& slots) override {
    dmx->queueIn(universe, slots);
    ASSERT_TRUE(pollUntil([&] { return host.heldCount() == 1; }));
    host.releaseHeld();
  }
  void afterInput() override {
    ASSERT_TRUE(pollUntil([&] { return host.heldCount() == 1; }));
  }
  void SetUpInputHold() { sim->addFault(SimFault::endpoint(SimDmxCapability::inEndpoint(0)).hold().always()); }

  std::shared_ptr<SimDmxCapability> dmx;
};

TEST_F(VarlowContract, KeepsTheSendContract) {
  sim->addFault(SimFault::endpoint(SimDmxCapability::inEndpoint(0)).hold().always());
  checkContract(*this, row("Varlow"));
}

// The legacy generations: a Kelto5C (output universe 0, input universe 1)
// and a Kelto6A (one output of 128 slots).
class LegacyRig : public UsbRigBase {
 protected:
  std::vector<Taken> taken(size_t) override {
    host.waitIdle();
    std::vector<Taken> all;
    for (const SimLegacyFrame& frame : withLegacy(*sim, [](SimLegacyFirmware& f) { return f.sentFrames(); })) {
      if (frame.endpoint == 0x02) all.push_back({-1, frame.bytes});
    }
    return all;
  }
  void letSpacingPass() override { wakeOnly.sleepMilliSeconds(30); }
  void waitTooLittle() override { wakeOnly.sleepMilliSeconds(10); }

  // The legacy receiving thread waits on the clock: its waits end by a wake.
  WakeOnlyClock wakeOnly;
};

class Kelto5Contract : public LegacyRig {
 protected:
  void SetUp() override {
    auto firmware = std::make_shared<SimLegacyFirmware>();
    // 562180000, a Kelto5C serial number, at the parameter area.
    firmware->parameterArea = 0x0190;
    firmware->writeMemory(0x0190 + 32, {0xA0, 0x2F, 0x82, 0x21});
    ASSERT_NO_FATAL_FAILURE(plug(KVR_Kelto5C::ProductId, 136, "000021822FA0", firmware,
                                 [&] { model = std::make_unique<KVR_Kelto5C>(pipe, nullptr); }));
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  }
  void feedInput(unsigned int, const Bytes& slots) override {
    withLegacy(*sim, [&](SimLegacyFirmware& f) { f.lines[0x86] = slots; });
  }
};

TEST_F(Kelto5Contract, KeepsTheSendContract) {
  checkContract(*this, row("Kelto5"));
}

class Kelto6Contract : public LegacyRig {
 protected:
  void SetUp() override {
    auto firmware = std::make_shared<SimLegacyFirmware>(true);
    // 60830000, a Kelto6A serial number, big endian in the information block.
    const Bytes serial{0x03, 0xA0, 0x31, 0x30};
    std::copy(serial.begin(), serial.end(), firmware->infoBlock.begin() + 32);
    ASSERT_NO_FATAL_FAILURE(plug(KVR_Kelto6A::ProductId, 115, "000003A03130", firmware,
                                 [&] { model = std::make_unique<KVR_Kelto6A>(pipe, nullptr); }));
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  }
};

TEST_F(Kelto6Contract, KeepsTheSendContract) {
  checkContract(*this, row("Kelto6A"));
}

// The models that wrap the second generation's send, with a Wi-Fi module:
// their own rigs (the device half of the key agreement deciphers each
// frame), a firmware that has every facet and a serial of the model's range.
template <class Rig, uint16_t Firmware, uint32_t Serial, uint8_t OutEndpoint>
class WifiModelContract : public ::testing::Test, public ContractRig {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(true)); }
  void TearDown() override {
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
  }
  void start(bool full) {
    rig.reset();
    rig = std::make_unique<Rig>(Firmware, Serial);
    rig->module->script().on("AT\r\n", "\r\nOK\r\n");
    ASSERT_TRUE(rig->start(full)) << KVR_Object::getLastError();
    if (full) {
      ASSERT_TRUE(rig->model->setDmxIoMode()) << KVR_Object::getLastError();
    }
  }
  KVR_Device& dmxDevice() override { return *rig->model; }
  std::vector<Taken> taken(size_t) override {
    rig->host.waitIdle();
    return takenWhole(rig->frames(OutEndpoint));
  }
  bool reopenPartially() override {
    start(false);
    return !HasFatalFailure() && rig->model->open(false);
  }

  ScaledWifiClock clock{1000};
  std::unique_ptr<Rig> rig;
};

using Kelto10AContract = WifiModelContract<SimKelto10ARig, 0x22, 179001, 0x01>;
TEST_F(Kelto10AContract, KeepsTheSendContract) {
  checkContract(*this, row("Kelto10AUsb"));
}

using Brane5AContract = WifiModelContract<SimBrane5AUsbRig, 0x21, 600123, 0x02>;
TEST_F(Brane5AContract, KeepsTheSendContract) {
  checkContract(*this, row("Brane5AUsb"));
}

class Pomel1AContract : public ::testing::Test, public ContractRig {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(true)); }
  void TearDown() override {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    model.reset();
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
  }
  void start(bool full) {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    model.reset();
    rig.reset();
    rig = std::make_unique<SimPomel1ARig>(5);
    SimUsbTransfert* pipe = rig->pipe();
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<KVR_Pomel1A>(pipe, nullptr);
    pipe->releaseReference();
    if (!full) return;
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    ASSERT_TRUE(model->setDmxIoMode()) << KVR_Object::getLastError();
  }
  KVR_Device& dmxDevice() override { return *model; }
  std::vector<Taken> taken(size_t) override {
    rig->host.waitIdle();
    return takenWhole(rig->frames());
  }
  bool reopenPartially() override {
    start(false);
    return !HasFatalFailure() && model->open(false);
  }

  ManualClock clock;
  std::unique_ptr<SimPomel1ARig> rig;
  std::unique_ptr<KVR_Pomel1A> model;
};

TEST_F(Pomel1AContract, KeepsTheSendContract) {
  checkContract(*this, row("Pomel1A"));
}

// ---------------------------------------------------------------------------
// Network rigs: loopback simulators; frames arrive on their own threads.

// An open test network device in DMX mode 2 with plain or enciphered ports.
class ZelNetRig : public ZelNetDmxFixture, public ContractRig {
 protected:
  ZelNetRig(uint8_t host, bool enciphered) : ZelNetDmxFixture(host, enciphered) {}
  KVR_Device& dmxDevice() override { return *device; }
  std::vector<Taken> taken(size_t atLeast) override {
    if (atLeast > 0) dmx.waitForFrames(0, atLeast);
    std::vector<Taken> all;
    for (const Bytes& f : dmx.frames(0)) {
      // Plain frames carry the count at 14 and the slots from 16; the
      // enciphered ones (deciphered by the simulator) at 20 and from 64.
      const bool crypt = f.size() == 576;
      const size_t countAt = crypt ? 20 : 14;
      const size_t slotsAt = crypt ? 64 : 16;
      if (f.size() < slotsAt) continue;
      all.push_back({KVR_ZelNetConstant::readU16(f.data() + countAt), Bytes(f.begin() + slotsAt, f.end())});
    }
    return all;
  }
  void feedInput(unsigned int universe, const Bytes& slots) override {
    ASSERT_TRUE(dmx.sendInput(static_cast<uint16_t>(universe), slots, static_cast<uint16_t>(slots.size())));
  }
};

class ZelNetPlainContract : public ZelNetRig {
 protected:
  ZelNetPlainContract() : ZelNetRig(64, false) {}
};

TEST_F(ZelNetPlainContract, KeepsTheSendContract) {
  // The device sends its input to the port it was told of.
  ASSERT_TRUE(device->pSubscribeUdpPort(2000)) << KVR_Object::getLastError();
  checkContract(*this, row("ZelNet"));
}

class ZelNetCryptContract : public ZelNetRig {
 protected:
  ZelNetCryptContract() : ZelNetRig(65, true) {}
};

TEST_F(ZelNetCryptContract, KeepsTheSendContract) {
  ASSERT_TRUE(device->exchangeKeys()) << KVR_Object::getLastError();
  dmx.setStates({4});
  ASSERT_NE(dynamic_cast<KVR_ZelNetCryptDmxUniverse*>(universeOf(*this, 0)), nullptr);
  checkContract(*this, row("ZelNetCrypt"));
}

// A Tov1 on its simulator; the bus's host server sits on the first port of
// its list, as the Tov1 needs.
class Tov1Contract : public ZelNetDeviceFixture, public ContractRig {
 protected:
  Tov1Contract() {
    // A port the system just gave away: free for the bus's server.
    m_settings.serverPorts = {freeTcpPort(), 0};
    m_settings.discoveryTargets = {KVR_HostAddress(127, 0, 0, 250)};
  }
  void SetUp() override {
    m_settings.devicePort = sim.device().port();
    tov1 = new KVR_Tov1(KVR_HostAddress(sim.device().address()), KVR_HostAddress(255, 0, 0, 0), bus.get(),
                        sim.device().record());
    ASSERT_TRUE(bus->listDevice(tov1));
    ASSERT_TRUE(tov1->open(true)) << KVR_Object::getLastError();
  }
  KVR_Device& dmxDevice() override { return *tov1; }
  std::vector<Taken> taken(size_t atLeast) override {
    pollUntil([&] { return sim.dmxDatagrams().size() >= atLeast; });
    std::vector<Taken> all;
    for (const Bytes& d : sim.dmxDatagrams()) {
      if (d.size() < 14) continue;
      all.push_back({KVR_ZelNetConstant::readU16(d.data() + 12), Bytes(d.begin() + 14, d.end())});
    }
    return all;
  }

  SimZelNetTov1 sim{66, 3608123, 134, 124, "pw"};
  KVR_Tov1* tov1 = nullptr;
};

TEST_F(Tov1Contract, KeepsTheSendContract) {
  checkContract(*this, row("Tov1"));
}

// A remote Art-Net node of one port that carries DMX both ways, at a fake
// node on 127.0.0.3.
class ArtNetContract : public ::testing::Test, public ContractRig {
 protected:
  class Bus : public KVR_ArtNetBus {
   public:
    Bus() : KVR_Object("KVR_ArtNetBus") {}
    ~Bus() override { pAboutToBeDestroyed(); }
    using KVR_ArtNetBus::pAddDevice;
  };
  static constexpr uint16_t PortAddress = 0x0231;  // net 2, sub-net 3, universe 1

  void SetUp() override {
    ASSERT_TRUE(peer.isOpen());
    bus.setPort(0);
    bus.setPeerPort(peer.port());
    ASSERT_NE(bus.getSocket(), nullptr);
    P::PollReplyFields f;
    f.ipAddress = peer.address().toIPv4Address();
    f.netSwitch = 2;
    f.subSwitch = 3;
    f.shortName = "Contract";
    f.ports = {{0xC0, 0x01, 0x01}};
    f.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};
    f.protocol = 3;
    node = new KVR_ArtNetDevice(&bus, P::buildPollReply(f), peer.address(), KVR_HostAddress(255, 0, 0, 0));
    bus.pAddDevice(node);
    ASSERT_TRUE(node->open(true));
  }
  KVR_Device& dmxDevice() override { return *node; }
  std::vector<Taken> taken(size_t atLeast) override {
    std::vector<Taken> all;
    for (const Bytes& d : peer.waitFor(P::OpDmx, atLeast, std::chrono::seconds(atLeast ? 5 : 0))) {
      if (d.size() < 18) continue;
      all.push_back({d[16] << 8 | d[17], Bytes(d.begin() + 18, d.end())});
    }
    return all;
  }
  // An ArtDmx as a node sends it: the ID, OpCode 0x5000 low byte first,
  // protocol 14, sequence, physical port, the port address low byte first,
  // the length high byte first, the slots.
  void feedInput(unsigned int, const Bytes& slots) override {
    Bytes packet{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 1, 0};
    packet.push_back(PortAddress & 0xFF);
    packet.push_back(PortAddress >> 8);
    packet.push_back(static_cast<uint8_t>(slots.size() >> 8));
    packet.push_back(static_cast<uint8_t>(slots.size() & 0xFF));
    packet.insert(packet.end(), slots.begin(), slots.end());
    ASSERT_TRUE(peer.send(packet, bus.getPort()));
  }

  FakeArtNetPeer peer{KVR_HostAddress(127, 0, 0, 3)};
  Bus bus;
  KVR_ArtNetDevice* node = nullptr;
};

TEST_F(ArtNetContract, KeepsTheSendContract) {
  checkContract(*this, row("ArtNet"));
}

}  // namespace
