#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/dmx/KVR_DmxIoInterface.h"
#include "support/FakeBusFactory.h"
#include "support/FakeDmxDevice.h"
#include "support/FakeInterComLink.h"
#include "support/TestErrors.h"

namespace {

const KVR_DmxUniverseConfiguration kOut(512, false, true, false);
const KVR_DmxUniverseConfiguration kRdm(512, true, true, true);

class ConfigurationRecorder : public KVR_DmxIoInterface::KVR_DmxIoConfigurationChangeListener {
 public:
  void onDmxIoConfigurationChanged(KVR_Device* device) override { devices.push_back(device); }
  std::vector<KVR_Device*> devices;
};

TEST(KVR_DmxIoInterfaceTest, UniversesAreMadeOnceOnRequest) {
  FakeDmxDevice device("D", {kOut, kRdm});
  EXPECT_EQ(device.getInterface<3>(), &device);
  EXPECT_EQ(device.getInterfaceName(), "DMX512 Input/Output");
  EXPECT_EQ(device.getInterfaceType(), KVR_InterfaceType_DmxIo);
  EXPECT_EQ(device.pGetExistingDmxUniverse(0), nullptr);
  EXPECT_EQ(device.created, 0);

  KVR_DmxUniverse* first = device.getDmxUniverse(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(device.getDmxUniverse(0), first);
  EXPECT_EQ(device.pGetExistingDmxUniverse(0), first);
  EXPECT_EQ(first->getOwnerDevice(), &device);

  clearError();
  EXPECT_EQ(device.getDmxUniverse(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  clearError();
  EXPECT_EQ(device.pGetExistingDmxUniverse(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(device.created, 1);
  EXPECT_TRUE(device.waitForPendingDmxOut(1000));
}

TEST(KVR_DmxIoInterfaceTest, ConcurrentRequestsMakeOneUniverse) {
  FakeDmxDevice device("D", {kOut, kOut, kOut, kOut});
  std::vector<std::thread> threads;
  std::vector<std::set<KVR_DmxUniverse*>> seen(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned int i = 0; i < 4; ++i) seen[t].insert(device.getDmxUniverse(3 - i));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(device.created, 4);
  for (const auto& universes : seen) EXPECT_EQ(universes, seen[0]);
}

TEST(KVR_DmxIoInterfaceTest, PortGendersAndRdmPorts) {
  FakeDmxDevice none("N", {});
  EXPECT_TRUE(none.areAllPortsFemale());
  EXPECT_TRUE(none.whichUniversesAreRdmCompatible().empty());

  FakeDmxDevice device("D", {kRdm, kOut, kRdm});
  EXPECT_TRUE(device.areAllPortsFemale());  // undetermined genders
  device.universe(1)->setPortGender(1);
  EXPECT_TRUE(device.areAllPortsFemale());
  device.universe(2)->setPortGender(0);
  EXPECT_FALSE(device.areAllPortsFemale());
  EXPECT_EQ(device.whichUniversesAreRdmCompatible(),
            (std::vector<KVR_DmxUniverse*>{device.getDmxUniverse(0), device.getDmxUniverse(2)}));
}

TEST(KVR_DmxIoInterfaceTest, SavedModesComeBackOnlyWhereSaved) {
  FakeDmxDevice device("D", {kRdm, kRdm});
  KVR_DmxUniverse* second = device.getDmxUniverse(1);
  second->setIoMode(4);
  device.saveIoModes();
  second->setIoMode(0);
  device.restoreIoModes();
  EXPECT_EQ(second->getIoMode(), 4);
  EXPECT_EQ(device.pGetExistingDmxUniverse(0), nullptr);

  // Invalidating touches neither the device nor the counters.
  static_cast<LoopbackDmxUniverse*>(second)->setIoMode(1);
  ASSERT_TRUE(device.open(true));
  static_cast<LoopbackDmxUniverse*>(second)->sendDmx(KVR_DmxSecuredBuffer(512));
  device.invalidateIoModes();
  EXPECT_EQ(second->getIoMode(), -1);
  EXPECT_EQ(second->getFramesCount(), 1u);
}

// A disconnection keeps the ports' modes for the reopen; any other state
// change leaves them not set.
TEST(KVR_DmxIoInterfaceTest, DeviceStateChangesSaveAndRestoreModes) {
  FakeDmxDevice device("D", {kRdm, kRdm});
  ASSERT_TRUE(device.open(true));
  device.getDmxUniverse(0)->setIoMode(1);
  device.getDmxUniverse(1)->setIoMode(3);

  device.close(KVR_DeviceState_ErrorDisconnected, 14);
  EXPECT_EQ(device.getDmxUniverse(0)->getIoMode(), -1);
  // Told again while already disconnected: the saved modes stay.
  device.setDeviceState(KVR_DeviceState_ErrorDisconnected, 14);
  ASSERT_TRUE(device.open(true));
  EXPECT_EQ(device.getDmxUniverse(0)->getIoMode(), 1);
  EXPECT_EQ(device.getDmxUniverse(1)->getIoMode(), 3);

  device.close(KVR_DeviceState_Closed, 0);
  EXPECT_EQ(device.getDmxUniverse(1)->getIoMode(), -1);
  device.getDmxUniverse(1)->setIoMode(3);
  ASSERT_TRUE(device.open(true));
  EXPECT_EQ(device.getDmxUniverse(1)->getIoMode(), 3);  // nothing was saved for this open
}

TEST(KVR_DmxIoInterfaceTest, ConfigurationListenersAreTold) {
  FakeDmxDevice device("D", {kOut});
  ConfigurationRecorder recorder;
  device.addDmxIoConfigurationChangeListener(&recorder);
  device.emitConfigurationChanged(&device);
  device.removeDmxIoConfigurationChangeListener(&recorder);
  device.emitConfigurationChanged(&device);
  EXPECT_EQ(recorder.devices, std::vector<KVR_Device*>{&device});
}

}  // namespace

// A send that reaches a device its bus let go while another call on it is
// still running (so the device is not deleted yet) fails as "disconnected"
// and touches nothing; the device goes when that other call ends.
TEST(KVR_DmxIoInterfaceTest, SendOnADeviceItsBusLetGoFailsAsDisconnected) {
  NoInterComLink noLink;
  {
    FakeBusFactory buses({KVR_BusType_ZelUsb});
    ASSERT_TRUE(KVR_Kavrone::getInstance().enableBus(KVR_BusType_ZelUsb));
    FakeBus& bus = *buses.bus(KVR_BusType_ZelUsb);
    auto* device = new FakeDmxDevice("D", {kOut});
    std::atomic<bool> deleted{false};
    device->setDeletionFlag(&deleted);
    ASSERT_TRUE(device->open(true));
    LoopbackDmxUniverse* universe = device->universe(0);
    ASSERT_NE(universe, nullptr);
    universe->setIoMode(1);
    KVR_DmxSecuredBuffer frame(512);
    ASSERT_TRUE(universe->sendDmx(frame));
    const unsigned long long sent = universe->getFramesCount();
    {
      KVR_Device::CallGuard otherCall(*device);
      bus.destroy(device);
      bus.purgeDevices();
      EXPECT_FALSE(deleted);
      EXPECT_FALSE(universe->sendDmx(frame));
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
      EXPECT_EQ(universe->getFramesCount(), sent);
    }
    EXPECT_TRUE(deleted);
    // The buses go with the library, before the factory that counts them.
    KVR_Kavrone::destroyInstance();
  }
}
