// A network device another library instance of the machine holds: its
// record shows it in use, the open fails with 16 and the busy
// initialisation takes the holder's settings block, which the holder reads
// from the device over its session with the passwords zeroed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/KVR_InterComSeam.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/intercom/KVR_InterCom.h"
#include "support/FakeBusFactory.h"
#include "support/HostDoubles.h"
#include "support/PeerProcess.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

namespace {

using C = KVR_ZelNetConstant;
using peer::waitUntil;

constexpr uint32_t HeldSerial = 4343;
constexpr const char* PeerVariable = "KAVRONE_ZELNET_INTERCOM_PEER";
constexpr const char* LoginKey = "test-login-key1";

// The blocks a device was handed by the busy initialisation.
class HandedBlockDevice : public TestNetDevice {
 public:
  __attribute__((noinline)) HandedBlockDevice(const KVR_HostAddress& address, KVR_ZelNetBus* bus)
      : KVR_Object("HandedBlockDevice"), TestNetDevice(address, bus, 3) {}
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override {
    handed.push_back(block);
    return true;
  }
  std::vector<std::vector<unsigned char>> handed;
};

C::Record recordOf(uint32_t serial) {
  C::Record record{};
  C::writeU32(record.data() + C::RecordField::Serial, serial);
  return record;
}

// What both processes set up: the loopback settings of the ZelNet bus, the
// login key and a bus of their own.
class NetSide {
 public:
  NetSide() : m_context(2) {
    m_settings.busPort = 0;
    m_settings.serverPorts = {0};
    m_settings.aliveRebroadcast = false;
    m_seam = std::make_unique<KVR_ScopedSeam<KVR_ZelNetSettings>>(&m_settings);
    const std::string prefix = LoginKey;
    KVR_ModelKeyData::getInstance().registerItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                 KVR_ModelKeyData::ZelNetLoginKeyPrefix,
                                                 std::vector<uint8_t>(prefix.begin(), prefix.end()));
    bus = std::make_unique<ZelNetTestBus>();
    KVR_BusFactory::attachContext(*bus, m_context);
  }
  ~NetSide() {
    bus.reset();
    m_seam.reset();
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                   KVR_ModelKeyData::ZelNetLoginKeyPrefix);
  }
  // A device of a manual reference with the held serial, listed on the bus
  // (which frees it).
  TestNetDevice* device(uint32_t address, uint16_t port) {
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(address);
    reference.port = port;
    reference.name = "admin";
    auto* made = new TestNetDevice(reference, bus.get(), 3);
    made->setCredential("pw");
    made->pTakeRecord(recordOf(HeldSerial));
    EXPECT_TRUE(bus->listDevice(made));
    return made;
  }

  std::unique_ptr<ZelNetTestBus> bus;

 private:
  KVR_ZelNetSettings m_settings;
  ZelNetTestContext m_context;
  std::unique_ptr<KVR_ScopedSeam<KVR_ZelNetSettings>> m_seam;
};

class DepartureListener : public KVR_InterCom::InterComListener {
 public:
  void onInstanceArrival(const KVR_InterCom::KvrInstance&) override {}
  void onInstanceLeft(const KVR_InterCom::KvrInstance&) override { ++departures; }
  std::atomic<int> departures{0};
};

// The holding process: runs only when started by the test below; opens the
// simulated device of the asking process and holds it until that one leaves.
TEST(ZelNetInterComPeer, HoldTheDeviceUntilTheAskerLeaves) {
  const char* spec = std::getenv(PeerVariable);
  if (!spec) GTEST_SKIP() << "started only by the two-process test";
  std::istringstream fields(spec);
  unsigned int linkPort = 0, address = 0, sessionPort = 0;
  fields >> linkPort >> address >> sessionPort;
  KVR_InterCom::setPort(static_cast<unsigned short>(linkPort));
  FakeBusFactory factory{{KVR_BusType_ZelNet}};
  {
    NetSide side;
    TestNetDevice* held = side.device(address, static_cast<uint16_t>(sessionPort));
    ASSERT_TRUE(held->open(true)) << KVR_Object::getLastError();
    // On the library's bus, where the link looks for it, before the link
    // announces this instance.
    ASSERT_TRUE(KVR_Kavrone::getInstance().enableBus(KVR_BusType_ZelNet));
    factory.bus(KVR_BusType_ZelNet)->addToIndex(held);
    KVR_Kavrone::getInstance().setSoftware(9, "Holder", new HostProfile({}, true));
    KVR_InterComSeam* seam = KVR_InterComSeam::ofLibrary();
    ASSERT_NE(seam, nullptr);
    KVR_InterCom* link = seam->interCom();
    DepartureListener sees;
    link->addInterComListerner(&sees);
    link->enumerate();
    // The asker is in the table, then leaves (or came and went already).
    EXPECT_TRUE(waitUntil([&] { return link->getKvrInstanceCount() >= 1 || sees.departures.load() >= 1; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return sees.departures.load() >= 1; }, 60000));
    link->removeInterComListener(&sees);
    factory.bus(KVR_BusType_ZelNet)->removeFromIndex(held);
    side.bus->clearDevices();
  }
  KVR_Kavrone::destroyInstance();
}

TEST(ZelNetInterComTest, ADeviceHeldByAnotherProcessIsBusyAndTakesTheHoldersBlockWithoutPasswords) {
  // A link port of this process's own, below the ports the system hands out
  // (from 32768), which a socket of another test may hold meanwhile.
  KVR_InterCom::setPort(static_cast<unsigned short>(20000 + getpid() % 12000));
  NetSide side;
  SimZelNetDevice::Identity who;
  who.model = SimZelNetModel::ofRow(3);
  who.model.serial = HeldSerial;
  who.model.sessionPort = 0;
  who.model.compatibility = 1;
  who.password = "pw";
  SimZelNetDevice sim(71, 0, who);
  ASSERT_TRUE(sim.isUp());
  // The device's settings: its serial, a name and a password the hand-over
  // must not carry.
  std::vector<uint8_t> settings(1024, 0x5A);
  for (int i = 0; i < 4; ++i) settings[KVR_ZelDevice::SerialOffset + i] = static_cast<uint8_t>(HeldSerial >> (8 * i));
  std::copy_n("Show\0\0\0\0\0\0", 10, settings.begin() + KVR_ZelDevice::NameOffset);
  std::copy_n("secret-pw!", 10, settings.begin() + KVR_ZelDevice::PasswordOffset);
  sim.setSettingsBlock(settings);

  KVR_Kavrone::getInstance().setSoftware(3, "Desk", new HostProfile({}, true));
  KVR_InterComSeam* seam = KVR_InterComSeam::ofLibrary();
  ASSERT_NE(seam, nullptr);
  KVR_InterCom* link = seam->interCom();
  pid_t child = 0;
  const std::string spec = std::to_string(KVR_InterCom::getPort()) + " " + std::to_string(sim.address()) + " " +
                           std::to_string(sim.sessionPort());
  ASSERT_TRUE(peer::startSelf("ZelNetInterComPeer.HoldTheDeviceUntilTheAskerLeaves",
                              std::string(PeerVariable) + "=" + spec, child));
  EXPECT_TRUE(waitUntil([&] { return link->getKvrInstanceCount() == 1; }, 20000));
  const unsigned long long holderId = link->getKvrInstanceCount() == 1 ? link->getKvrInstance(0).instanceId : 0;
  EXPECT_EQ(sim.acceptedSessions(), 1);

  {
    // Discovered here, held there: the device says so in its record.
    sim.busyFlag = 1;
    auto* device = new HandedBlockDevice(KVR_HostAddress(sim.address()), side.bus.get());
    ASSERT_TRUE(side.bus->listDevice(device));
    ASSERT_TRUE(device->updateFromDeviceRecord(sim.record()));
    EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_BusyByAnotherApp);

    EXPECT_FALSE(device->open(true));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceUsedByAnotherProgram);
    EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_BusyByAnotherApp);
    EXPECT_EQ(device->getBusyApplication(), holderId);
    ASSERT_EQ(device->handed.size(), 1u);
    std::vector<unsigned char> expected(settings.begin(), settings.begin() + device->getSettingsBlockSize());
    std::fill_n(expected.begin() + KVR_ZelDevice::PasswordOffset, 10, 0);
    EXPECT_EQ(device->handed[0], expected);
    // This process never reached the device itself.
    EXPECT_EQ(sim.acceptedSessions(), 1);
    side.bus->clearDevices();
  }
  // Leaving tells the holder to end.
  KVR_Kavrone::destroyInstance();
  int status = 0;
  EXPECT_TRUE(peer::waitForExit(child, 60000, status)) << "holder process did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
