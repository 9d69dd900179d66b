#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "kavrone/net/KVR_UdpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/zel/net/KVR_ZelNetCryptDmxUniverse.h"
#include "unit/zel/net/ZelNetDmxFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using U = KVR_DmxUniverse;
using Dir = SimZelNetLog::Direction;

// A universe whose datagrams fail with a given error, as on an unplugged
// network.
class FailingUniverse : public KVR_ZelNetDmxUniverse {
 public:
  FailingUniverse(uint16_t number, KVR_ZelNetDevice* owner, const KVR_DmxUniverseConfiguration& configuration,
                  KVR_ErrorCode error)
      : KVR_Object("FailingUniverse"), KVR_ZelNetDmxUniverse(number, owner, configuration), m_error(error) {}

 protected:
  bool pSendDatagram(const uint8_t*, uint32_t) override { return KVR_FAIL(m_error, ""); }

 private:
  const KVR_ErrorCode m_error;
};

class ZelNetDmxUniverseTest : public ZelNetDmxFixture {
 protected:
  ZelNetDmxUniverseTest() : ZelNetDmxFixture(60) {}

  size_t directionCommands() {
    return sim.log().count(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpUniverseDirection));
  }
};

TEST_F(ZelNetDmxUniverseTest, AFrameIsOneOpcode23DatagramClippedToTheChannels) {
  KVR_ZelNetDmxUniverse* port = universe(2, U::IoMode_Output);
  ASSERT_TRUE(port->sendDmx(buffer(600, 1)));
  ASSERT_TRUE(port->sendDmx(buffer(24, 100)));
  ASSERT_TRUE(dmx.waitForFrames(2, 2));
  const auto frames = dmx.frames(2);
  ASSERT_EQ(frames[0].size(), 528u);
  EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].begin() + 8, C::familyWord(3)));
  EXPECT_EQ(C::readU16(frames[0].data() + 8), C::OpDmxOutput);
  EXPECT_EQ(C::readU16(frames[0].data() + 10), 0);
  EXPECT_EQ(C::readU16(frames[0].data() + 12), 2);
  EXPECT_EQ(C::readU16(frames[0].data() + 14), 512);
  EXPECT_EQ(frames[0][16], 1);
  EXPECT_EQ(frames[0][527], static_cast<uint8_t>(1 + 511));
  // The shorter frame leaves nothing of the longer one behind.
  EXPECT_EQ(C::readU16(frames[1].data() + 14), 24);
  EXPECT_EQ(frames[1][16 + 23], static_cast<uint8_t>(100 + 23));
  EXPECT_TRUE(std::all_of(frames[1].begin() + 16 + 24, frames[1].end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(port->getFramesCount(), 2u);
}

TEST_F(ZelNetDmxUniverseTest, AFrameOutsideHostDmxModeOrOutputIsRefusedUncounted) {
  KVR_ZelNetDmxUniverse* input = universe(0, U::IoMode_Input);
  KVR_ZelNetDmxUniverse* output = universe(1, U::IoMode_Output);
  EXPECT_FALSE(input->sendDmx(buffer(512, 0)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  ASSERT_TRUE(device->setDmxIoMode(1));
  EXPECT_FALSE(output->sendDmx(buffer(512, 0)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  KVR_DmxSecuredBuffer frame;
  EXPECT_FALSE(input->receiveDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_FALSE(output->setIoMode(U::IoMode_Input));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(input->getFramesCount() + output->getFramesCount(), 0u);
  EXPECT_EQ(sim.log().count(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpDmxOutput)), 0u);
  EXPECT_EQ(directionCommands(), 0u);
}

TEST_F(ZelNetDmxUniverseTest, AnUnreachableNetworkClosesTheDeviceAfterCountingTheFrame) {
  for (KVR_ErrorCode error : {KVR_Error_NetworkUnreachable, KVR_Error_NoRouteToHost, KVR_Error_InvalidSocket}) {
    SCOPED_TRACE(error);
    if (!device->isOpen()) {
      ASSERT_TRUE(device->open(true));
      ASSERT_TRUE(device->setDmxIoMode(2));
    }
    auto* port = extraUniverse<FailingUniverse>(0, U::IoMode_Output, error);
    EXPECT_FALSE(port->sendDmx(buffer(512, 0)));
    EXPECT_EQ(KVR_Object::getLastError(), error);
    EXPECT_EQ(port->getFramesCount(), 1u);
    const bool closes = error != KVR_Error_InvalidSocket;
    EXPECT_EQ(device->isOpen(), !closes);
    if (!closes) continue;
    EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
    EXPECT_EQ(device->lastCloseError.load(), KVR_Error_DeviceDisconnected);
    EXPECT_FALSE(port->sendDmx(buffer(512, 0)));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
    EXPECT_EQ(port->getFramesCount(), 1u);
  }
}

TEST_F(ZelNetDmxUniverseTest, OnlyARealDirectionChangeSendsTheOpcode24Command) {
  KVR_ZelNetDmxUniverse* port = universe(3, U::IoMode_Output);
  EXPECT_TRUE(port->setIoMode(U::IoMode_Output));
  EXPECT_TRUE(port->setIoMode(U::IoMode_EventInput));
  EXPECT_TRUE(port->setIoMode(U::IoMode_Input));
  EXPECT_EQ(port->getIoMode(), U::IoMode_Input);
  EXPECT_TRUE(port->setIoMode(U::IoMode_Output));
  EXPECT_FALSE(port->setIoMode(7));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  ASSERT_TRUE(dmx.waitForDirections(2));
  const std::vector<std::pair<uint16_t, uint16_t>> expected{{3, 0}, {3, 1}};
  EXPECT_EQ(dmx.directions(), expected);
  for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
    if (entry.tcp() && entry.opcode() == C::OpUniverseDirection) {
      EXPECT_EQ(entry.bytes.size(), 600u);
    }
  }
}

TEST_F(ZelNetDmxUniverseTest, InputReachesTheCallbacksOrTheStoreByMode) {
  ASSERT_TRUE(device->pSubscribeUdpPort(2000));
  KVR_ZelNetDmxUniverse* events = universe(0, U::IoMode_EventInput);
  KVR_ZelNetDmxUniverse* stored = universe(1, U::IoMode_Input);
  KVR_ZelNetDmxUniverse* output = universe(2, U::IoMode_Output);
  DmxInRecorder recorder, outputRecorder;
  events->addDmxInCallBack(&recorder);
  output->addDmxInCallBack(&outputRecorder);

  ASSERT_TRUE(dmx.sendInput(2, {9, 9}, 2));  // an output port drops it
  ASSERT_TRUE(dmx.sendInput(1, {7, 8, 9}, 3));
  ASSERT_TRUE(dmx.sendInput(0, {1, 2, 3, 4}, 4));
  ASSERT_TRUE(recorder.waitFor(1));
  const auto calls = recorder.calls();
  ASSERT_EQ(calls.size(), 1u);  // the frame of universe 1 did not come here
  EXPECT_EQ(calls[0].first, 0u);
  EXPECT_EQ(calls[0].second, (std::vector<uint8_t>{1, 2, 3, 4}));
  KVR_DmxSecuredBuffer frame;
  EXPECT_FALSE(events->receiveDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  // The dispatch jobs of the datagrams may run in any order on the pool.
  for (int wait = 0; wait < 500 && (!stored->receiveDmx(frame) || frame.getSize() != 3); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(frame.getSize(), 3u);
  EXPECT_EQ(frame.getValue(2), 9u);
  EXPECT_TRUE(outputRecorder.calls().empty());
  events->removeDmxInCallBack(&recorder);
  output->removeDmxInCallBack(&outputRecorder);
}

// What a DMX-in callback on the bus's receive thread met on its first
// call: the calls that wait for that thread fail at once with 63, a send or
// a read of another universe goes through, and another thread reaches the
// device list meanwhile (no bus lock is held).
class ReceiveThreadCallback : public KVR_DmxInEvent::DmxInEventCallBack {
 public:
  ReceiveThreadCallback(ZelNetTestBus* bus, DmxTestNetDevice* device, KVR_ZelNetDmxUniverse* send,
                        KVR_ZelNetDmxUniverse* read, KVR_ZelNetDmxUniverse* redirect)
      : m_bus(bus), m_device(device), m_send(send), m_read(read), m_redirect(redirect) {}
  ~ReceiveThreadCallback() override {
    if (m_lister.joinable()) m_lister.join();
  }
  struct Refusal {
    bool ok = true;
    KVR_ErrorCode error = KVR_Error_NoError;
    double ms = 0;
  };
  void onDmxIn(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer&) override {
    if (m_done.load()) return;
    onReceiveThread = !m_bus->checkThread(nullptr, false);
    ownThread = m_bus->isOwnThread();
    std::array<uint8_t, 22> info{};
    dmxInfo = refusal([&] { return m_device->getDmxInfo(0, info); });
    find = refusal([&] { return m_bus->findDevice(4242, nullptr); });
    setMode = refusal([&] { return m_redirect->setIoMode(U::IoMode_Output); });
    KVR_DmxSecuredBuffer frame(4);
    frame.setValue(0, 0x40);
    sent = m_send->sendDmx(frame);
    read = m_read->receiveDmx(frame);
    // Joined only after this call returns, so that a lock held here cannot
    // keep the test waiting.
    m_lister = std::thread([this] {
      listed = m_bus->getDeviceCount() == 1 && m_bus->getDevice(0u) == m_device;
      m_listerDone = true;
    });
    for (int wait = 0; wait < 200 && !m_listerDone.load(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    listedMeanwhile = m_listerDone.load();
    m_done = true;
  }
  bool done() const { return m_done.load(); }

  bool onReceiveThread = false;
  bool ownThread = false;
  Refusal dmxInfo, find, setMode;
  bool sent = false, read = false, listedMeanwhile = false;
  std::atomic<bool> listed{false};

 private:
  template <class Call>
  static Refusal refusal(Call call) {
    KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
    const auto start = std::chrono::steady_clock::now();
    Refusal out;
    out.ok = call();
    out.error = KVR_Object::getLastError();
    out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return out;
  }
  ZelNetTestBus* m_bus;
  DmxTestNetDevice* m_device;
  KVR_ZelNetDmxUniverse* m_send;
  KVR_ZelNetDmxUniverse* m_read;
  KVR_ZelNetDmxUniverse* m_redirect;
  std::thread m_lister;
  std::atomic<bool> m_listerDone{false};
  std::atomic<bool> m_done{false};
};

TEST_F(ZelNetDmxUniverseTest, ACallbackOnTheReceiveThreadIsRefusedWhatWaitsForItAndNothingElse) {
  ASSERT_TRUE(device->pSubscribeUdpPort(2000));
  KVR_ZelNetDmxUniverse* events = universe(0, U::IoMode_EventInput);
  KVR_ZelNetDmxUniverse* output = universe(2, U::IoMode_Output);
  KVR_ZelNetDmxUniverse* stored = universe(1, U::IoMode_Input);
  KVR_ZelNetDmxUniverse* redirect = universe(3, U::IoMode_Input);
  ReceiveThreadCallback callback(bus.get(), device, output, stored, redirect);
  events->addDmxInCallBack(&callback);
  ASSERT_TRUE(dmx.sendInput(0, {1, 2, 3, 4}, 4));
  for (int wait = 0; wait < 1000 && !callback.done(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  events->removeDmxInCallBack(&callback);
  ASSERT_TRUE(callback.done());
  EXPECT_TRUE(callback.onReceiveThread);
  // The library refuses to delete the bus from there.
  EXPECT_TRUE(callback.ownThread);
  EXPECT_FALSE(bus->isOwnThread());
  for (const auto& [what, refusal] : {std::pair{"getDmxInfo", callback.dmxInfo}, std::pair{"findDevice", callback.find},
                                      std::pair{"setIoMode", callback.setMode}}) {
    EXPECT_FALSE(refusal.ok) << what;
    EXPECT_EQ(refusal.error, KVR_Error_WrongThread) << what;
    EXPECT_LT(refusal.ms, 1000.0) << what;
  }
  EXPECT_EQ(redirect->getIoMode(), U::IoMode_Input);
  EXPECT_TRUE(callback.sent);
  EXPECT_TRUE(dmx.waitForFrames(2, 1));
  EXPECT_TRUE(callback.read);
  EXPECT_TRUE(callback.listedMeanwhile);
  EXPECT_TRUE(callback.listed.load());
}

// While another thread holds the device (and may wait for the receive
// thread), the device's input waits on a pool worker: the receive thread
// goes on with the next datagram.
TEST_F(ZelNetDmxUniverseTest, InputForADeviceBusyElsewhereWaitsWithoutTheReceiveThread) {
  ASSERT_TRUE(device->pSubscribeUdpPort(2000));
  KVR_ZelNetDmxUniverse* events = universe(0, U::IoMode_EventInput);
  DmxInRecorder recorder;
  events->addDmxInCallBack(&recorder);
  KVR_UdpSocket* socket = bus->getSocket();
  ASSERT_NE(socket, nullptr);
  const uint32_t probes = bus->getOwnProbeCount();
  {
    KVR_MutexLocker held(static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(device)));
    ASSERT_TRUE(dmx.sendInput(0, {5, 6}, 2));
    // Handed to a dispatch job, which waits for the device.
    for (int wait = 0; wait < 500 && bus->getWaitingDispatchJobs() == 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(bus->getWaitingDispatchJobs(), 1u);
    ASSERT_TRUE(socket->sendTo(C::probeOfFamily(0), C::ProbeSize, KVR_HostAddress(127, 0, 0, 1), bus->getPort()));
    for (int wait = 0; wait < 500 && bus->getOwnProbeCount() == probes; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(bus->getOwnProbeCount(), probes + 1);
    EXPECT_TRUE(recorder.calls().empty());
  }
  ASSERT_TRUE(recorder.waitFor(1));
  EXPECT_EQ(recorder.calls()[0].second, (std::vector<uint8_t>{5, 6}));
  EXPECT_EQ(bus->getDroppedDmxInput(), 0u);
  events->removeDmxInCallBack(&recorder);
}

// The slot count never reaches past the datagram, nor past 512.
TEST_F(ZelNetDmxUniverseTest, TheInputSlotCountIsBoundedByTheDatagram) {
  struct Case {
    size_t size;
    uint16_t field;
    unsigned int count;
  };
  for (const Case& c :
       {Case{528, 65535, 512}, Case{100, 400, 84}, Case{600, 520, 512}, Case{16, 10, 0}, Case{528, 5, 5}}) {
    std::vector<uint8_t> datagram(c.size, 0);
    C::writeU16(datagram.data() + 8, C::OpDmxInput);
    C::writeU16(datagram.data() + 12, 4);
    C::writeU16(datagram.data() + 14, c.field);
    KVR_ZelNetDmxUniverse::DmxInput input;
    ASSERT_TRUE(KVR_ZelNetDmxUniverse::decodeDmxInput(datagram.data(), datagram.size(), input));
    EXPECT_EQ(input.universe, 4);
    EXPECT_EQ(input.count, c.count) << c.size << " " << c.field;
  }
  std::vector<uint8_t> shortOne(15, 0);
  C::writeU16(shortOne.data() + 8, C::OpDmxInput);
  KVR_ZelNetDmxUniverse::DmxInput input;
  EXPECT_FALSE(KVR_ZelNetDmxUniverse::decodeDmxInput(shortOne.data(), shortOne.size(), input));
  shortOne.resize(528);
  C::writeU16(shortOne.data() + 8, C::OpDmxOutput);
  EXPECT_FALSE(KVR_ZelNetDmxUniverse::decodeDmxInput(shortOne.data(), shortOne.size(), input));

  KVR_ZelNetDmxUniverse* port = universe(4, U::IoMode_Input);
  std::vector<uint8_t> datagram(528, 0x55);
  C::writeU16(datagram.data() + 8, C::OpDmxInput);
  C::writeU16(datagram.data() + 12, 4);
  C::writeU16(datagram.data() + 14, 65535);
  port->onDmxInDatagram(datagram.data(), datagram.size());
  KVR_DmxSecuredBuffer frame;
  ASSERT_TRUE(port->receiveDmx(frame));
  EXPECT_EQ(frame.getSize(), 512u);
}

TEST_F(ZelNetDmxUniverseTest, DroppedFramesAddTheDevicesCounters) {
  struct Case {
    uint32_t lost;
    uint64_t received;
    unsigned long long expected;  // after 3 frames sent
  };
  uint16_t number = 5;
  for (const Case& c : {Case{2, 1, 2 + 2}, Case{0, 3, 0}, Case{5, 10, 5}}) {
    KVR_ZelNetDmxUniverse* port = universe(number, U::IoMode_Output);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(port->sendDmx(buffer(10, 0)));
    // Every frame is in before the counters are set.
    ASSERT_TRUE(dmx.waitForFrames(number, 3));
    dmx.setLost(number, c.lost);
    dmx.setReceived(number, c.received);
    EXPECT_EQ(port->getDroppedFramesCount(), c.expected) << c.lost << " " << c.received;
    ++number;
  }
  // Without an answer only the universe's own count is left.
  KVR_ZelNetDmxUniverse* port = universe(0, U::IoMode_Output);
  sim.setFault(C::OpDmxInfo, {SimZelNetDevice::FaultKind::ClosedConnection});
  dmx.setLost(0, 9);
  EXPECT_EQ(port->getDroppedFramesCount(), 0u);
}

TEST_F(ZelNetDmxUniverseTest, RdmGoesThroughTheDevice) {
  device->pTakeRecord(sim.record());
  KVR_ZelNetDmxUniverse* port = universe(7, U::IoMode_Output);
  EXPECT_EQ(port->getRdmDeviceId(), 4242u);
  EXPECT_EQ(port->getPortGender(), -1);
  ASSERT_TRUE(port->sendRdmFrame({0xCC, 1, 2}));
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpDataChunk), 1));
  for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
    if (entry.tcp() && entry.opcode() == C::OpDataChunk) {
      EXPECT_EQ(C::readU16(entry.bytes.data() + 18), 7);
      EXPECT_EQ(entry.bytes[20], 0xCC);
    }
  }
}

TEST_F(ZelNetDmxUniverseTest, TheDeviceMakesItsPortsOnceAndHandsThemOut) {
  EXPECT_TRUE(device->isInterfaceSupported(KVR_InterfaceType_DmxIo));
  KVR_DmxIoInterface* facet = device->getInterface<KVR_InterfaceType_DmxIo>();
  ASSERT_NE(facet, nullptr);
  EXPECT_EQ(facet->getUniversesCount(), DmxTestNetDevice::Ports);
  KVR_DmxUniverse* port = facet->getDmxUniverse(3);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(facet->getDmxUniverse(3), port);
  EXPECT_EQ(port->getUniverseNumber(), 3u);
  EXPECT_EQ(port->getOwnerDevice(), static_cast<KVR_Device*>(device));
  EXPECT_NE(dynamic_cast<KVR_ZelNetDmxUniverse*>(port), nullptr);
  // A model without a cipher sends its frames plain.
  EXPECT_EQ(dynamic_cast<KVR_ZelNetCryptDmxUniverse*>(port), nullptr);
  EXPECT_EQ(facet->getDmxUniverse(DmxTestNetDevice::Ports), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(device->isInterfaceSupported(KVR_InterfaceType_DmxIo));
}

// The device hands a DMX input datagram to the port it names, and to no
// other; what is not a whole opcode-21 datagram reaches no port.
TEST_F(ZelNetDmxUniverseTest, InputDatagramsReachThePortTheyName) {
  KVR_ZelNetDmxUniverse* one = universe(1, U::IoMode_Input);
  KVR_ZelNetDmxUniverse* two = universe(2, U::IoMode_Input);
  struct Case {
    const char* what;
    size_t size;
    uint16_t opcode;
    uint16_t port;
    uint8_t lastOnOne;  // the first slot universe 1 holds afterwards
    uint8_t lastOnTwo;
  };
  const Case cases[] = {
      {"to 1", 528, C::OpDmxInput, 1, 1, 0},
      {"to 2", 528, C::OpDmxInput, 2, 1, 2},
      {"527 bytes", 527, C::OpDmxInput, 1, 1, 2},
      {"0x0115 is no DMX input", 600, 0x0115, 1, 1, 2},
      {"a port the device lacks", 528, C::OpDmxInput, DmxTestNetDevice::Ports, 1, 2},
      {"opcode 23", 528, C::OpDmxOutput, 1, 1, 2},
  };
  uint8_t marker = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> datagram(c.size, 0);
    std::copy_n(C::familyWord(3), 8, datagram.begin());
    C::writeU16(datagram.data() + 8, c.opcode);
    C::writeU16(datagram.data() + 12, c.port);
    C::writeU16(datagram.data() + 14, 4);
    datagram[16] = ++marker;
    device->onDatagram(datagram.data(), datagram.size(), KVR_HostAddress(sim.address()));
    KVR_DmxSecuredBuffer frame;
    ASSERT_TRUE(one->receiveDmx(frame)) << c.what;
    EXPECT_EQ(frame.getSize() ? frame.getValue(0) : 0u, c.lastOnOne) << c.what;
    ASSERT_TRUE(two->receiveDmx(frame)) << c.what;
    EXPECT_EQ(frame.getSize() ? frame.getValue(0) : 0u, c.lastOnTwo) << c.what;
  }
}

TEST_F(ZelNetDmxUniverseTest, AFailedDirectionCommandKeepsTheMode) {
  KVR_ZelNetDmxUniverse* port = universe(3, U::IoMode_Output);
  const int handled = device->handledErrors.load();
  device->refuseSession = true;
  EXPECT_FALSE(port->setIoMode(U::IoMode_Input));
  device->refuseSession = false;
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidSocket);
  EXPECT_EQ(port->getIoMode(), U::IoMode_Output);
  // The failure went to the device's communication-error handling.
  EXPECT_GT(device->handledErrors.load(), handled);
  EXPECT_EQ(directionCommands(), 0u);
  EXPECT_TRUE(device->isOpen());
  // The next change goes through.
  ASSERT_TRUE(port->setIoMode(U::IoMode_Input));
  ASSERT_TRUE(dmx.waitForDirections(1));
  EXPECT_EQ(dmx.directions(), (std::vector<std::pair<uint16_t, uint16_t>>{{3, 0}}));
}

}  // namespace
