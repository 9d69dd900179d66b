// A device of the maker held by another process: the library instance that
// opens it takes its settings from the holder over the InterCom link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/KVR_InterComSeam.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/intercom/KVR_InterCom.h"
#include "support/FakeBusFactory.h"
#include "support/FakeZelDevice.h"
#include "support/HostDoubles.h"
#include "support/PeerProcess.h"
#include "support/TestErrors.h"

namespace {

constexpr uint32_t HeldSerial = 4242;
// A device the holder answers for with a block of another serial.
constexpr uint32_t ForgedSerial = 5151;
constexpr uint32_t SerialInForgedBlock = 7777;

using peer::waitUntil;

class CountingListener : public KVR_InterCom::InterComListener {
 public:
  void onInstanceArrival(const KVR_InterCom::KvrInstance&) override { ++arrivals; }
  void onInstanceLeft(const KVR_InterCom::KvrInstance&) override { ++departures; }
  std::atomic<int> arrivals{0}, departures{0};
};

void putSerial(std::vector<uint8_t>& block, uint32_t serial) {
  for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(serial >> (8 * i));
}

// The holding process: runs only when started by the test below, holds the
// two devices on its bus and answers for them until the asking process leaves.
TEST(KVR_ZelDeviceBusyPeer, HoldDevicesUntilTheAskerLeaves) {
  const char* portText = std::getenv("KAVRONE_ZELDEVICE_PEER_PORT");
  if (!portText) GTEST_SKIP() << "started only by the two-process test";
  KVR_InterCom::setPort(static_cast<unsigned short>(std::atoi(portText)));
  FakeBusFactory factory{{KVR_BusType_ZelUsb}};
  FakeZelDevice held(HeldSerial), forged(ForgedSerial);
  std::memcpy(held.deviceBlock.data() + KVR_ZelDevice::NameOffset, "Show", 5);
  putSerial(forged.deviceBlock, SerialInForgedBlock);
  // The devices are on the bus before the link announces this instance.
  ASSERT_TRUE(KVR_Kavrone::getInstance().enableBus(KVR_BusType_ZelUsb));
  factory.bus(KVR_BusType_ZelUsb)->addToIndex(&held);
  factory.bus(KVR_BusType_ZelUsb)->addToIndex(&forged);
  KVR_Kavrone::getInstance().setSoftware(9, "Holder", new HostProfile({}, true));
  KVR_InterComSeam* seam = KVR_InterComSeam::ofLibrary();
  ASSERT_NE(seam, nullptr);
  CountingListener sees;
  seam->interCom()->addInterComListerner(&sees);
  seam->interCom()->enumerate();
  // Setting the software already asked who is there, so the asker may be in
  // the table before this listener was added: wait for the table, not for an
  // arrival notice. A quick asker may even have come and gone already.
  EXPECT_TRUE(
      waitUntil([&] { return seam->interCom()->getKvrInstanceCount() >= 1 || sees.departures.load() >= 1; }, 20000));
  EXPECT_TRUE(waitUntil([&] { return sees.departures.load() >= 1; }, 30000));
  seam->interCom()->removeInterComListener(&sees);
  factory.bus(KVR_BusType_ZelUsb)->removeFromIndex(&held);
  factory.bus(KVR_BusType_ZelUsb)->removeFromIndex(&forged);
  KVR_Kavrone::destroyInstance();
}

TEST(KVR_ZelDeviceTwoProcessTest, ADeviceHeldByAnotherProcessOpensBusyWithTheHoldersSettings) {
  KVR_Kavrone::getInstance().setSoftware(3, "Desk", new HostProfile({}, true));
  KVR_InterComSeam* seam = KVR_InterComSeam::ofLibrary();
  ASSERT_NE(seam, nullptr);
  KVR_InterCom* link = seam->interCom();

  pid_t child = 0;
  ASSERT_TRUE(peer::startSelf("KVR_ZelDeviceBusyPeer.HoldDevicesUntilTheAskerLeaves",
                              "KAVRONE_ZELDEVICE_PEER_PORT=" + std::to_string(KVR_InterCom::getPort()), child));

  EXPECT_TRUE(waitUntil([&] { return link->getKvrInstanceCount() == 1; }, 20000));
  unsigned long long holderId = link->getKvrInstanceCount() == 1 ? link->getKvrInstance(0).instanceId : 0;
  {
    FakeZelDevice device(HeldSerial);
    device.communicating = false;
    device.openError = KVR_Error_DeviceUsedByAnotherProgram;
    EXPECT_FALSE(device.open(true));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceUsedByAnotherProgram);
    EXPECT_THAT(KVR_Object::getLastErrorDescription(), ::testing::HasSubstr("The device is already used by Holder"));
    EXPECT_EQ(device.getDeviceState(), KVR_DeviceState_BusyByAnotherApp);
    EXPECT_EQ(device.getBusyApplication(), holderId);
    EXPECT_EQ(device.getName().toUtf8String(), "Show");

    FakeZelDevice other(ForgedSerial);
    unsigned long long holder = holderId;
    clearError();
    EXPECT_FALSE(other.pInitializeBusyDevice(holder));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OperationNotPermitted);
    EXPECT_EQ(other.blocksApplied.load(), 0);
  }
  // Leaving tells the holder to end.
  KVR_Kavrone::destroyInstance();
  int status = 0;
  EXPECT_TRUE(peer::waitForExit(child, 60000, status)) << "holder process did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
