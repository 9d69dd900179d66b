#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/net/KVR_HttpConnectionManger.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "kavrone/zel/net/KVR_ZelNetBusConfiguration.h"
#include "support/FakeBusFactory.h"
#include "support/FakeInterComLink.h"
#include "support/HostDoubles.h"
#include "support/LogCapture.h"

namespace {

class KVR_KavroneTest : public ::testing::Test {
 protected:
  void TearDown() override { KVR_Kavrone::destroyInstance(); }

  KVR_Kavrone& library() { return KVR_Kavrone::getInstance(); }
  FakeBusFactory& makeBuses(std::set<KVR_BusType> types) {
    factory = std::make_unique<FakeBusFactory>(std::move(types));
    return *factory;
  }
  // setSoftware with a profile that enables nothing by itself.
  void setUp(std::set<KVR_BusType> enabled = {}) {
    library().setSoftware(7, "Desk", new HostProfile(std::move(enabled), true));
  }

  // Outlive the library, which TearDown destroys.
  NoInterComLink noLink;
  std::unique_ptr<FakeBusFactory> factory;
  std::unique_ptr<FakeInterComLink::Installer> link;
};

TEST_F(KVR_KavroneTest, VersionConstants) {
  EXPECT_EQ(KVR_Kavrone::getVersion(), 68101);
  EXPECT_EQ(KVR_Kavrone::getVersionName(), "1.10.5-26013-SVN:42698-(Jan 13 2020)");
}

TEST_F(KVR_KavroneTest, InstanceIsCreatedOnceAndRebuiltAfterDestruction) {
  LogCapture log;
  EXPECT_FALSE(KVR_Kavrone::isInstanceStarted());
  EXPECT_EQ(KVR_Kavrone::getInstancePointer(), nullptr);
  KVR_Kavrone& first = KVR_Kavrone::getInstance();
  EXPECT_EQ(&libKavrone(), &first);
  EXPECT_EQ(KVR_Kavrone::getInstancePointer(), &first);
  EXPECT_NE(first.getThreadPool(), nullptr);
  EXPECT_EQ(first.getBusType(), -1);
  EXPECT_EQ(first.getSoftware(), -1);
  EXPECT_EQ(&first.getNetworksManager(), &first.getNetworksManger());

  KVR_Kavrone::destroyInstance();
  EXPECT_FALSE(KVR_Kavrone::isInstanceStarted());
  EXPECT_EQ(KVR_Kavrone::getInstancePointer(), nullptr);
  KVR_Kavrone::getInstance();
  EXPECT_TRUE(KVR_Kavrone::isInstanceStarted());
  EXPECT_NE(log.infos.str().find("Create a new Kavrone instance, it took "), std::string::npos);
  EXPECT_NE(log.infos.str().find(" destroying KVR instance 0x:"), std::string::npos);
}

TEST_F(KVR_KavroneTest, SetSoftwareWorksOnlyOnce) {
  LogCapture log;
  FakeBusFactory& buses = makeBuses({0, 1, 2, 3});
  bool firstDeleted = false;
  bool secondDeleted = false;
  auto* first = new HostProfile({0, 2}, true, &firstDeleted);
  HostProfile second({1, 3}, false, &secondDeleted);

  KVR_WString agentBefore = KVR_HttpConnectionManger::getInstance().getUserAgent();
  library().setSoftware(7, "Desk", first);
  KVR_WString agentAfter = KVR_HttpConnectionManger::getInstance().getUserAgent();
  EXPECT_EQ(agentAfter.toUtf8String(), agentBefore.toUtf8String() + " Desk");
  EXPECT_TRUE(library().isBusEnabled(0));
  EXPECT_FALSE(library().isBusEnabled(1));
  EXPECT_TRUE(library().isBusEnabled(2));
  EXPECT_FALSE(library().isBusEnabled(3));
  EXPECT_EQ(buses.created.load(), 2);

  KVR_Object::setErrorD(5, "", true, __FILE__, __LINE__);
  library().setSoftware(9, "Other", &second);
  EXPECT_NE(log.errors.str().find("[KVR_Kavrone::setSoftware] You can only set software once"), std::string::npos);
  EXPECT_EQ(KVR_Object::getLastError(), 5);
  EXPECT_EQ(library().getSoftware(), 7);
  EXPECT_EQ(library().getSoftwareName(), "Desk");
  EXPECT_EQ(&library().getSoftwareProfile(), first);
  EXPECT_FALSE(library().isBusEnabled(1));
  EXPECT_EQ(KVR_HttpConnectionManger::getInstance().getUserAgent().toUtf8String(), agentAfter.toUtf8String());

  KVR_Kavrone::destroyInstance();
  EXPECT_TRUE(firstDeleted);
  EXPECT_FALSE(secondDeleted);
}

TEST_F(KVR_KavroneTest, StandardProfileEnablesTheMakersUsbAndNetworkBuses) {
  makeBuses({0, 1, 2, 3});
  KVR_SoftwareProfile* profile = KVR_Kavrone::StandardSoftwareProfile();
  KVR_SoftwareProfile* another = KVR_Kavrone::StandardSoftwareProfile();
  EXPECT_NE(profile, another);
  delete another;
  library().setSoftware(1, "Editor", profile);
  EXPECT_TRUE(library().isBusEnabled(0));
  EXPECT_FALSE(library().isBusEnabled(1));
  EXPECT_TRUE(library().isBusEnabled(2));
  EXPECT_FALSE(library().isBusEnabled(3));
  // The library deletes it (the leak check sees it otherwise).
}

TEST_F(KVR_KavroneTest, NullProfileIsRefused) {
  library().setSoftware(7, "Desk", nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 28);
  EXPECT_EQ(library().getSoftware(), -1);
}

TEST_F(KVR_KavroneTest, EnumerationBeforeSetSoftwareFails) {
  LogCapture log;
  EXPECT_FALSE(library().enumerate(false, false, false));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  EXPECT_NE(log.errors.str().find("[KVR_Kavrone::enumerateAssyncStart] Please call setSoftware() before "),
            std::string::npos);
  EXPECT_FALSE(library().enumerateAssyncIsRunning());
}

TEST_F(KVR_KavroneTest, BusesThisBuildCannotMakeAreRefused) {
#ifdef KAVRONE_WITH_LIBUSB
  // The libusb transports build types 0 and 1, the ZelNet bus type 2.
  const std::vector<KVR_BusType> refused;
#else
  const std::vector<KVR_BusType> refused = {0, 1};
#endif
  for (KVR_BusType type : refused) {
    KVR_Object::setErrorD(0, "", true, __FILE__, __LINE__);
    EXPECT_FALSE(library().enableBus(type)) << type;
    EXPECT_EQ(KVR_Object::getLastError(), 19) << type;
  }
  EXPECT_FALSE(library().enableBus(7));
#ifdef KAVRONE_WITH_LIBUSB
  EXPECT_TRUE(library().enableBus(-2));
  EXPECT_TRUE(library().isBusEnabled(-2));
#else
  EXPECT_FALSE(library().enableBus(-2));
  EXPECT_FALSE(library().isBusEnabled(-2));
#endif
  // The ZelNet bus came with it, and its configuration face.
  EXPECT_TRUE(library().isBusEnabled(2));
  EXPECT_NE(library().getBusConfiguration<2>(), nullptr);

  EXPECT_FALSE(library().startRpcServer());
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  EXPECT_FALSE(library().networksChanged(false));
  EXPECT_EQ(KVR_Object::getLastError(), 19);
}

TEST_F(KVR_KavroneTest, EnablingIsIdempotentAndAllMeansTheFourTypes) {
  FakeBusFactory& buses = makeBuses({0, 1, 2, 3});
  EXPECT_TRUE(library().enableBus(2));
  EXPECT_TRUE(library().enableBus(2));
  EXPECT_EQ(buses.created.load(), 1);
  EXPECT_FALSE(library().isBusEnabled(-2));
  EXPECT_EQ(library().getBusEnumerateStatus(2), -1);

  EXPECT_TRUE(library().enableBus(-2));
  EXPECT_TRUE(library().isBusEnabled(-2));
  EXPECT_EQ(buses.live.load(), 4);

  library().disableBus(2);
  EXPECT_FALSE(library().isBusEnabled(2));
  EXPECT_EQ(buses.live.load(), 3);
  library().disableBus(-2);
  EXPECT_EQ(buses.live.load(), 0);
}

// A bus's own thread (where a network bus calls DMX-in callbacks) cannot
// delete the bus it runs for; another thread can.
TEST_F(KVR_KavroneTest, ABusIsNotDisabledFromItsOwnThread) {
  FakeBusFactory& buses = makeBuses({2, 3});
  ASSERT_TRUE(library().enableBus(2));
  ASSERT_TRUE(library().enableBus(3));
  KVR_ErrorCode ownError = KVR_Error_NoError;
  std::thread own([&] {
    buses.bus(2)->setOwnThread(std::this_thread::get_id());
    library().disableBus(2);
    ownError = KVR_Object::getLastError();
    // Another bus is no concern of this thread.
    library().disableBus(3);
  });
  own.join();
  EXPECT_EQ(ownError, KVR_Error_WrongThread);
  EXPECT_TRUE(library().isBusEnabled(2));
  EXPECT_FALSE(library().isBusEnabled(3));
  EXPECT_EQ(buses.live.load(), 1);
  library().disableBus(2);
  EXPECT_FALSE(library().isBusEnabled(2));
  EXPECT_EQ(buses.live.load(), 0);
}

TEST_F(KVR_KavroneTest, DeviceLookupsWalkTheBusesInTypeOrder) {
  FakeBusFactory& buses = makeBuses({0, 1, 2});
  ASSERT_TRUE(library().enableBus(0));
  ASSERT_TRUE(library().enableBus(1));
  ASSERT_TRUE(library().enableBus(2));
  FakeDevice* a = buses.bus(0)->plug("A");
  buses.bus(0)->plug("B");
  buses.bus(1)->plug("C");
  FakeDevice* d = buses.bus(1)->plug("D");
  buses.bus(1)->plug("A");

  EXPECT_EQ(library().getDeviceCount(), 5u);
  EXPECT_EQ(library().getDevice(0u), a);
  EXPECT_EQ(library().getDevice(3u), d);
  EXPECT_EQ(library().getDevice(5u), nullptr);

  EXPECT_EQ(library().getDevice("C", 0)->getOwnerBusType(), 1);  // falls back to the secondary bus
  EXPECT_EQ(library().getDevice("B", 1), nullptr);               // no fall back the other way
  EXPECT_EQ(library().getDevice("C", 2), nullptr);
  EXPECT_EQ(library().getDevice("D", -2), d);
  EXPECT_EQ(library().getDeviceByUid("A").size(), 2u);
  EXPECT_EQ(library().getDeviceByUid("C", 0).size(), 1u);
  EXPECT_TRUE(library().isValidDevice(d));

  KVR_Device* locked = library().getAndLockDevice("D");
  ASSERT_EQ(locked, d);
  EXPECT_EQ(d->getLockCount(), 1);
  d->unlock();
  EXPECT_EQ(library().getAndLockDevice("Z"), nullptr);
}

TEST_F(KVR_KavroneTest, PathMapKeepsTheFirstDeviceOfAKey) {
  FakeBusFactory& buses = makeBuses({0});
  ASSERT_TRUE(library().enableBus(0));
  FakeDevice* device = buses.bus(0)->plug("A");
  EXPECT_EQ(library().getDeviceByPathUid("USB-A"), device);

  FakeDevice twin("A");
  library().registerDevice(&twin);
  library().unregisterDevice(&twin);
  EXPECT_EQ(library().getDeviceByPathUid("USB-A"), device);

  buses.bus(0)->unplug(device);
  EXPECT_EQ(library().getDeviceByPathUid("USB-A"), nullptr);
}

TEST_F(KVR_KavroneTest, HotPlugReportsReachTheHostWithTheirBusType) {
  FakeBusFactory& buses = makeBuses({0, 2});
  ASSERT_TRUE(library().enableBus(0));
  ASSERT_TRUE(library().enableBus(2));
  HotPlugRecorder host;
  library().addCallBackHotPlug(&host);

  FakeDevice* device = buses.bus(2)->plug("N1");
  ASSERT_EQ(host.arrivals.size(), 1u);
  EXPECT_EQ(host.arrivals[0].device, device);
  EXPECT_EQ(host.arrivals[0].bus, 2);
  EXPECT_EQ(host.arrivals[0].typeName, "KELTO9A");
  buses.bus(2)->unplug(device);
  ASSERT_EQ(host.departures.size(), 1u);
  EXPECT_EQ(host.departures[0].bus, 2);
  buses.bus(0)->emitDeviceListChanged();
  EXPECT_EQ(host.listChanges.load(), 1);

  // Disabling tells the list changed only when the bus had devices.
  library().disableBus(0);
  EXPECT_EQ(host.listChanges.load(), 1);
  buses.bus(2)->plug("N2");
  library().disableBus(2);
  EXPECT_EQ(host.listChanges.load(), 2);
  library().removeCallBackHotPlug(&host);
}

TEST_F(KVR_KavroneTest, TryLockAllLeavesNothingHeldWhenADeviceIsBusy) {
  FakeBusFactory& buses = makeBuses({0, 2});
  ASSERT_TRUE(library().enableBus(0));
  ASSERT_TRUE(library().enableBus(2));
  buses.bus(0)->plug("A");
  FakeDevice* busy = buses.bus(2)->plug("B");
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    KVR_MutexLocker locker(busy);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();

  EXPECT_FALSE(library().tryLockAll());
  EXPECT_EQ(library().getLockCount(), 0);
  EXPECT_EQ(buses.bus(0)->getLockCount(), 0);
  EXPECT_EQ(library().getDevice(0u)->getLockCount(), 0);
  release = true;
  holder.join();

  ASSERT_TRUE(library().tryLockAll());
  EXPECT_EQ(busy->getLockCount(), 1);
  library().unlockAll();
  EXPECT_EQ(library().getLockCount(), 0);
  EXPECT_EQ(busy->getLockCount(), 0);
}

TEST_F(KVR_KavroneTest, UnlockAllSkipsABusDisabledMeanwhile) {
  FakeBusFactory& buses = makeBuses({0, 2});
  ASSERT_TRUE(library().enableBus(0));
  ASSERT_TRUE(library().enableBus(2));
  FakeDevice* kept = buses.bus(0)->plug("A");
  FakeBus* keptBus = buses.bus(0);
  buses.bus(2)->plug("B");

  library().lockAll();
  EXPECT_EQ(kept->getLockCount(), 1);
  library().disableBus(2);
  EXPECT_EQ(buses.live.load(), 1);
  library().unlockAll();
  EXPECT_EQ(library().getLockCount(), 0);
  EXPECT_EQ(keptBus->getLockCount(), 0);
  EXPECT_EQ(kept->getLockCount(), 0);
}

TEST_F(KVR_KavroneTest, WaitForDeviceWithUid) {
  FakeBusFactory& buses = makeBuses({0});
  ASSERT_TRUE(library().enableBus(0));
  FakeBus* bus = buses.bus(0);
  HotPlugRecorder host;
  library().addCallBackHotPlug(&host);

  FakeDevice* present = bus->plug("P");
  EXPECT_EQ(library().waitForDeviceWithUID("P", 60000, false, false), present);
  EXPECT_EQ(library().waitForDeviceWithUID("P", 60000, false, true), present);
  EXPECT_EQ(present->getLockCount(), 1);
  present->unlock();
  EXPECT_EQ(library().getLockCount(), 0);

  KVR_Object::setErrorD(5, "", true, __FILE__, __LINE__);
  EXPECT_EQ(library().waitForDeviceWithUID("absent", 20, false, false), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 5);

  for (bool notify : {false, true}) {
    size_t before = host.arrivalCount();
    std::string uid = notify ? "told" : "quiet";
    // Held here, the library mutex comes free only once the waiter is
    // registered and waiting; the arrival then finds it.
    library().lock();
    std::thread plugger([&] {
      while (!library().tryLock()) std::this_thread::yield();
      library().unlock();
      bus->plug(uid);
    });
    KVR_Device* arrived = library().waitForDeviceWithUID(uid, 60000, notify, false);
    library().unlock();
    plugger.join();
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(arrived->getUID(), uid);
    EXPECT_EQ(host.arrivalCount(), before + (notify ? 1 : 0)) << notify;
  }
  library().removeCallBackHotPlug(&host);
}

TEST_F(KVR_KavroneTest, WithoutALinkSetSoftwareStillWorks) {
  setUp();
  EXPECT_EQ(library().getSoftware(), 7);
  EXPECT_EQ(library().getInterCom(), nullptr);
  FakeBusFactory& buses = makeBuses({0});
  ASSERT_TRUE(library().enableBus(0));
  FakeDevice* device = buses.bus(0)->plug("A");
  EXPECT_TRUE(device->open(true));
  EXPECT_TRUE(device->closeDeviceInOtherKvrInstance(10));
}

TEST_F(KVR_KavroneTest, TheInterComLinkIsOpenedOnceAndToldOfDeviceStates) {
  link = std::make_unique<FakeInterComLink::Installer>();
  link->setName(77, "Lights");
  FakeBusFactory& buses = makeBuses({0});
  ASSERT_TRUE(library().enableBus(0));
  FakeDevice* early = buses.bus(0)->plug("E");
  early->changeState(KVR_DeviceState_Error);  // no link yet: nothing to tell

  setUp();
  HostProfile ignored({});
  library().setSoftware(8, "Again", &ignored);
  FakeInterComLink::Record record = link->snapshot();
  EXPECT_EQ(record.created, 1);
  EXPECT_EQ(record.opened, 1);
  EXPECT_EQ(record.enumerated, 1);
  EXPECT_TRUE(record.notices.empty());

  FakeDevice* device = buses.bus(0)->plug("A");
  ASSERT_TRUE(device->open(true));
  record = link->snapshot();
  using Notices = std::vector<std::pair<std::string, unsigned short>>;
  EXPECT_EQ(record.notices, (Notices{{"A", 1}, {"A", 5}}));

  FakeDevice* held = buses.bus(0)->plug("H");
  held->failTransportWith(16);
  held->setBusyInitialisation(true, 0, 77);
  EXPECT_FALSE(held->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), 16);
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("\nThe device is already used by Lights"), std::string::npos);
  EXPECT_EQ(held->getDeviceState(), KVR_DeviceState_BusyByAnotherApp);

  link->setCloseRequestSucceeds(false);
  EXPECT_FALSE(held->closeDeviceInOtherKvrInstance(10));
  link->setCloseRequestSucceeds(true);
  EXPECT_FALSE(held->closeDeviceInOtherKvrInstance(10));
  EXPECT_EQ(KVR_Object::getLastError(), 17);
  EXPECT_EQ(link->snapshot().closeRequests, (std::vector<std::string>{"H", "H"}));

  KVR_Kavrone::destroyInstance();
  record = link->snapshot();
  EXPECT_EQ(record.closed, 1);
  EXPECT_EQ(record.deleted, 1);
  // The devices went to state 12 while the link still listened.
  EXPECT_EQ(record.notices.back().second, KVR_DeviceState_Destroyed);
}

TEST_F(KVR_KavroneTest, DestroyWaitsForEverythingItStarted) {
  FakeBusFactory& buses = makeBuses({0, 2});
  setUp({0, 2});
  FakeDevice* usb = buses.bus(0)->plug("U");
  buses.bus(2)->plug("N");
  ASSERT_TRUE(usb->open(true));
  HotPlugRecorder hotPlug;
  EnumerationRecorder enumeration;
  library().addCallBackHotPlug(&hotPlug);
  library().addCallBackEnumerate(&enumeration);

  std::atomic<bool> release{false};
  std::mutex idsMutex;
  std::vector<uint32_t> threadIds;
  for (KVR_BusType type : {0, 2}) {
    buses.bus(type)->setDiscovery([&](FakeBus&) {
      {
        std::lock_guard<std::mutex> guard(idsMutex);
        threadIds.push_back(KVR_Thread::callingThreadID());
      }
      while (!release) std::this_thread::yield();
    });
  }
  ASSERT_TRUE(library().enumerateAssyncStart(false, false, false));
  EXPECT_TRUE(library().enumerateAssyncIsRunning());
  std::thread releaser([&] {
    KVR_Thread::msleep(20, false);
    release = true;
  });
  KVR_Kavrone::destroyInstance();
  releaser.join();

  EXPECT_EQ(buses.live.load(), 0);
  EXPECT_EQ(enumeration.count("end"), 1);
  ASSERT_EQ(threadIds.size(), 2u);
  for (uint32_t id : threadIds) EXPECT_EQ(KVR_Thread::getKVRThread(id), nullptr);
}

// The library's own link, as setSoftware builds it and the destructor
// closes it (a link on the loopback interface).
TEST(KVR_KavroneLinkTest, SetSoftwareCreatesTheLinkAndDestroyClosesIt) {
  if (!KVR_InterComSeam::installedFactory()) GTEST_SKIP() << "this build has no InterCom link";
  KVR_Kavrone::getInstance().setSoftware(7, "Desk", new HostProfile({}, true));
  EXPECT_NE(KVR_Kavrone::getInstance().getInterCom(), nullptr);
  KVR_Kavrone::destroyInstance();
  EXPECT_EQ(KVR_Kavrone::getInstancePointer(), nullptr);
}

}  // namespace
