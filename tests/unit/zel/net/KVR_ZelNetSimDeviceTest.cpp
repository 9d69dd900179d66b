#include <gtest/gtest.h>

#include <cstring>

#include "kavrone/net/KVR_UdpSocket.h"
#include "sim/zelnet/SimZelNetDevice.h"
#include "unit/zel/net/ZelNetBusFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Dir = SimZelNetLog::Direction;
using Form = SimZelNetDevice::RecordForm;
using Fault = SimZelNetDevice::Fault;
using FaultKind = SimZelNetDevice::FaultKind;

SimZelNetDevice::Identity identity(Form form) {
  SimZelNetDevice::Identity who;
  who.model = SimZelNetModel::ofRow(3);
  who.model.name = "BRANE-SIM";
  who.model.serial = 1234;
  who.model.firmware = 107;
  who.model.sessionPort = 24000;
  // The record only reports the port: no server is bound there, where the
  // same test of another program could hold it.
  who.sessionServer = false;
  who.password = "pw";
  who.form = form;
  return who;
}

class SimZelNetDeviceTest : public ZelNetBusFixture {
 protected:
  // The bus probes the device with a row's probe from its own socket.
  void probe(SimZelNetDevice& device, int row = 0) {
    KVR_UdpSocket* socket = bus->getSocket();
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(socket->sendTo(C::probeOfFamily(row), C::ProbeSize, KVR_HostAddress(device.address()), device.port()));
  }
};

TEST_F(SimZelNetDeviceTest, EveryRecordFormReachesTheBusWidened) {
  struct Case {
    Form form;
    uint16_t port;  // the older forms carry none
    uint32_t serial;
  };
  uint8_t host = 20;
  for (const Case& c : {Case{Form::Old32, 2431, 1234}, Case{Form::Short41, 2431, 1234},
                        Case{Form::Medium46, 2431, 1234}, Case{Form::Full48, 24000, 1234}}) {
    SimZelNetDevice device(host++, 0, identity(c.form));
    ASSERT_TRUE(device.isUp());
    const size_t before = bus->entries().size();
    probe(device);
    ASSERT_TRUE(bus->waitForEntries(before + 1));
    const KVR_ZelNetBus::DiscoveryEntry entry = bus->entries().back();
    EXPECT_EQ(entry.row, 3);
    EXPECT_EQ(entry.address, KVR_HostAddress(device.address()));
    EXPECT_EQ(std::memcmp(entry.record.data(), "BRANE-SIM", 9), 0);
    EXPECT_EQ(C::readU32(entry.record.data() + C::RecordField::Serial), c.serial);
    EXPECT_EQ(C::readU16(entry.record.data() + C::RecordField::Firmware), 107);
    EXPECT_EQ(C::readU16(entry.record.data() + C::RecordField::Port), c.port);
    EXPECT_EQ(device.log().count(Dir::ToDevice, C::OpProbe), 1u);
  }
}

TEST_F(SimZelNetDeviceTest, OnlyProbesOfItsFamilyOrOfAllAreAnswered) {
  SimZelNetDevice device(30, 0, identity(Form::Full48));
  probe(device, 4);  // another family: no answer
  probe(device, 3);
  ASSERT_TRUE(bus->waitForEntries(1));
  ASSERT_TRUE(device.log().waitFor(Dir::ToDevice, C::OpProbe, 2));
  EXPECT_EQ(device.log().count(Dir::FromDevice, C::OpDiscoveryReply), 1u);
  EXPECT_EQ(bus->entries().size(), 1u);
}

// Each fault spoils one answer; the clean answer to a second probe, handled
// after it by the bus's one worker, shows what became of the first.
TEST_F(SimZelNetDeviceTest, SpoiltAnswersAreDroppedByTheBus) {
  struct Case {
    const char* what;
    Fault fault;
    size_t entriesAfterTwoProbes;
  };
  const Case cases[] = {
      {"silence", Fault{FaultKind::Silence, 1}, 1},
      {"wrong word", Fault{FaultKind::WrongWord, 1}, 1},
      {"short of the smallest record", Fault{FaultKind::ShortReply, 1, 0, 0, 8}, 1},
      {"stray bytes first", Fault{FaultKind::StrayBytes, 1, 0, 0, 30}, 2},
      {"doubled", Fault{FaultKind::Doubled, 1}, 3},
      {"delayed", Fault{FaultKind::Delay, 1, 20}, 2},
      {"oversized", Fault{FaultKind::Oversized, 1, 0, 0, 900}, 2},
      // Past the largest datagram the bus takes: the receive fails, the
      // thread pauses and goes on.
      {"past the receive buffer", Fault{FaultKind::Oversized, 1, 0, 0, 1100}, 1},
  };
  uint8_t host = 40;
  for (const Case& c : cases) {
    SimZelNetDevice device(host++, 0, identity(Form::Full48));
    device.setFault(C::OpProbe, c.fault);
    const size_t before = bus->entries().size();
    probe(device);
    ASSERT_TRUE(device.log().waitFor(Dir::ToDevice, C::OpProbe, 1)) << c.what;
    probe(device);
    ASSERT_TRUE(device.log().waitFor(Dir::ToDevice, C::OpProbe, 2)) << c.what;
    ASSERT_TRUE(bus->waitForEntries(before + c.entriesAfterTwoProbes)) << c.what;
    ASSERT_TRUE(context().pool().waitForAllJobsDone(5000));
    EXPECT_EQ(bus->entries().size() - before, c.entriesAfterTwoProbes) << c.what;
  }
}

TEST_F(SimZelNetDeviceTest, UnaskedDatagramsReachTheListedDevice) {
  SimZelNetDevice device(50, 0, identity(Form::Full48));
  auto inbox = std::make_shared<NetDeviceInbox>();
  ASSERT_TRUE(bus->listDevice(new FakeNetDevice(KVR_HostAddress(device.address()), inbox)));
  ASSERT_NE(bus->getSocket(), nullptr);

  std::vector<uint8_t> dmx(528, 0);
  std::memcpy(dmx.data(), C::familyWord(3), 8);
  C::writeU16(dmx.data() + 8, C::OpDmxInput);
  ASSERT_TRUE(device.sendTo(dmx, 0x7F000001, bus->getPort()));
  for (int i = 0; i < 500 && inbox->size() == 0; ++i) KVR_Thread::msleep(10, false);
  ASSERT_EQ(inbox->size(), 1u);
  EXPECT_EQ(inbox->datagrams.front(), dmx);
  EXPECT_EQ(device.log().count(Dir::FromDevice, C::OpDmxInput), 1u);
}

}  // namespace
