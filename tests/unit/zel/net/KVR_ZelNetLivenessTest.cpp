#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include "unit/zel/net/ZelNetDeviceFixture.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using Dir = SimZelNetLog::Direction;
using Fault = SimZelNetDevice::Fault;
using FaultKind = SimZelNetDevice::FaultKind;

// Holds a device's lock on a thread of its own from its making until
// release.
class LockHolder {
 public:
  explicit LockHolder(KVR_Device& device)
      : m_thread([this, &device] {
          device.lock();
          m_held.set_value();
          m_release.get_future().wait();
          device.unlock();
        }) {
    m_held.get_future().wait();
  }
  ~LockHolder() { release(); }
  void release() {
    if (!m_thread.joinable()) return;
    m_release.set_value();
    m_thread.join();
  }

 private:
  std::promise<void> m_held;
  std::promise<void> m_release;
  std::thread m_thread;
};

class ZelNetLivenessTest : public ZelNetDeviceFixture {
 protected:
  std::vector<std::vector<uint8_t>> toDevice(SimZelNetDevice& sim) {
    std::vector<std::vector<uint8_t>> found;
    for (const SimZelNetLog::Entry& entry : sim.log().entries()) {
      if (entry.direction == Dir::ToDevice && entry.tcp()) found.push_back(entry.bytes);
    }
    return found;
  }
  static size_t probesTo(SimZelNetDevice& sim) {
    size_t count = 0;
    const auto isProbe = SimZelNetLog::udpOpcodeIs(Dir::ToDevice, C::OpProbe);
    for (const SimZelNetLog::Entry& entry : sim.log().entries()) count += isProbe(entry) ? 1 : 0;
    return count;
  }
  // Real-time bounded wait for a condition the device's threads bring about.
  template <typename Predicate>
  static bool eventually(Predicate predicate) {
    for (int i = 0; i < 500 && !predicate(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return predicate();
  }
};

TEST_F(ZelNetLivenessTest, AFullOpenStartsTheDmxSessionThenSendsAnAliveEveryPeriod) {
  SimZelNetDevice sim(40, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(device->isSendAliveEnabled());
  EXPECT_TRUE(device->isPollThreadRunning());
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::FromDevice, C::OpDiscoveryReply), 2));

  std::vector<std::vector<uint8_t>> frames = toDevice(sim);
  // After the login: the session start, then alive requests only.
  auto start = std::find_if(frames.begin(), frames.end(), [](const std::vector<uint8_t>& f) {
    return C::readU16(f.data() + 8) == C::OpStartDmxSession;
  });
  ASSERT_NE(start, frames.end());
  EXPECT_EQ(start->size(), 14u);
  for (auto alive = start + 1; alive != frames.end(); ++alive) {
    EXPECT_EQ(C::readU16(alive->data() + 8), C::OpProbe);
    EXPECT_EQ(alive->size(), 42u);
  }
  const std::vector<uint64_t> periods = clock.waitsAmong({10000, 1000});
  ASSERT_GE(periods.size(), 2u);
  EXPECT_EQ(periods[0], 10000u);
  EXPECT_EQ(periods[1], 10000u);
  EXPECT_TRUE(device->isOpen());

  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(device->isSendAliveEnabled());
  EXPECT_FALSE(device->isPollThreadRunning());
}

TEST_F(ZelNetLivenessTest, ABusyDeviceIsAskedAgainAfterOneSecond) {
  SimZelNetDevice sim(41, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  device->lock();
  // The alive job meets the held lock (29) and comes again in 1,000 ms.
  ASSERT_TRUE(eventually([&] { return clock.waitsAmong({1000}).size() >= 2; }));
  device->unlock();
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::FromDevice, C::OpDiscoveryReply), 1));
  EXPECT_TRUE(device->isOpen());
  EXPECT_EQ(clock.waitsAmong({10000, 1000})[0], 10000u);
}

TEST_F(ZelNetLivenessTest, ADeviceThatStopsAnsweringIsDisconnectedAndLeavesWhenAListenerAccepts) {
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "refused");
    SimZelNetDevice sim(accept ? 44 : 42, 0, identity("pw"));
    SimUsbBusReports reports;
    reports.accept = accept;
    bus->addCallBackHotPlug(&reports);
    TestNetDevice* device = manualDevice(sim, "pw");
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    Fault silence;
    silence.kind = FaultKind::Silence;
    sim.setFault(C::OpProbe, silence);
    ASSERT_TRUE(reports.waitForDepartures(1));
    EXPECT_EQ(device->lastCloseError.load(), KVR_Error_DeviceDisconnected);
    EXPECT_FALSE(device->isSendAliveEnabled());
    // Unlisted (and destroyed) only when the listener accepted.
    const KVR_DeviceState last = accept ? KVR_DeviceState_Destroyed : KVR_DeviceState_ErrorDisconnected;
    ASSERT_TRUE(eventually([&] { return device->getDeviceState() == last; }));
    EXPECT_EQ(bus->getDeviceCount(), accept ? 0u : 1u);
    EXPECT_TRUE(eventually([&] { return reports.listChangeCount() == (accept ? 1 : 0); }));
    bus->removeCallBackHotPlug(&reports);
    bus->clearDevices();
  }
}

TEST_F(ZelNetLivenessTest, AModeEchoOfAnotherModeFailsAndKeepsTheStoredMode) {
  SimZelNetDevice sim(43, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(device->setDmxIoMode(2)) << KVR_Object::getLastError();
  EXPECT_EQ(device->getDmxIoMode(), 2);
  sim.echoMode = 4;
  EXPECT_FALSE(device->setDmxIoMode(3));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_CommunicationError);
  EXPECT_EQ(device->getDmxIoMode(), 2);
  EXPECT_TRUE(device->isOpen());
}

TEST_F(ZelNetLivenessTest, RecordsSetTheFirmwareAsDigitsAndFollowTheInUseByte) {
  SimZelNetDevice sim(44, 0, identity("pw"));
  TestNetDevice* device = discoveredDevice(sim);
  C::Record record = sim.record();
  C::writeU16(record.data() + C::RecordField::Firmware, 544);
  record[C::RecordField::Busy] = 1;
  ASSERT_TRUE(device->updateFromDeviceRecord(record));
  EXPECT_EQ(device->getDeviceFirmwareVersion(), 0x544u);
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_BusyByAnotherApp);
  record[C::RecordField::Busy] = 0;
  ASSERT_TRUE(device->updateFromDeviceRecord(record));
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
  // Another holder of the device lock: the record waits for the next answer.
  LockHolder holder(*device);
  record[C::RecordField::Busy] = 1;
  EXPECT_FALSE(device->updateFromDeviceRecord(record));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  holder.release();
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
}

TEST_F(ZelNetLivenessTest, UnaskedFramesAreTakenApartByOpcode) {
  SimZelNetDevice sim(45, 0, identity("pw"));
  TestNetDevice* device = discoveredDevice(sim);
  struct Case {
    const char* name;
    uint16_t opcode;
    size_t size;
    uint16_t rdmLength;
    bool accepted;
    KVR_ErrorCode error;
  };
  const Case cases[] = {
      {"rdm of a universe the device lacks", C::OpDataChunk, 280, 256, false, KVR_Error_OutOfBounds},
      {"rdm longer than its field", C::OpDataChunk, 280, 257, false, KVR_Error_CommunicationError},
      {"rdm cut short", C::OpDataChunk, 279, 0, false, KVR_Error_CommunicationError},
      {"at line without an AT facet", C::OpAtLine, 274, 0, true, KVR_Error_NoError},
      {"alive reply", C::OpDiscoveryReply, 42, 0, true, KVR_Error_NoError},
      {"another opcode", C::OpSettingsRead, 42, 0, false, KVR_Error_CommunicationError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame = sim.unaskedFrame(c.opcode, c.size);
    if (c.size >= 280) C::writeU16(frame.data() + 278, c.rdmLength);
    KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
    EXPECT_EQ(device->pDispatchUnaskedFrame(frame.data(), frame.size()), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(KVR_Object::getLastError(), c.error);
    }
  }
  KVR_ZelNetDevice::UnaskedFrame parsed;
  std::vector<uint8_t> line = sim.unaskedFrame(C::OpAtLine, 274);
  line[18] = 'O';
  line[19] = 'K';
  ASSERT_TRUE(KVR_ZelNetDevice::parseUnaskedFrame(line.data(), line.size(), parsed));
  EXPECT_EQ(parsed.data, (std::vector<uint8_t>{'O', 'K'}));
  line[0] ^= 0xFF;
  EXPECT_FALSE(KVR_ZelNetDevice::parseUnaskedFrame(line.data(), line.size(), parsed));
}

TEST_F(ZelNetLivenessTest, ThePollThreadConsumesAnUnaskedAliveReply) {
  SimZelNetDevice sim(46, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(sim.sendOnSession(sim.unaskedFrame(C::OpDiscoveryReply, 42)));
  // Once the stray reply is read, the next exchange is in step.
  ASSERT_TRUE(eventually([&] {
    std::array<uint8_t, 16> info{};
    return device->getDmxInfo(info);
  }));
  EXPECT_TRUE(device->isOpen());
}

TEST_F(ZelNetLivenessTest, ASessionTheDeviceClosesIsReopenedOnceInPlace) {
  SimZelNetDevice sim(47, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  // Only the exchange meets the closed session: an alive request that met
  // it would close the device by the alive rule (13 is final there).
  device->enabledSendAlive(false);
  Fault closed;
  closed.kind = FaultKind::ClosedConnection;
  closed.times = 1;
  sim.setFault(C::OpDmxInfoTcp, closed);
  std::array<uint8_t, 16> info{};
  EXPECT_FALSE(device->getDmxInfo(info));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  // The exchange or the poll thread, whichever meets the close first,
  // reopens the session; the device is open again without a new open.
  EXPECT_TRUE(eventually([&] { return device->isOpen() && sim.acceptedSessions() == 2; }))
      << "state " << device->getDeviceState() << ", sessions " << sim.acceptedSessions();
  EXPECT_EQ(sim.acceptedSessions(), 2);
  EXPECT_TRUE(device->getDmxInfo(info)) << KVR_Object::getLastError();
}

TEST_F(ZelNetLivenessTest, ARestartClosesWithStateElevenAndAManualDeviceIsReconnected) {
  SimZelNetDevice sim(48, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(device->restart(false, false));
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Restarting);
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpRestart), 1));

  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  // Away for the first two attempts.
  Fault refused;
  refused.kind = FaultKind::ClosedConnection;
  refused.times = 2;
  sim.setFault(SimZelNetDevice::AcceptKey, refused);
  const size_t sleepsBefore = clock.sleeps().size();
  EXPECT_TRUE(device->restart(false, true)) << KVR_Object::getLastError();
  EXPECT_TRUE(device->isOpen());
  std::vector<uint64_t> sleeps = clock.sleeps();
  sleeps.erase(sleeps.begin(), sleeps.begin() + static_cast<long>(sleepsBefore));
  sleeps.erase(std::remove(sleeps.begin(), sleeps.end(), 1u), sleeps.end());  // poll-thread pauses
  EXPECT_EQ(sleeps, (std::vector<uint64_t>{12000, 6000, 6000}));
  EXPECT_EQ(sim.restarts.load(), 2);
}

TEST_F(ZelNetLivenessTest, ASilentDeviceDoesNotComeBackFromARestartByDiscovery) {
  SimZelNetDevice sim(49, 0, identity("pw"));
  TestNetDevice* device = discoveredDevice(sim);
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  EXPECT_FALSE(device->restart(false, true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
}

TEST_F(ZelNetLivenessTest, ARestartForAFirmwareUpdateClosesWithStateEleven) {
  SimZelNetDevice sim(50, 0, identity("pw"));
  TestNetDevice* device = manualDevice(sim, "pw");
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(device->restartForFirmwareUpdate(0));
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Restarting);
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpRestartForUpdate), 1));
  EXPECT_EQ(toDevice(sim).back().size(), 42u);

  // The firmware facet's bootloader entry is the same restart.
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(device->KVR_ZelNetDevice::enterBootloaderMode(true));
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Restarting);
  ASSERT_TRUE(sim.log().waitFor(SimZelNetLog::tcpOpcodeIs(Dir::ToDevice, C::OpRestartForUpdate), 2));
  EXPECT_EQ(sim.restarts.load(), 2);
}

TEST_F(ZelNetLivenessTest, DiscoveryAnswersReachTheDeviceAgainOnceItsLockIsFree) {
  SimZelNetDevice sim(51, 0, identity("pw"));
  bus->forwardReplies = true;
  TestNetDevice* device = discoveredDevice(sim);
  device->pTakeRecord(sim.record());  // as the factory gives it
  sim.busyFlag = 1;
  // The device is held elsewhere while its answer arrives: the record is
  // offered again until the lock is free.
  LockHolder holder(*device);
  ASSERT_TRUE(device->sendPool());
  ASSERT_TRUE(bus->waitForEntries(1));
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
  holder.release();
  EXPECT_TRUE(eventually([&] { return device->getDeviceState() == KVR_DeviceState_BusyByAnotherApp; }));

  sim.busyFlag = 0;
  ASSERT_TRUE(device->sendPool());
  EXPECT_TRUE(eventually([&] { return device->getDeviceState() == KVR_DeviceState_Closed; }));
}

TEST_F(ZelNetLivenessTest, ARecordOfAListedDeviceCountsOnlyFromTheDevicesOwnAddress) {
  SimZelNetDevice sim(53, 0, identity("pw"));
  bus->forwardReplies = true;
  TestNetDevice* device = discoveredDevice(sim);
  device->pTakeRecord(sim.record());  // as the factory gives it
  const KVR_WString name = device->getDeviceName();
  // The device's own record naming its own address, but another name and in
  // use elsewhere: a discovery reply of 58 bytes (word, opcode 201, record).
  C::Record record = sim.record();
  std::fill_n(record.begin() + C::RecordField::Name, C::RecordField::NameSize, 0);
  std::copy_n("FORGED", 6, record.begin() + C::RecordField::Name);
  record[C::RecordField::Busy] = 1;
  C::writeU16(record.data() + C::RecordField::AddressHigh, static_cast<uint16_t>(sim.address() >> 16));
  C::writeU16(record.data() + C::RecordField::AddressLow, static_cast<uint16_t>(sim.address() & 0xFFFF));
  std::vector<uint8_t> reply(simFamilyWord(3), simFamilyWord(3) + 8);
  reply.push_back(201);
  reply.push_back(0);
  reply.insert(reply.end(), record.begin(), record.end());

  // From a stranger: ignored, with the claim counted.
  const uint64_t ignored = bus->getIgnoredAddressClaims();
  ASSERT_TRUE(bus->queue(reply, KVR_HostAddress(127, 0, 0, 7)));
  ASSERT_TRUE(eventually([&] { return bus->getIgnoredAddressClaims() > ignored; }));
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
  EXPECT_EQ(device->getDeviceName().toString(), name.toString());
  EXPECT_EQ(device->getCurrentAddress(), KVR_HostAddress(sim.address()));

  // The same bytes from the device's address are taken.
  ASSERT_TRUE(bus->queue(reply, KVR_HostAddress(sim.address())));
  EXPECT_TRUE(eventually([&] { return device->getDeviceState() == KVR_DeviceState_BusyByAnotherApp; }));
  EXPECT_EQ(device->getDeviceName().toString(), "FORGED");
  EXPECT_EQ(bus->getIgnoredAddressClaims(), ignored + 1);
}

TEST_F(ZelNetLivenessTest, ANetworkDeviceChecksItsConnectionByItsOwnProbes) {
  SimZelNetDevice sim(52, 0, identity("pw"));
  bus->forwardReplies = true;
  TestNetDevice* device = discoveredDevice(sim);
  device->pTakeRecord(sim.record());  // as the factory gives it
  uint64_t roundTripUs = 0;
  EXPECT_TRUE(device->checkNetworkConnection(0, &roundTripUs)) << KVR_Object::getLastError();
  EXPECT_GT(roundTripUs, 0u);
  EXPECT_TRUE(device->checkNetworkConnection(0, nullptr));

  // A device that never answers, on a simulator and with a serial number of
  // its own: a late answer to a probe the checks above repeated belongs to
  // the first device and cannot count for this one.
  SimZelNetDevice::Identity quietIdentity = identity("pw");
  quietIdentity.model.serial += 1;
  SimZelNetDevice quiet(54, sim.port(), quietIdentity);
  ASSERT_TRUE(quiet.isUp());
  TestNetDevice* silentDevice = discoveredDevice(quiet);
  silentDevice->pTakeRecord(quiet.record());
  Fault silence;
  silence.kind = FaultKind::Silence;
  quiet.setFault(C::OpProbe, silence);
  EXPECT_FALSE(silentDevice->checkNetworkConnection(0, &roundTripUs));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  // A probe every 100 ms for 1,000 ms of the library clock.
  const size_t probes = probesTo(quiet);
  EXPECT_GE(probes, 10u);
  EXPECT_LE(probes, 11u);
}

TEST_F(ZelNetLivenessTest, ADiscoveredDeviceComesBackFromARestartWithItsNewRecord) {
  SimZelNetDevice sim(53, 0, identity("pw"));
  bus->forwardReplies = true;
  TestNetDevice* device = discoveredDevice(sim);
  device->pTakeRecord(sim.record());  // as the factory gives it
  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  sim.firmwareAfterRestart = 544;
  EXPECT_TRUE(device->restart(false, true)) << KVR_Object::getLastError();
  EXPECT_EQ(sim.restarts.load(), 1);
  EXPECT_TRUE(device->isOpen());
  EXPECT_EQ(device->getDeviceFirmwareVersion(), 0x544u);
}

}  // namespace
