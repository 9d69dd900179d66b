#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/zelnet/SimZelNetLog.h"
#include "unit/zel/net/ZelNetDiscoveryFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using B = KVR_ZelNetBus;

class ZelNetDiscoveryTest : public ZelNetDiscoveryFixture {};

size_t probesSentTo(SimZelNetDevice& sim) {
  size_t count = 0;
  const auto isProbe = SimZelNetLog::udpOpcodeIs(SimZelNetLog::Direction::ToDevice, C::OpProbe);
  for (const SimZelNetLog::Entry& entry : sim.log().entries()) count += isProbe(entry) ? 1 : 0;
  return count;
}

TEST_F(ZelNetDiscoveryTest, AnEnumerationListsEachAnsweringDeviceOnceInAddressOrder) {
  SimZelNetDevice& high = addSim(42, 3, 5001);
  SimZelNetDevice& low = addSim(41, 7, 5002);
  // A found callback that asks for the devices while the enumeration runs.
  std::atomic<int> asked{0};
  reports.probe = [&] {
    bus->getDevice(0u);
    bus->getDeviceCount();
    ++asked;
  };
  ASSERT_TRUE(enumerateUntil(repliesOf(SimZelNetModel::ofRow(3)) + repliesOf(SimZelNetModel::ofRow(7))));

  // Three passes of the five probes to each target; both probe words of a
  // device answered, one device each.
  EXPECT_EQ(probesSentTo(high), 15u);
  EXPECT_EQ(probesSentTo(low), 15u);
  ASSERT_EQ(bus->getDeviceCount(), 2u);
  EXPECT_EQ(dynamic_cast<KVR_ZelNetDevice*>(bus->getDevice(0u))->getDeviceAddress().toIPv4Address(), low.address());
  EXPECT_EQ(dynamic_cast<KVR_ZelNetDevice*>(bus->getDevice(1u))->getDeviceAddress().toIPv4Address(), high.address());
  const auto found = reports.foundReports();
  ASSERT_EQ(found.size(), 2u);
  std::vector<std::string> names;
  for (const auto& report : found) {
    EXPECT_EQ(report.status, B::FoundUsable);
    names.push_back(report.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"IP: 127.0.0.41", "IP: 127.0.0.42"}));
  EXPECT_EQ(found[0].description, bus->getDevice(found[0].name == "IP: 127.0.0.41" ? 0u : 1u)->getDeviceTypeName());
  EXPECT_EQ(asked.load(), 2);

  // The next enumeration purges the closed device and finds it again; the
  // open one stays as it is.
  KVR_Device* open = bus->getDevice(1u);
  ASSERT_TRUE(open->open(true)) << KVR_Object::getLastError();
  reports.clear();
  ASSERT_TRUE(enumerateUntil(repliesOf(SimZelNetModel::ofRow(3)) + repliesOf(SimZelNetModel::ofRow(7))));
  ASSERT_EQ(bus->getDeviceCount(), 2u);
  EXPECT_EQ(bus->getDevice(1u), open);
  ASSERT_EQ(reports.foundReports().size(), 1u);
  EXPECT_EQ(reports.foundReports()[0].name, "IP: 127.0.0.41");
}

TEST_F(ZelNetDiscoveryTest, AFoundCallbackAskingForASearchIsRefusedInsteadOfWaitingForItself) {
  addSim(43, 3, 5003);
  // The found callback runs on the enumeration's collecting thread; a
  // nested enumeration or search would wait for the running one to end.
  std::vector<std::pair<bool, KVR_ErrorCode>> nested;
  reports.probe = [&] {
    const bool enumerated = bus->enumerate(true, true, false);
    nested.emplace_back(enumerated, KVR_Object::getLastError());
    const bool found = bus->findDevice(5003, nullptr);
    nested.emplace_back(found, KVR_Object::getLastError());
  };
  ASSERT_TRUE(enumerateUntil(repliesOf(SimZelNetModel::ofRow(3))));
  reports.probe = nullptr;
  ASSERT_EQ(nested.size(), 2u);
  for (const auto& [result, error] : nested) {
    EXPECT_FALSE(result);
    EXPECT_EQ(error, KVR_Error_OperationInProgress);
  }
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  // Outside the enumeration a search runs as usual.
  const uint32_t before = bus->replies();
  clock.holdUntil([&] { return bus->replies() >= before + repliesOf(SimZelNetModel::ofRow(3)); });
  EXPECT_TRUE(bus->findDevice(5003, nullptr)) << KVR_Object::getLastError();
  clock.release();
}

TEST_F(ZelNetDiscoveryTest, TheFactoryBuildsTheModelOfTheRowAndSerial) {
  struct Case {
    int row;
    uint32_t serial;
    int model;  // -1: nothing built
    KVR_ErrorCode error;
  };
  const Case cases[] = {
      {2, 1000, -1, KVR_Error_NoError},          {2, 1001, B::Brane1A, KVR_Error_NoError},
      {2, 20000, B::Brane1A, KVR_Error_NoError}, {2, 20001, B::Brane1B, KVR_Error_NoError},
      {1, 7, B::Tov1, KVR_Error_NoError},        {4, 7, B::Kelto7B, KVR_Error_NoError},
      {7, 7, B::Kelto10A, KVR_Error_NoError},    {5, 7, -1, KVR_Error_NotSupported},
      {0, 7, -1, KVR_Error_NotSupported},        {6, 7, -1, KVR_Error_NotSupported},  // no Brane5A during the test
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.row) + "/" + std::to_string(test.serial));
    B::DiscoveryEntry entry;
    entry.row = test.row;
    C::writeU32(entry.record.data() + C::RecordField::Serial, test.serial);
    entry.address = KVR_HostAddress(127, 0, 0, 60);
    lastBuiltModel() = -1;
    KVR_Object::setErrorD(KVR_Error_NoError, "", true, __FILE__, __LINE__);
    KVR_ZelNetDevice* device = bus->factoryNetDevice(entry);
    EXPECT_EQ(device != nullptr, test.model != -1);
    EXPECT_EQ(lastBuiltModel().load(), test.model);
    if (!device) {
      EXPECT_EQ(KVR_Object::getLastError(), test.error);
    }
    delete device;
  }
}

TEST_F(ZelNetDiscoveryTest, AnUnreachableDeviceIsReportedDuringAnEnumerationButNotFromItsAccessPoint) {
  SimZelNetModel desk = SimZelNetModel::ofRow(2);
  desk.serial = 5000;
  desk.name = "DESK";
  // One answers for 172.16.0.5, which no adapter reaches, the other from
  // its own access point.
  SimZelNetDevice::Identity who = identityOf(desk);
  who.ownAddressWords = false;
  who.addressHigh = 172 * 256 + 16;
  who.addressLow = 0 * 256 + 5;
  addSim(51, who);
  who.addressHigh = 192 * 256 + 168;
  who.addressLow = 4 * 256 + 1;
  addSim(52, who);

  ASSERT_TRUE(enumerateUntil(2 * repliesOf(desk)));
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  const auto found = reports.foundReports();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].status, KVR_DeviceState_ErrorDisconnected);
  EXPECT_EQ(found[0].description, std::string(C::modelWordOfFamily(2)) + " (DESK)");
  EXPECT_EQ(found[0].name, "a " + found[0].description +
                               " with IP:172.16.0.5\nis not reacheable, because this device is not properly "
                               "configured to be reached by one of the following network adapter(s):\n"
                               "lo-test 127.0.0.1/255.0.0.0\n");
}

TEST_F(ZelNetDiscoveryTest, WithoutADelayRepliesGoTheHotPlugWayAndARefusedDeviceIsNotOfferedAgain) {
  addSim(61, 3, 6001);
  bus->setEnumerationDelayTime(0);
  reports.accept = false;
  ASSERT_TRUE(bus->enumerate(true, true, false));
  ASSERT_TRUE(reports.waitForArrivals(1));
  // Every reply handled before the next broadcast, its probe included.
  ASSERT_TRUE(pollUntil([&] { return bus->replies() >= 6; }));
  ASSERT_TRUE(pollUntil([&] { return bus->getProbesInProgress() == 0; }));
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  EXPECT_TRUE(reports.foundReports().empty());
  const auto arrivals = reports.arrivalReports();
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].description, "Name: SIMDEV\nIP: 127.0.0.61");

  // Refused: the next enumeration's replies offer nothing.
  reports.accept = true;
  ASSERT_TRUE(bus->enumerate(true, true, false));
  ASSERT_TRUE(pollUntil([&] { return bus->replies() >= 12; }));
  ASSERT_TRUE(pollUntil([&] { return bus->getProbesInProgress() == 0; }));
  EXPECT_EQ(reports.arrivalReports().size(), 1u);
  EXPECT_EQ(bus->getDeviceCount(), 0u);
}

TEST_F(ZelNetDiscoveryTest, AHotPlugDeviceAListenerAcceptsIsListedOnce) {
  addSim(62, 7, 6002);
  bus->setEnumerationDelayTime(0);
  ASSERT_TRUE(bus->enumerate(true, true, false));
  ASSERT_TRUE(reports.waitForArrivals(1));
  ASSERT_TRUE(pollUntil([&] { return bus->replies() >= repliesOf(SimZelNetModel::ofRow(7)); }));
  // Probed on a probe thread, which lists the device right after the
  // arrival callback accepted it.
  ASSERT_TRUE(pollUntil([&] { return reports.listChangeCount() >= 1; }));
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  EXPECT_EQ(reports.arrivalReports().size(), 1u);
  EXPECT_EQ(reports.listChangeCount(), 1);
}

TEST_F(ZelNetDiscoveryTest, FindDeviceAnswersOnlyForASerialThatRepliesInTime) {
  SimZelNetDevice& sim = addSim(71, 3, 7001);
  const uint32_t perSearch = repliesOf(SimZelNetModel::ofRow(3));
  // Each search: time stands until every reply has arrived.
  auto find = [&](uint32_t serial, uint64_t* responseUs) {
    const uint32_t before = bus->replies();
    clock.holdUntil([&] { return bus->replies() >= before + perSearch; });
    const bool found = bus->findDevice(serial, responseUs);
    clock.release();
    return found;
  };
  uint64_t responseUs = B::FindDeviceLimitMs * 1000;
  EXPECT_TRUE(find(7001, &responseUs)) << KVR_Object::getLastError();
  EXPECT_LT(responseUs, B::FindDeviceLimitMs * 1000);
  EXPECT_EQ(bus->getDeviceCount(), 0u);  // a search builds nothing

  EXPECT_FALSE(find(7002, &responseUs));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);

  SimZelNetDevice::Fault late;
  late.kind = SimZelNetDevice::FaultKind::Delay;
  late.delayMs = 4500;
  sim.setFault(C::OpProbe, late);
  EXPECT_FALSE(find(7001, &responseUs));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
}

TEST_F(ZelNetDiscoveryTest, PurgeDropsClosedDevicesAndALeftDeviceGoesOnlyWhenAListenerAccepts) {
  addSim(81, 3, 8001);
  ASSERT_TRUE(enumerateUntil(repliesOf(SimZelNetModel::ofRow(3))));
  ASSERT_EQ(bus->getDeviceCount(), 1u);
  KVR_Device* device = bus->getDevice(0u);

  ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
  reports.accept = false;
  bool left = false;
  bus->deviceLeft(device, true, &left);
  EXPECT_FALSE(left);
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
  EXPECT_EQ(bus->getDeviceCount(), 1u);

  // The next enumeration purges it (state 10) and finds it again.
  ASSERT_TRUE(enumerateUntil(repliesOf(SimZelNetModel::ofRow(3))));
  ASSERT_EQ(bus->getDeviceCount(), 1u);
  EXPECT_EQ(reports.foundReports().size(), 2u);

  reports.accept = true;
  const int changes = reports.listChangeCount();
  ASSERT_TRUE(bus->getDevice(0u)->open(true));
  bus->deviceLeft(bus->getDevice(0u), true, &left);
  EXPECT_TRUE(left);
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  EXPECT_EQ(reports.listChangeCount(), changes + 1);
}

TEST_F(ZelNetDiscoveryTest, ManualReferencesMakeDevicesOfTheSessionFamiliesOnly) {
  EXPECT_EQ(bus->getEnumerationDelayTime(), B::DefaultEnumerationDelayMs);
  SimZelNetDevice& tov = addSim(91, SimZelNetModel::ofRow(1), "pw");
  SimZelNetDevice& kelto = addSim(92, SimZelNetModel::ofRow(4), "pw");
  SimZelNetDevice& brane = addSim(93, SimZelNetModel::ofRow(3), "pw");
  auto reference = [](SimZelNetDevice& sim, const std::string& password) {
    return B::ManualDeviceReference{KVR_HostAddress(sim.address()), sim.sessionPort(), "admin", KVR_WString(password)};
  };
  for (auto* sim : {&tov, &kelto}) {
    KVR_DeviceTypeId type = -1;
    float ms = -1;
    EXPECT_TRUE(bus->checkManualDeviceReference(reference(*sim, "pw"), &type, &ms)) << KVR_Object::getLastError();
    EXPECT_EQ(type, C::typeIdOfFamily(sim == &tov ? 1 : 4));
    EXPECT_EQ(bus->addManualDevice(reference(*sim, "pw")), nullptr);
  }
  EXPECT_EQ(bus->addManualDevice(reference(brane, "wrong")), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidLogin);
  EXPECT_EQ(bus->addManualDevice(B::ManualDeviceReference{}), nullptr);
  EXPECT_EQ(bus->getManualDeviceCount(), 0u);

  KVR_Device* device = bus->addManualDevice(reference(brane, "pw"));
  ASSERT_NE(device, nullptr) << KVR_Object::getLastError();
  EXPECT_EQ(bus->getManualDeviceCount(), 1u);
  EXPECT_EQ(bus->getManualDevice(0), device);
  EXPECT_EQ(bus->getManualDevice(1), nullptr);
  // The profile lists it at the next enumeration only.
  EXPECT_EQ(bus->getDeviceCount(), 0u);

  bus->removeManualDevice(device);
  EXPECT_EQ(bus->getManualDeviceCount(), 0u);
  bus->listsManualAtOnce = true;
  device = bus->addManualDevice(reference(brane, "pw"));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  bus->removeManualDevice(0u);
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  EXPECT_EQ(bus->getManualDeviceCount(), 0u);
}

TEST_F(ZelNetDiscoveryTest, TheAliveThreadRebroadcastsForHotPlugListeners) {
  m_settings.aliveRebroadcast = true;
  SimZelNetDevice& sim = addSim(95, 7, 9501);
  ASSERT_NE(bus->getSocket(), nullptr);
  // More than 30 s of the library clock later: one broadcast, and the
  // device arrives the hot-plug way.
  ASSERT_TRUE(pollUntil([&] { return probesSentTo(sim) >= 15; }));
  ASSERT_TRUE(reports.waitForArrivals(1));
  EXPECT_GT(clock.getElapsedMicroSeconds(), B::RebroadcastAfterMs * 1000);

  // Without hot-plug listeners it stays silent (after the broadcast that
  // may be under way).
  bus->removeCallBackHotPlug(&reports);
  const uint64_t span = (B::RebroadcastAfterMs + 2 * B::AliveTickMs) * 1000;
  const uint64_t from = clock.getElapsedMicroSeconds();
  ASSERT_TRUE(pollUntil([&] { return clock.getElapsedMicroSeconds() - from > span; }));
  const size_t settled = probesSentTo(sim);
  const uint64_t later = clock.getElapsedMicroSeconds();
  ASSERT_TRUE(pollUntil([&] { return clock.getElapsedMicroSeconds() - later > span; }));
  EXPECT_EQ(probesSentTo(sim), settled);
}

// The rebroadcast waits for more than 30 whole seconds: the look at 30 s
// and a few milliseconds is not yet one. A bus whose host asked for no
// hot-plug callbacks (the library's own listener is there) sends none.
TEST_F(ZelNetDiscoveryTest, TheRebroadcastComesAfter35SecondsAndOnlyForAListeningHost) {
  m_settings.aliveRebroadcast = true;
  SimZelNetDevice& sim = addSim(96, 7, 9601);
  m_context.hostHotPlug = false;
  ASSERT_NE(bus->getSocket(), nullptr);
  // A millisecond past the start of the period.
  clock.sleepMilliSeconds(1);
  const uint64_t span = (3 * B::RebroadcastAfterMs) * 1000;
  ASSERT_TRUE(pollUntil([&] { return clock.getElapsedMicroSeconds() > span; }));
  EXPECT_EQ(probesSentTo(sim), 0u);
  EXPECT_EQ(bus->getDeviceCount(), 0u);

  m_context.hostHotPlug = true;
  const uint64_t from = clock.getElapsedMicroSeconds();
  ASSERT_TRUE(pollUntil([&] { return probesSentTo(sim) >= 1; }));
  // The timer went on meanwhile: the first broadcast comes within one
  // period, never at 30 s and a little.
  const uint64_t at = clock.getElapsedMicroSeconds();
  EXPECT_LE(at - from, (B::RebroadcastAfterMs + 2 * B::AliveTickMs) * 1000);
  EXPECT_EQ((at / 1000) % (7 * B::AliveTickMs) < B::AliveTickMs, true) << at;
}

}  // namespace
