#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/zel/usb/KVR_UsbTranfertOverZelNet.h"
#include "sim/zelnet/SimZelNetSockets.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Dir = SimZelNetLog::Direction;
using Fault = SimZelNetDevice::Fault;
using FaultKind = SimZelNetDevice::FaultKind;

class ZelNetDeviceTest : public ZelNetDeviceFixture {
 protected:
  std::vector<std::vector<uint8_t>> frames(SimZelNetDevice& sim, Dir direction, int opcode) {
    std::vector<std::vector<uint8_t>> found;
    const auto matcher = SimZelNetLog::tcpOpcodeIs(direction, opcode);
    for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
      if (matcher(entry)) found.push_back(entry.bytes);
    }
    return found;
  }
};

TEST_F(ZelNetDeviceTest, ARecordIsTheDevicesBySerialNumberFamilyAndFlag41) {
  SimZelNetDevice sim(30, 0, identity("pw"));
  TestNetDevice* device = discoveredDevice(sim);
  const C::Record own = sim.record();
  device->pTakeRecord(own);
  EXPECT_EQ(device->getSerialNumber(), 4242u);
  // Decimal digits in the record, one digit a nibble on the device object.
  EXPECT_EQ(device->getDeviceFirmwareVersion(), 0x105u);
  EXPECT_TRUE(device->isSameDevice(3, own));
  EXPECT_FALSE(device->isSameDevice(2, own));
  C::Record other = own;
  C::writeU32(other.data() + C::RecordField::Serial, 4243);
  EXPECT_FALSE(device->isSameDevice(3, other));
  other = own;
  other[C::RecordField::Flag41] = 1;
  EXPECT_FALSE(device->isSameDevice(3, other));
  EXPECT_EQ(device->enterBootloaderModeAndGetDevice(false), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(ZelNetDeviceTest, ASettingsBlockTravelsInFramesOf512Bytes) {
  SimZelNetDevice sim(31, 0, identity("pw"));
  std::vector<uint8_t> stored(1024);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 3 + 1);
  sim.setSettingsBlock(stored);
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();

  std::vector<uint8_t> block(1000, 0);
  ASSERT_TRUE(device->readSettingsBlock(block.data(), 1000));
  EXPECT_EQ(block, std::vector<uint8_t>(stored.begin(), stored.begin() + 1000));
  const auto reads = frames(sim, Dir::ToDevice, C::OpSettingsRead);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(C::readU16(reads[0].data() + 18), 0);
  EXPECT_EQ(C::readU16(reads[1].data() + 18), 1);

  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(255 - i);
  ASSERT_TRUE(device->writeSettingsBlock(block.data(), 1000));
  const auto writes = frames(sim, Dir::ToDevice, C::OpSettingsWrite);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].size(), 534u);
  EXPECT_EQ(writes[1].size(), 534u);
  EXPECT_EQ(C::readU16(writes[0].data() + 20), 512);
  EXPECT_EQ(C::readU16(writes[1].data() + 20), 488);
  EXPECT_EQ(std::vector<uint8_t>(writes[1].begin() + 22 + 488, writes[1].end()), std::vector<uint8_t>(24, 0));
  const std::vector<uint8_t> written = sim.settingsBlock();
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 1000), block);
}

TEST_F(ZelNetDeviceTest, RepliesOutOfStepOrWithAStatusFail) {
  struct Case {
    const char* name;
    Fault fault;
    KVR_ErrorCode error;
  };
  const Case cases[] = {
      {"stale stamp", {FaultKind::StaleStamp, 1}, KVR_Error_CommunicationError},
      {"wrong word", {FaultKind::WrongWord, 1}, KVR_Error_CommunicationError},
      {"status", {FaultKind::Status, 1, 0, KVR_Error_OutOfBounds}, KVR_Error_OutOfBounds},
  };
  SimZelNetDevice sim(32, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true));
  std::vector<uint8_t> block(600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.setFault(C::OpSettingsRead, c.fault);
    EXPECT_FALSE(device->readSettingsBlock(block.data(), 600));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    // The session stays usable.
    EXPECT_TRUE(device->readSettingsBlock(block.data(), 600));
  }
}

TEST_F(ZelNetDeviceTest, DmxInformationCarriesTheDevicesCountersAndWaitsForNoExchange) {
  SimZelNetDevice sim(33, 0, identity("pw"));
  sim.setDmxCounters(2, 17, 0x123456789ull);
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true));

  std::array<uint8_t, 22> info{};
  ASSERT_TRUE(device->getDmxInfo(2, info)) << KVR_Object::getLastError();
  EXPECT_EQ(C::readU32(info.data() + 8), 17u);
  EXPECT_EQ(C::readU64(info.data() + 12), 0x123456789ull);
  ASSERT_TRUE(device->pGetDmxInfo(2, info));
  EXPECT_EQ(C::readU32(info.data() + 8), 17u);

  // Another exchange holds the session: refused at once, nothing sent.
  const size_t sent = frames(sim, Dir::ToDevice, C::OpDmxInfo).size();
  ASSERT_NE(device->lockTcpSocket(), nullptr);
  EXPECT_FALSE(device->getDmxInfo(2, info));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_FALSE(device->sendRdmFrame(2, std::vector<uint8_t>(10, 7)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  device->unlockTcpSocket();
  EXPECT_EQ(frames(sim, Dir::ToDevice, C::OpDmxInfo).size(), sent);
  EXPECT_TRUE(frames(sim, Dir::ToDevice, C::OpDataChunk).empty());
  ASSERT_TRUE(device->sendRdmFrame(2, std::vector<uint8_t>(10, 7)));
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpDataChunk), 1));
  EXPECT_EQ(C::readU16(frames(sim, Dir::ToDevice, C::OpDataChunk)[0].data() + 276), 10);

  std::array<uint8_t, 16> tcpInfo{};
  std::array<uint8_t, 16> expected{};
  expected[0] = 0x42;
  expected[15] = 0x24;
  sim.setDmxInfoTcp(expected);
  ASSERT_TRUE(device->getDmxInfo(tcpInfo));
  EXPECT_EQ(tcpInfo, expected);
}

TEST_F(ZelNetDeviceTest, AManualDeviceSendsItsDatagramsToItsOwnPort) {
  // The simulator's datagram socket and session server share one port, a
  // TCP port the system gives (a fixed one may be another test program's).
  std::unique_ptr<SimZelNetDevice> sim;
  uint16_t port = 0;
  for (int attempt = 0; attempt < 16 && !(sim && sim->isUp()); ++attempt) {
    port = zelNetSimPortFreeOnEveryAddress(SOCK_STREAM);
    ASSERT_NE(port, 0);
    sim = std::make_unique<SimZelNetDevice>(34, port, identity("pw", port));
  }
  ASSERT_TRUE(sim->isUp());
  ASSERT_EQ(sim->port(), port);
  ASSERT_EQ(sim->sessionPort(), port);
  TestNetDevice* device = manualDevice(*sim, "pw", port);
  EXPECT_EQ(device->getConnectionName(), "NET-127.0.0.34:" + std::to_string(port));
  ASSERT_TRUE(device->open(true));
  const std::vector<uint8_t> datagram(C::probeOfFamily(3), C::probeOfFamily(3) + C::ProbeSize);
  ASSERT_TRUE(device->sendUdp(datagram.data(), static_cast<uint32_t>(datagram.size())));
  EXPECT_TRUE(sim->log().waitFor(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpProbe), 1));
}

TEST_F(ZelNetDeviceTest, ADiscoveredDeviceSubscribesItsPortUntilConfirmed) {
  SimZelNetDevice sim(35, 0, identity("pw"));
  TestNetDevice* device = discoveredDevice(sim);
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(device->pSubscribeUdpPort(2000));
  const auto subscriptions = sim.log().entries();
  const auto first =
      std::find_if(subscriptions.begin(), subscriptions.end(), SimZelNetLog::udpOpcodeIs(Dir::ToDevice, 48));
  ASSERT_NE(first, subscriptions.end());
  EXPECT_EQ(C::readU16(first->bytes.data() + 18), bus->getPort());

  // Never confirmed: one request per 500 ms, then 34.
  sim.setFault(C::OpSubscribeUdpPort, {FaultKind::Silence});
  const size_t before = sim.log().count(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, 48));
  EXPECT_FALSE(device->pSubscribeUdpPort(2000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  EXPECT_TRUE(sim.log().waitFor(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, 48), before + 4));
  EXPECT_EQ(sim.log().count(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, 48)), before + 4);
}

TEST_F(ZelNetDeviceTest, TheRecordIsReadOverTheSession) {
  SimZelNetDevice sim(38, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true));
  C::Record record{};
  KVR_TcpSocket* socket = device->lockTcpSocket();
  EXPECT_TRUE(KVR_ZelNetDevice::requestDeviceRecordOverTcp(socket, 3, record));
  EXPECT_EQ(record, sim.record());
  sim.setFault(C::OpProbe, {FaultKind::WrongWord, 1});
  EXPECT_FALSE(KVR_ZelNetDevice::requestDeviceRecordOverTcp(socket, 3, record));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  device->unlockTcpSocket();
}

TEST_F(ZelNetDeviceTest, TheBackEndVersionIsToldWhenTheModelTakesIt) {
  SimZelNetDevice sim(37, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true));
  EXPECT_FALSE(device->pSendBackEndVersion());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  device->backEndCheck = true;
  ASSERT_TRUE(device->pSendBackEndVersion());
  const auto told = frames(sim, Dir::ToDevice, C::OpBackEndVersion);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().size(), 14u);
  EXPECT_EQ(C::readU32(told.back().data() + 10), 15u);
}

TEST_F(ZelNetDeviceTest, TheTunnelSessionIsTheDevicesSession) {
  SimZelNetDevice sim(36, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  KVR_ZelNetTunnelSession& session = *device;
  const KVR_ZelNetTunnelSession::FamilyWord word = session.getFamilyWord();
  EXPECT_TRUE(std::equal(word.begin(), word.end(), C::familyWord(3)));
  EXPECT_FALSE(session.isCommunicationOpen());
  EXPECT_EQ(session.lockTcpSocket(), nullptr);
  session.unlockTcpSocket();

  ASSERT_TRUE(device->open(true));
  EXPECT_TRUE(session.isCommunicationOpen());
  // A USB request tunnelled over the session.
  sim.setUsbAnswer({1, 2, 3, 4});
  KVR_UsbTranfertOverZelNet pipe(&session);
  uint8_t in[4] = {};
  uint32_t transferred = 0;
  ASSERT_TRUE(pipe.controlTransfer(0xC0, 0x42, 1, 2, in, sizeof in, &transferred, 1000));
  EXPECT_EQ(transferred, 4u);
  EXPECT_EQ(in[3], 4);
  const auto tunnelled = frames(sim, Dir::ToDevice, C::OpUsbTransfert);
  ASSERT_EQ(tunnelled.size(), 1u);
  EXPECT_EQ(tunnelled[0][25], 0x42);

  const uint64_t stamp = session.newStamp();
  EXPECT_GT(session.newStamp(), stamp);
  KVR_TcpSocket* socket = session.lockTcpSocket();
  ASSERT_NE(socket, nullptr);
  EXPECT_TRUE(device->isTcpBusy());
  session.unlockTcpSocket();
}

TEST_F(ZelNetDeviceTest, AFailedInitialisationClosesTheSession) {
  SimZelNetDevice sim(40, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  device->parametersRead = false;
  EXPECT_FALSE(device->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbError);
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Error);
  EXPECT_EQ(device->lastCloseError, KVR_Error_InternalUsbError);
  EXPECT_FALSE(device->isCommunicationOpen());
  EXPECT_TRUE(sim.waitForSession(false));
}

TEST_F(ZelNetDeviceTest, AFailedExchangeClosesTheDeviceOnceTheSessionIsLetGo) {
  struct Case {
    KVR_ErrorCode failure;
    bool closes;
    KVR_ErrorCode closeError;
    // The device refuses the one reopening a closed session is given.
    bool refuseReopen;
  };
  const Case cases[] = {{KVR_Error_Timeout, true, KVR_Error_DeviceDisconnected, false},
                        {KVR_Error_PeerDisconnected, true, KVR_Error_PeerDisconnected, true},
                        {KVR_Error_PeerDisconnected, false, KVR_Error_NoError, false},
                        {KVR_Error_InvalidSocket, false, KVR_Error_NoError, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    SimZelNetDevice sim(39, 0, identity("pw"));
    TestNetDevice* device = manualDevice(sim, "pw");
    ASSERT_TRUE(device->open(true));
    if (c.refuseReopen) {
      SimZelNetDevice::Fault refused;
      refused.kind = SimZelNetDevice::FaultKind::ClosedConnection;
      sim.setFault(SimZelNetDevice::AcceptKey, refused);
    }
    KVR_ZelNetTunnelSession& session = *device;
    session.lockTcpSocket();
    session.pHandleCommunicationError(c.failure);
    EXPECT_TRUE(device->isOpen());
    session.unlockTcpSocket();
    EXPECT_EQ(device->getDeviceState(), c.closes ? KVR_DeviceState_ErrorDisconnected : KVR_DeviceState_Open);
    EXPECT_EQ(session.isCommunicationOpen(), !c.closes);
    if (c.closes) {
      EXPECT_EQ(device->lastCloseError, c.closeError);
    }
    bus->clearDevices();
  }
}

}  // namespace
