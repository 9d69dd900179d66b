#include <gtest/gtest.h>

#include "kavrone/net/KVR_UdpSocket.h"
#include "unit/zel/net/ZelNetBusFixture.h"

namespace {

using C = KVR_ZelNetConstant;

const KVR_HostAddress kHost(127, 0, 0, 1);  // one of the host's own addresses
const KVR_HostAddress kListed(127, 0, 0, 5);
const KVR_HostAddress kStranger(127, 0, 0, 7);

class ZelNetBusTest : public ZelNetBusFixture {};

TEST_F(ZelNetBusTest, DatagramsGoWhereTheirOpcodeSays) {
  auto inbox = std::make_shared<NetDeviceInbox>();
  ASSERT_TRUE(bus->listDevice(new FakeNetDevice(kListed, inbox)));

  std::vector<uint8_t> zeroWords = datagram(2, C::OpDiscoveryReply, 58);
  C::writeU16(zeroWords.data() + 10 + C::RecordField::AddressHigh, 0);
  C::writeU16(zeroWords.data() + 10 + C::RecordField::AddressLow, 0x0A01);
  std::vector<uint8_t> foreign = datagram(1, C::OpDmxInput, 600);
  foreign[0] = 'X';

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    KVR_HostAddress sender;
    uint32_t ownProbes;
    size_t entries;
    size_t delivered;
  };
  const Case cases[] = {
      {"own probe", datagram(0, C::OpProbe, 10), kHost, 1, 0, 0},
      {"foreign probe", datagram(0, C::OpProbe, 14), kStranger, 0, 0, 0},
      {"9 bytes", datagram(0, C::OpProbe, 9), kHost, 0, 0, 0},
      {"no family", foreign, kListed, 0, 0, 0},
      {"0x0115 from a listed device", datagram(3, 0x0115, 600), kListed, 0, 0, 1},
      {"21 from a stranger", datagram(3, C::OpDmxInput, 600), kStranger, 0, 0, 0},
      {"48 from a listed device", datagram(3, C::OpSubscribeUdpPort, 20), kListed, 0, 0, 1},
      {"48 from a stranger", datagram(3, C::OpSubscribeUdpPort, 20), kStranger, 0, 0, 0},
      {"37 from a listed device", datagram(3, C::OpZone, 40), kListed, 0, 0, 1},
      {"opcode byte 202", datagram(3, 202, 600), kListed, 0, 0, 0},
      {"201 of 50 bytes", datagram(3, C::OpDiscoveryReply, 50), kStranger, 0, 0, 0},
      {"201 of 51 bytes", datagram(3, C::OpDiscoveryReply, 51), kStranger, 0, 1, 0},
      {"1 of 41 bytes", datagram(1, C::OpOldDiscoveryReply, 41), kStranger, 0, 0, 0},
      {"1 of 42 bytes", datagram(1, C::OpOldDiscoveryReply, 42), kStranger, 0, 1, 0},
      {"201 with a zero address word", zeroWords, kStranger, 0, 1, 0},
      {"90 is ignored", datagram(3, 90, 600), kListed, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t probes = bus->getOwnProbeCount();
    const size_t entries = bus->entries().size();
    const size_t delivered = inbox->size();
    bus->dispatchDatagram(c.bytes.data(), c.bytes.size(), c.sender);
    EXPECT_EQ(bus->getOwnProbeCount() - probes, c.ownProbes) << c.what;
    EXPECT_EQ(bus->entries().size() - entries, c.entries) << c.what;
    EXPECT_EQ(inbox->size() - delivered, c.delivered) << c.what;
  }

  const std::vector<KVR_ZelNetBus::DiscoveryEntry> entries = bus->entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].row, 3);
  EXPECT_EQ(C::readU16(entries[0].record.data() + C::RecordField::Port), 2431);
  // 0x1111 words: the address in the record, not the sender's.
  EXPECT_EQ(entries[0].address, KVR_HostAddress(0x11, 0x11, 0x11, 0x11));
  EXPECT_EQ(entries[1].row, 1);
  EXPECT_EQ(entries[2].address, kStranger);
  EXPECT_EQ(inbox->datagrams.front().size(), 600u);
}

TEST_F(ZelNetBusTest, DevicesAreListedInAddressOrder) {
  auto inbox = std::make_shared<NetDeviceInbox>();
  auto* high = new FakeNetDevice(KVR_HostAddress(127, 0, 0, 9), inbox);
  auto* low = new FakeNetDevice(KVR_HostAddress(127, 0, 0, 3), inbox);
  auto* middle = new FakeNetDevice(KVR_HostAddress(127, 0, 0, 5), inbox);
  ASSERT_TRUE(bus->listDevice(high));
  ASSERT_TRUE(bus->listDevice(low));
  ASSERT_TRUE(bus->listDevice(middle));
  clearError();
  EXPECT_FALSE(bus->listDevice(middle));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);

  ASSERT_EQ(bus->getDeviceCount(), 3u);
  EXPECT_EQ(bus->getDevice(0u), low);
  EXPECT_EQ(bus->getDevice(1u), middle);
  EXPECT_EQ(bus->getDevice(2u), high);
  EXPECT_EQ(bus->getDevice(3u), nullptr);
  EXPECT_EQ(bus->getDeviceByAddress(KVR_HostAddress(127, 0, 0, 5)), middle);
  EXPECT_EQ(bus->getDeviceByAddress(kStranger), nullptr);
  EXPECT_TRUE(bus->hasDevice(high));
  EXPECT_TRUE(bus->isValidDevice(low));

  bus->clearDevices();
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  EXPECT_FALSE(bus->hasDevice(high));
  EXPECT_EQ(high->getDeviceState(), KVR_DeviceState_Destroyed);
}

TEST_F(ZelNetBusTest, TheReceiveThreadQueuesWhatArrivesAndRefusesWaitingCalls) {
  KVR_UdpSocket* socket = bus->getSocket();
  ASSERT_NE(socket, nullptr);
  ASSERT_NE(bus->getPort(), 0);
  // A probe of this host comes back to its own socket.
  ASSERT_TRUE(socket->sendTo(C::probeOfFamily(0), C::ProbeSize, kHost, bus->getPort()));
  for (int i = 0; i < 500 && bus->getOwnProbeCount() == 0; ++i) KVR_Thread::msleep(10, false);
  EXPECT_EQ(bus->getOwnProbeCount(), 1u);

  EXPECT_TRUE(bus->receiveThreadChecked);
  EXPECT_FALSE(bus->receiveThreadAllowed);
  EXPECT_EQ(bus->receiveThreadError, KVR_Error_WrongThread);
  EXPECT_TRUE(bus->checkThread(nullptr, false));
}

// Holds the pool's one worker until its gate opens.
class GateJob : public KVR_ThreadPool::Job {
 public:
  GateJob() : KVR_Object("GateJob") {}
  void run() override { gate.pass(); }
  FakeDevice::Gate gate;
};

TEST_F(ZelNetBusTest, AtMostTheBoundOfDispatchJobsWait) {
  GateJob gate;
  context().pool().addJob(&gate, 0);
  gate.gate.waitEntered();

  const std::vector<uint8_t> probe = datagram(0, C::OpProbe, 10);
  for (uint32_t i = 0; i < KVR_ZelNetBus::MaxWaitingDispatchJobs; ++i) {
    ASSERT_TRUE(bus->queue(probe, kHost)) << i;
  }
  EXPECT_FALSE(bus->queue(probe, kHost));
  EXPECT_EQ(bus->getWaitingDispatchJobs(), KVR_ZelNetBus::MaxWaitingDispatchJobs);

  gate.gate.open();
  ASSERT_TRUE(context().pool().waitForAllJobsDone(20000));
  EXPECT_EQ(bus->getWaitingDispatchJobs(), 0u);
  EXPECT_EQ(bus->getOwnProbeCount(), KVR_ZelNetBus::MaxWaitingDispatchJobs);
  EXPECT_TRUE(bus->queue(probe, kHost));
}

TEST_F(ZelNetBusTest, DestroyingTheBusWithdrawsItsWaitingJobs) {
  GateJob gate;
  context().pool().addJob(&gate, 0);
  gate.gate.waitEntered();
  auto inbox = std::make_shared<NetDeviceInbox>();
  ASSERT_TRUE(bus->listDevice(new FakeNetDevice(kListed, inbox)));
  const std::vector<uint8_t> dmx = datagram(3, C::OpDmxInput, 528);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(bus->queue(dmx, kListed));
  EXPECT_EQ(context().pool().getPendingJobsCount(), 100u);

  bus.reset();
  EXPECT_EQ(context().pool().getPendingJobsCount(), 0u);
  gate.gate.open();
  ASSERT_TRUE(context().pool().waitForAllJobsDone(5000));
  EXPECT_EQ(inbox->size(), 0u);
}

TEST_F(ZelNetBusTest, ADeviceFreedDuringADeliveryLivesUntilItEnds) {
  FakeDevice::Gate gate;
  auto inbox = std::make_shared<NetDeviceInbox>();
  inbox->gate = &gate;
  ASSERT_TRUE(bus->listDevice(new FakeNetDevice(kListed, inbox)));
  ASSERT_TRUE(bus->queue(datagram(3, C::OpDmxInput, 528), kListed));
  gate.waitEntered();

  bus->clearDevices();
  bus->purgeDevices();
  EXPECT_FALSE(inbox->deleted);
  gate.open();
  ASSERT_TRUE(context().pool().waitForAllJobsDone(5000));
  EXPECT_TRUE(inbox->deleted);
}

TEST_F(ZelNetBusTest, AfterDestructionTheInstanceIsMadeAfresh) {
  KVR_ZelNetBus* first = KVR_ZelNetBus::getInstance();
  ASSERT_NE(first, nullptr);
  KVR_BusFactory::attachContext(*first, context());
  EXPECT_EQ(KVR_ZelNetBus::getInstance(), first);
  EXPECT_EQ(first->getBusType(), KVR_BusType_ZelNet);
  ASSERT_TRUE(first->listDevice(new FakeNetDevice(kListed, std::make_shared<NetDeviceInbox>())));
  delete first;

  KVR_ZelNetBus* second = KVR_ZelNetBus::getInstance();
  ASSERT_NE(second, nullptr);
  KVR_BusFactory::attachContext(*second, context());
  EXPECT_EQ(second->getDeviceCount(), 0u);
  delete second;
}

}  // namespace
