#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/TestErrors.h"
#include "unit/zel/net/ZelNetRemoteFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using RC = KVR_RemoteControlInterface;
using Reader = KVR_ZelNetRemoteControl::FrameReader;

// A byte buffer as the connection: 34 (communication error) once it is
// used up.
class BufferSource : public Reader::Source {
 public:
  explicit BufferSource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  bool read(uint8_t* into, uint32_t length) override {
    if (m_bytes.size() - m_at < length) return KVR_FAIL(KVR_Error_CommunicationError, "");
    std::memcpy(into, m_bytes.data() + m_at, length);
    m_at += length;
    return true;
  }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_at = 0;
};

std::vector<uint8_t> rowFrame(uint16_t opcode, size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  std::memcpy(bytes.data(), C::familyWord(3), 8);
  C::writeU16(bytes.data() + 8, opcode);
  return bytes;
}

std::array<uint8_t, 8> rowWord() {
  std::array<uint8_t, 8> word{};
  std::memcpy(word.data(), C::familyWord(3), 8);
  return word;
}

TEST(KVR_ZelNetRemoteFrameReaderTest, SkipsStrayBytesOneAtATimeAndSizesByOpcode) {
  std::vector<uint8_t> stream = {0x01, 0x02, 0x03};
  std::vector<uint8_t> zone = rowFrame(C::OpZone, 40);
  C::writeU16(zone.data() + 18, 5);
  stream.insert(stream.end(), zone.begin(), zone.end());
  const std::vector<uint8_t> model = rowFrame(150, 16);
  stream.insert(stream.end(), model.begin(), model.begin() + 10);
  const std::vector<uint8_t> cut = rowFrame(C::OpFileBlockReply, 560);
  stream.insert(stream.end(), cut.begin(), cut.begin() + 100);

  BufferSource source(stream);
  Reader reader(rowWord());
  Reader::Frame frame;
  ASSERT_EQ(reader.next(source, frame), Reader::Result::Frame);
  EXPECT_EQ(reader.skippedBytes(), 3u);
  EXPECT_EQ(frame.opcode, C::OpZone);
  EXPECT_EQ(frame.size, 40u);
  KVR_ZelNetRemoteControl::ZoneRecordFields fields;
  ASSERT_TRUE(KVR_ZelNetRemoteControl::parseZoneRecord(frame.bytes.data(), frame.size, fields));
  EXPECT_EQ(fields.zone, 5);
  EXPECT_EQ(reader.next(source, frame), Reader::Result::ModelFrame);
  EXPECT_EQ(frame.opcode, 150);
  EXPECT_EQ(reader.next(source, frame), Reader::Result::BodyFailed);
  EXPECT_EQ(reader.next(source, frame), Reader::Result::HeaderFailed);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
}

TEST(KVR_ZelNetRemoteFrameReaderTest, FilePartLongerThanItsRoomIsRefused) {
  const struct {
    uint16_t length;
    bool accepted;
  } cases[] = {{0, true}, {512, true}, {513, false}, {0xFFFF, false}};
  for (const auto& each : cases) {
    std::vector<uint8_t> part = rowFrame(C::OpFileBlockReply, 560);
    part[42] = 1;
    C::writeU16(part.data() + 44, each.length);
    KVR_ZelNetRemoteControl::FilePartFields fields;
    EXPECT_EQ(KVR_ZelNetRemoteControl::parseFilePart(part.data(), part.size(), fields), each.accepted) << each.length;
  }
  KVR_ErrorCode status = KVR_Error_NoError;
  std::vector<uint8_t> login = rowFrame(C::OpLogin, 22);
  for (const auto& [raw, code] : std::vector<std::pair<uint32_t, KVR_ErrorCode>>{
           {0, KVR_Error_NoError}, {10, KVR_Error_PermissionDenied}, {154, 154}, {155, KVR_Error_UnknownError}}) {
    C::writeU32(login.data() + 18, raw);
    ASSERT_TRUE(KVR_ZelNetRemoteControl::parseLoginReply(login.data(), login.size(), status));
    EXPECT_EQ(status, code) << raw;
  }
}

class KVR_ZelNetRemoteControlTest : public ZelNetRemoteFixture {};

TEST_F(KVR_ZelNetRemoteControlTest, TcpStartRefusesADeviceWithoutPortAndOtherProtocols) {
  makeDevice(false);
  EXPECT_FALSE(remote().startRemoteControling(RC::RemoteControlProtocol_Tcp));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("Internet usage seem not enabled on remote device"),
            std::string::npos);
  EXPECT_FALSE(remote().startRemoteControling(static_cast<RC::RemoteControlProtocol>(2)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_FALSE(remote().isRemoteControlStarted());
  EXPECT_EQ(simRemote.acceptedConnections(), 0);
  EXPECT_TRUE(listener.closedCodes().empty());
}

TEST_F(KVR_ZelNetRemoteControlTest, TcpStartAnnouncesVersionAsksZoneZeroAndKeepsAlive) {
  // The connections are counted: none may come from a time-out.
  fastClock.keepConnectionWaitsWhole();
  makeDevice();
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Tcp));
  EXPECT_TRUE(remote().isReceiveThreadRunning());
  ASSERT_TRUE(simRemote.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpRemoteAlive), 2));
  const auto version = tcpToDevice(C::OpBackEndVersion);
  ASSERT_EQ(version.size(), 1u);
  EXPECT_EQ(version[0].bytes.size(), 14u);
  EXPECT_EQ(C::readU32(version[0].bytes.data() + 10), 15u);
  const auto zones = tcpToDevice(C::OpZone);
  ASSERT_GE(zones.size(), 1u);
  EXPECT_EQ(zones[0].bytes.size(), 20u);
  EXPECT_EQ(C::readU16(zones[0].bytes.data() + 18), 0);
  EXPECT_EQ(tcpToDevice(C::OpRemoteAlive)[0].bytes.size(), 18u);
  // The alive job comes every 10,000 ms of the library clock.
  EXPECT_FALSE(fastClock.waitsAmong({10000}).empty());
  // The zone-0 record of the start reaches the listener.
  ASSERT_TRUE(listener.waitRecords(1));

  remote().stopRemoteControling(KVR_Error_NoError);
  EXPECT_FALSE(remote().isRemoteControlStarted());
  EXPECT_FALSE(remote().isReceiveThreadRunning());
  EXPECT_EQ(listener.closedCodes(), std::vector<KVR_ErrorCode>{KVR_Error_NoError});
  // A second start opens a new connection on the kept objects.
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Tcp));
  ASSERT_TRUE(simRemote.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpBackEndVersion), 2));
  EXPECT_EQ(simRemote.acceptedConnections(), 2);
}

TEST_F(KVR_ZelNetRemoteControlTest, UdpStartIsSilentAndTriggersGoAsOneDatagram) {
  makeDevice();
  EXPECT_FALSE(remote().trigerScene(RC::SceneHueSet, 3, 1, 2, 3));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Udp));
  EXPECT_TRUE(sim.log().entries().empty());
  EXPECT_EQ(simRemote.acceptedConnections(), 0);

  ASSERT_TRUE(remote().trigerScene(RC::SceneDimmerSet, 0x10007, 0x1122, 0x3344, 0x55667788));
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpSceneTrigger), 1));
  const std::vector<uint8_t> frame = udpToDevice(C::OpSceneTrigger)[0].bytes;
  ASSERT_EQ(frame.size(), 24u);
  EXPECT_EQ(C::familyOfWord(frame.data()), 3);
  EXPECT_EQ(C::readU16(frame.data() + 10), 7);
  EXPECT_EQ(frame[12], 0);
  EXPECT_EQ(frame[13], RC::SceneDimmerSet);
  EXPECT_EQ(C::readU16(frame.data() + 14), 0x1122);
  EXPECT_EQ(C::readU16(frame.data() + 16), 0x3344);
  EXPECT_EQ(C::readU32(frame.data() + 20), 0x55667788u);
  // Over UDP the login needs no traffic.
  EXPECT_TRUE(remote().authenticate("anything"));
  EXPECT_EQ(simRemote.acceptedConnections(), 0);
}

TEST_F(KVR_ZelNetRemoteControlTest, ZoneChainOverTcpRunsUntilTheLastZone) {
  simRemote.zones = 3;
  makeDevice();
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Tcp));
  ASSERT_TRUE(listener.waitRecords(1));
  ASSERT_TRUE(remote().updateAllZone());
  ASSERT_TRUE(listener.waitRecords(5));
  // The start's own zone 0, then the chain 0, 1, 2 and the end.
  EXPECT_EQ(listener.recordZones(), (std::vector<uint16_t>{0, 0, 1, 2, 0xFFFF}));
  std::vector<uint16_t> asked;
  for (const auto& entry : tcpToDevice(C::OpZone)) asked.push_back(C::readU16(entry.bytes.data() + 18));
  EXPECT_EQ(asked, (std::vector<uint16_t>{0, 0, 1, 2, 3}));
  // The record handed on is offsets 18 to 39 of the frame.
  std::vector<uint8_t> second(22, 2);
  C::writeU16(second.data(), 1);
  EXPECT_EQ(listener.records[2], second);

  // A record of another stamp is delivered but does not chain; the single
  // request after it is answered behind it on the same stream.
  ASSERT_TRUE(simRemote.sendUnasked(simRemote.zoneRecord(0x123456, 1)));
  ASSERT_TRUE(remote().updateZone(7));
  ASSERT_TRUE(listener.waitRecords(7));
  EXPECT_EQ(listener.recordZones().back(), 0xFFFF);
  EXPECT_EQ(tcpToDevice(C::OpZone).size(), 6u);
}

TEST_F(KVR_ZelNetRemoteControlTest, ZoneChainOverUdpComesThroughTheModel) {
  simRemote.zones = 3;
  makeDevice();
  EXPECT_FALSE(remote().updateZone(1));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Udp));
  ASSERT_TRUE(remote().updateAllZone());
  ASSERT_TRUE(listener.waitRecords(4));
  EXPECT_EQ(listener.recordZones(), (std::vector<uint16_t>{0, 1, 2, 0xFFFF}));
  EXPECT_EQ(udpToDevice(C::OpZone).size(), 4u);
}

TEST_F(KVR_ZelNetRemoteControlTest, ARecordOfAnotherZoneDoesNotChain) {
  makeDevice();
  simRemote.silence(C::OpZone);
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Udp));
  ASSERT_TRUE(remote().updateAllZone());
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpZone), 1));
  const uint64_t stamp = C::readU64(udpToDevice(C::OpZone)[0].bytes.data() + 10);
  const KVR_HostAddress from(sim.address());
  // A record short of 40 bytes, or from another address, is ignored.
  std::vector<uint8_t> record = simRemote.zoneRecord(stamp, 0);
  remote().onRemoteDatagram(std::vector<unsigned char>(record.begin(), record.begin() + 39), from);
  remote().onRemoteDatagram(record, KVR_HostAddress(127, 0, 0, 1));
  EXPECT_TRUE(listener.recordZones().empty());
  remote().onRemoteDatagram(record, from);
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpZone), 2));
  const uint64_t next = C::readU64(udpToDevice(C::OpZone)[1].bytes.data() + 10);
  EXPECT_EQ(C::readU16(udpToDevice(C::OpZone)[1].bytes.data() + 18), 1);
  // The device repeats zone 0 with the new stamp: delivered, not chained.
  remote().onRemoteDatagram(simRemote.zoneRecord(next, 0), from);
  EXPECT_EQ(listener.recordZones(), (std::vector<uint16_t>{0, 0}));
  ASSERT_TRUE(remote().trigerScene(RC::SceneOn, 1, 0, 0, 0));
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpSceneTrigger), 1));
  EXPECT_EQ(udpToDevice(C::OpZone).size(), 2u);
}

TEST_F(KVR_ZelNetRemoteControlTest, StrayBytesAndModelFramesKeepTheStreamInStep) {
  simRemote.zones = 2;
  makeDevice();
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Tcp));
  ASSERT_TRUE(listener.waitRecords(1));
  remote().emitAllStatusValues();
  std::vector<uint8_t> status = simRemote.frame(TestRemoteControl::StatusOpcode, TestRemoteControl::StatusFrameSize);
  C::writeU16(status.data() + 10, 77);
  ASSERT_TRUE(simRemote.sendUnasked(status));
  simRemote.strayBytes = 3;
  ASSERT_TRUE(remote().updateZone(1));
  ASSERT_TRUE(listener.waitRecords(2));
  EXPECT_EQ(listener.recordZones().back(), 1);
  ASSERT_TRUE(listener.waitUntil([&] { return listener.numbers.size() >= 2; }));
  EXPECT_EQ(listener.numbers, (std::vector<std::string>{"Dimmer=77", "EndStatusMessage=1"}));
  EXPECT_EQ(listener.texts, std::vector<std::string>{"Name"});
  EXPECT_TRUE(remote().isRemoteControlStarted());
}

TEST_F(KVR_ZelNetRemoteControlTest, TimeOutsReconnectSixTimesInARowAtMost) {
  makeDevice();
  simRemote.silence(C::OpZone);
  simRemote.silence(C::OpRemoteAlive);
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Tcp));
  ASSERT_TRUE(listener.waitClosed());
  EXPECT_EQ(listener.closedCodes(), std::vector<KVR_ErrorCode>{KVR_Error_Timeout});
  EXPECT_EQ(simRemote.acceptedConnections(), 1 + KVR_ZelNetRemoteControl::MaxReconnections);
  EXPECT_EQ(device->pings.load(), KVR_ZelNetRemoteControl::MaxReconnections);
  EXPECT_FALSE(remote().isRemoteControlStarted());
}

TEST_F(KVR_ZelNetRemoteControlTest, ASilentDeviceEndsTheThreadWithDisconnected) {
  makeDevice();
  device->alive = false;
  simRemote.silence(C::OpZone);
  simRemote.silence(C::OpRemoteAlive);
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Tcp));
  ASSERT_TRUE(listener.waitClosed());
  EXPECT_EQ(listener.closedCodes(), std::vector<KVR_ErrorCode>{KVR_Error_DeviceDisconnected});
  EXPECT_EQ(simRemote.acceptedConnections(), 1);
  EXPECT_FALSE(remote().isRemoteControlStarted());
  ASSERT_TRUE(listener.waitUntil([&] { return !remote().isReceiveThreadRunning(); }));
}

// Stops from inside its own onConnexionClosed.
class StoppingListener : public RC::StateListener {
 public:
  explicit StoppingListener(RC& facet) : m_facet(facet) {}
  void onConnexionClosed(KVR_ErrorCode code) override {
    codes.push_back(code);
    m_facet.stopRemoteControling(KVR_Error_KvrTimeout);
  }
  std::vector<KVR_ErrorCode> codes;

 private:
  RC& m_facet;
};

TEST_F(KVR_ZelNetRemoteControlTest, AStopInsideTheCloseCallbackReturnsAtOnce) {
  makeDevice();
  StoppingListener stopping(remote());
  remote().addListener(&stopping);
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Tcp));
  remote().stopRemoteControling(KVR_Error_NoError);
  remote().removeListener(&stopping);
  EXPECT_EQ(stopping.codes, std::vector<KVR_ErrorCode>{KVR_Error_NoError});
  EXPECT_EQ(listener.closedCodes(), std::vector<KVR_ErrorCode>{KVR_Error_NoError});
}

TEST_F(KVR_ZelNetRemoteControlTest, EventsGoByTheCurrentProtocol) {
  makeDevice();
  EXPECT_FALSE(remote().sendEvent("Button", RC::EventType2, true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidSocket);
  ASSERT_TRUE(remote().startRemoteControling(RC::RemoteControlProtocol_Udp));
  ASSERT_TRUE(remote().sendEvent("Button", RC::EventType2, true));
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpEvent), 1));
  EXPECT_EQ(udpToDevice(C::OpEvent)[0].bytes[10], 2);
  EXPECT_EQ(remote().getSupportedEventType("Button"), RC::getDefaultSupportedEventTypes());
}

}  // namespace
