#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "intercom/KVR_InterComDatagram.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/intercom/KVR_InterCom.h"
#include "support/FakeBusFactory.h"
#include "support/FakeInterComLink.h"
#include "support/FakeZelDeviceBase.h"
#include "support/HostDoubles.h"
#include "support/ManualClock.h"
#include "support/PeerProcess.h"
#include "zeldevice/KVR_ZelDevice.h"

namespace {

using D = KVR_InterComDatagram;

using peer::waitUntil;

class RecordingListener : public KVR_InterCom::InterComListener {
 public:
  void onInstanceArrival(const KVR_InterCom::KvrInstance& instance) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    arrivals.push_back(instance);
  }
  void onInstanceLeft(const KVR_InterCom::KvrInstance& instance) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    departures.push_back(instance);
  }
  size_t arrivalCount() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return arrivals.size();
  }
  size_t departureCount() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return departures.size();
  }
  std::vector<KVR_InterCom::KvrInstance> arrivals, departures;

 private:
  std::mutex m_mutex;
};

// Lets a test hand datagrams to the link as if they had been received.
class ProbedInterCom : public KVR_InterCom {
 public:
  explicit ProbedInterCom(KVR_Kavrone& library) : KVR_Object("ProbedInterCom"), KVR_InterCom(library) {}
  using KVR_InterCom::onInterComDatagram;
};

// The library singleton with one fake USB bus and no link of its own; the
// test makes the links it needs.
class KVR_InterComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KVR_Kavrone::getInstance().setSoftware(3, "Desk", new HostProfile({}, true));
    ASSERT_TRUE(KVR_Kavrone::getInstance().enableBus(KVR_BusType_ZelUsb));
  }
  void TearDown() override { KVR_Kavrone::destroyInstance(); }
  KVR_Kavrone& library() { return KVR_Kavrone::getInstance(); }

  NoInterComLink noLibraryLink;
  FakeBusFactory factory{{KVR_BusType_ZelUsb}};
};

TEST_F(KVR_InterComTest, TwoInstancesFindEachOtherAndSeeTheOtherLeave) {
  KVR_InterCom first(library()), second(library());
  RecordingListener firstSees, secondSees;
  first.addInterComListerner(&firstSees);
  second.addInterComListerner(&secondSees);
  first.addInterComListerner(nullptr);  // ignored

  ASSERT_TRUE(second.open());
  ASSERT_TRUE(first.open());  // its announcement reaches second
  EXPECT_TRUE(waitUntil([&] { return secondSees.arrivalCount() == 1; }));
  EXPECT_TRUE(first.enumerate());  // second answers with its own announcement
  EXPECT_TRUE(waitUntil([&] { return firstSees.arrivalCount() == 1; }));
  first.enumerate();
  KVR_Thread::msleep(50, false);
  EXPECT_EQ(firstSees.arrivalCount(), 1u);  // a known instance is only refreshed

  ASSERT_EQ(first.getKvrInstanceCount(), 1u);  // never itself
  KVR_InterCom::KvrInstance seen = first.getKvrInstance(0);
  EXPECT_EQ(seen.instanceId, second.getInstanceID());
  EXPECT_EQ(seen.softwareName, "Desk");
  EXPECT_EQ(seen.softwareCode, 3u);
  EXPECT_TRUE(seen.address.isLoopbackAddress());
  EXPECT_EQ(first.getKvrInstanceById(12345).softwareName, "");

  second.close();
  EXPECT_TRUE(waitUntil([&] { return firstSees.departureCount() == 1; }));
  EXPECT_EQ(firstSees.departures[0].instanceId, second.getInstanceID());
  EXPECT_EQ(first.getKvrInstanceCount(), 0u);
  first.removeInterComListener(&firstSees);
  second.removeInterComListener(&secondSees);
}

TEST_F(KVR_InterComTest, DropsDatagramsFromOtherMachinesAndItsOwn) {
  ProbedInterCom link(library());
  auto announce = D::announce(77, 1, 9, "Other");
  link.onInterComDatagram(announce.data(), announce.size(), KVR_HostAddress(192, 168, 1, 20));
  EXPECT_EQ(link.getKvrInstanceCount(), 0u);
  auto own = D::announce(link.getInstanceID(), 1, 9, "Me");
  link.onInterComDatagram(own.data(), own.size(), KVR_HostAddress(127, 0, 0, 1));
  EXPECT_EQ(link.getKvrInstanceCount(), 0u);
  link.onInterComDatagram(announce.data(), announce.size(), KVR_HostAddress(127, 0, 0, 1));
  EXPECT_EQ(link.getKvrInstanceCount(), 1u);
  auto stranger = D::leaving(78, 2);
  link.onInterComDatagram(stranger.data(), stranger.size(), KVR_HostAddress(127, 0, 0, 1));
  EXPECT_EQ(link.getKvrInstanceCount(), 1u);
}

// The instance table on a clock the test moves; the clock is installed
// before the library's threads start and taken away after they stopped.
class KVR_InterComTableTest : public KVR_InterComTest {
 protected:
  void announce(ProbedInterCom& link, uint64_t sender, const std::string& name) {
    auto datagram = D::announce(sender, 1, 9, name);
    link.onInterComDatagram(datagram.data(), datagram.size(), KVR_HostAddress(127, 0, 0, 1));
  }
  ManualClock clock;
};

TEST_F(KVR_InterComTableTest, AFloodOfAnnouncementsKeepsOnlyTheMostRecentlyHeard) {
  ProbedInterCom link(library());
  RecordingListener sees;
  link.addInterComListerner(&sees);
  const uint64_t peer = 7;
  const uint64_t firstForged = 1000, forgedCount = 10000;
  for (uint64_t i = 0; i < forgedCount; ++i) {
    clock.advanceMilliSeconds(1);
    announce(link, firstForged + i, "Forged");
    if (i % 100 == 0) announce(link, peer, "Desk");  // a live peer answers now and then
  }
  EXPECT_EQ(link.getKvrInstanceCount(), KVR_InterCom::MaxInstances);
  EXPECT_EQ(link.getKvrInstanceById(peer).softwareName, "Desk");
  EXPECT_EQ(link.getKvrInstanceById(firstForged + forgedCount - 1).softwareName, "Forged");
  EXPECT_EQ(link.getKvrInstanceById(firstForged).softwareName, "");  // heard longest ago: gone
  size_t peerArrivals = 0;
  for (const auto& arrival : sees.arrivals) peerArrivals += arrival.instanceId == peer;
  EXPECT_EQ(peerArrivals, 1u);  // kept throughout, so it arrived once

  clock.advanceMilliSeconds(1);
  announce(link, 8, "Late");  // a peer that starts after the flood still gets in
  EXPECT_EQ(link.getKvrInstanceById(8).softwareName, "Late");
  EXPECT_EQ(link.getKvrInstanceCount(), KVR_InterCom::MaxInstances);
  link.removeInterComListener(&sees);
}

TEST_F(KVR_InterComTableTest, AnInstanceNotHeardFromAgesOut) {
  ProbedInterCom link(library());
  announce(link, 7, "Desk");
  clock.advanceMilliSeconds(KVR_InterCom::InstanceExpiryMilliSeconds - 1);
  announce(link, 7, "Desk");  // heard again: its age starts over
  announce(link, 8, "Other");
  clock.advanceMilliSeconds(KVR_InterCom::InstanceExpiryMilliSeconds - 1);
  EXPECT_EQ(link.getKvrInstanceCount(), 2u);
  clock.advanceMilliSeconds(1);
  EXPECT_EQ(link.getKvrInstanceCount(), 0u);
  EXPECT_EQ(link.getKvrInstanceById(7).softwareName, "");
  announce(link, 7, "Desk");  // comes back as a new arrival
  EXPECT_EQ(link.getKvrInstanceCount(), 1u);
}

TEST_F(KVR_InterComTest, StateNoticesMarkALocalDeviceBusyAndFreeIt) {
  FakeDevice* closed = factory.bus(KVR_BusType_ZelUsb)->plug("dev-1");
  FakeDevice* open = factory.bus(KVR_BusType_ZelUsb)->plug("dev-2");
  ASSERT_TRUE(open->open(true));
  ProbedInterCom link(library());
  auto deliver = [&](const std::string& key, uint16_t state) {
    auto notice = D::stateNotice(55, 9, key, state);
    link.onInterComDatagram(notice.data(), notice.size(), KVR_HostAddress(127, 0, 0, 1));
  };
  deliver("dev-1", 1);
  EXPECT_EQ(closed->getDeviceState(), 13);
  deliver("dev-2", 1);
  EXPECT_EQ(open->getDeviceState(), 5);
  deliver("dev-2", 0);
  EXPECT_EQ(open->getDeviceState(), 5);
  deliver("dev-1", 9);  // not a holding state: no change
  EXPECT_EQ(closed->getDeviceState(), 13);
  deliver("dev-1", 0);
  EXPECT_EQ(closed->getDeviceState(), 0);

  auto close = D::keyRequest(D::RequestCloseDevice, 55, 10, "dev-2");
  link.onInterComDatagram(close.data(), close.size(), KVR_HostAddress(127, 0, 0, 1));
  EXPECT_EQ(open->getDeviceState(), 0);
}

TEST_F(KVR_InterComTest, ServicesWithoutPeersOrSocket) {
  KVR_InterCom link(library());
  EXPECT_FALSE(link.notifyDeviceState("dev", 5));
  EXPECT_EQ(KVR_Object::getLastError(), 54);
  EXPECT_FALSE(link.requestCloseDevice("dev"));
  EXPECT_EQ(KVR_Object::getLastError(), 54);
  EXPECT_TRUE(link.enumerate());
  ASSERT_TRUE(link.open());
  EXPECT_TRUE(link.requestCloseDevice("dev"));  // nobody to ask
  EXPECT_FALSE(link.notifyDeviceState("dev", 5));
  std::vector<unsigned char> configuration;
  unsigned long long answering = 0;
  KVR_SET_ERROR(0, "");
  EXPECT_FALSE(link.getDeviceConfiguration("dev", answering, configuration, 50));
  EXPECT_EQ(KVR_Object::getLastError(), 0);  // empty table: no error
}

TEST_F(KVR_InterComTest, ConfigurationRequestForAnUnknownDeviceTimesOut) {
  KVR_InterCom asking(library()), holder(library());
  ASSERT_TRUE(holder.open());
  ASSERT_TRUE(asking.open());
  ASSERT_TRUE(waitUntil([&] { return holder.getKvrInstanceCount() == 1; }));
  asking.enumerate();
  ASSERT_TRUE(waitUntil([&] { return asking.getKvrInstanceCount() == 1; }));
  std::vector<unsigned char> configuration;
  unsigned long long answering = 0;
  EXPECT_FALSE(asking.getDeviceConfiguration("no-such-device", answering, configuration, 200));
  EXPECT_EQ(KVR_Object::getLastError(), 17);
  EXPECT_TRUE(configuration.empty());
}

// One of the maker's devices whose 96-byte settings block carries a password
// at bytes 40 to 55.
class SettingsDevice : public FakeZelDeviceBase {
 public:
  explicit SettingsDevice(std::string uid) : KVR_Object("SettingsDevice"), m_uid(std::move(uid)) {}
  bool readConfigurationBlock(std::vector<unsigned char>& block) override {
    block.assign(96, 0x11);
    std::fill(block.begin() + 40, block.begin() + 56, 'p');
    return true;
  }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 21; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool pIsCommunicationOpen() const override { return true; }
  std::string getConnectionName() const override { return "USB"; }
  std::string pGetUID() const override { return m_uid; }

 protected:
  void pClearSecrets(std::vector<unsigned char>& block) override {
    std::fill(block.begin() + 40, block.begin() + 56, 0);
  }

 private:
  std::string m_uid;
};

TEST_F(KVR_InterComTest, HandsOverASettingsBlockWithoutItsPassword) {
  auto* device = new SettingsDevice("held-1");
  factory.bus(KVR_BusType_ZelUsb)->addToIndex(device);
  KVR_InterCom asking(library()), holder(library()), bystander(library());
  ASSERT_TRUE(holder.open());
  ASSERT_TRUE(bystander.open());
  ASSERT_TRUE(asking.open());
  asking.enumerate();
  ASSERT_TRUE(waitUntil([&] { return asking.getKvrInstanceCount() == 2; }));

  std::vector<unsigned char> configuration;
  unsigned long long answering = 0;
  // Both other links share this process's library and could answer; asking
  // the holder by id takes its answer only.
  ASSERT_TRUE(asking.getDeviceConfiguration("held-1", answering, configuration, 5000, holder.getInstanceID()));
  EXPECT_EQ(answering, holder.getInstanceID());
  ASSERT_EQ(configuration.size(), 96u);
  EXPECT_EQ(configuration[0], 0x11);
  for (size_t i = 40; i < 56; ++i) EXPECT_EQ(configuration[i], 0) << i;
  // The bystander may still be answering: stop every link before the device goes.
  asking.close();
  holder.close();
  bystander.close();
  factory.bus(KVR_BusType_ZelUsb)->removeFromIndex(device);
  delete device;
}

// The peer half of the two-process test: runs only when started by it.
TEST(KVR_InterComPeer, AnnounceAndWait) {
  const char* portText = std::getenv("KAVRONE_INTERCOM_PEER_PORT");
  if (!portText) GTEST_SKIP() << "started only by the two-process test";
  KVR_InterCom::setPort(static_cast<unsigned short>(std::atoi(portText)));
  NoInterComLink noLibraryLink;
  KVR_Kavrone::getInstance().setSoftware(9, "Peer", new HostProfile({}, true));
  {
    KVR_InterCom link(KVR_Kavrone::getInstance());
    RecordingListener sees;
    link.addInterComListerner(&sees);
    ASSERT_TRUE(link.open());
    link.enumerate();
    EXPECT_TRUE(waitUntil([&] { return sees.arrivalCount() == 1; }, 10000));
    // Stay until the other process has seen us and left.
    EXPECT_TRUE(waitUntil([&] { return sees.departureCount() == 1; }, 10000));
    link.removeInterComListener(&sees);
  }
  KVR_Kavrone::destroyInstance();
}

TEST_F(KVR_InterComTest, TwoProcessesSeeEachOtherOnce) {
  KVR_InterCom link(library());
  RecordingListener sees;
  link.addInterComListerner(&sees);
  ASSERT_TRUE(link.open());
  pid_t child = 0;
  ASSERT_TRUE(peer::startSelf("KVR_InterComPeer.AnnounceAndWait",
                              "KAVRONE_INTERCOM_PEER_PORT=" + std::to_string(KVR_InterCom::getPort()), child));
  EXPECT_TRUE(waitUntil([&] { return sees.arrivalCount() == 1; }, 10000));
  link.enumerate();  // in case the peer opened before it could hear us
  KVR_Thread::msleep(100, false);
  EXPECT_EQ(sees.arrivalCount(), 1u);
  if (sees.arrivalCount() == 1) {
    EXPECT_EQ(sees.arrivals[0].softwareName, "Peer");
  }
  link.close();
  // The peer gives up by itself after its own waits; should it hang anyway,
  // it is killed so this test still ends.
  int status = 0;
  EXPECT_TRUE(peer::waitForExit(child, 30000, status)) << "peer process did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  link.removeInterComListener(&sees);
}

}  // namespace
