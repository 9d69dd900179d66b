#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "support/FakeBusFactory.h"
#include "support/FakeInterComLink.h"

// A device its bus frees while a call on it is in progress: the call keeps
// the memory, ends with "device disconnected", and the device goes after it.
namespace {

// Runs an action when the device it listens to reaches a state.
class OnState : public KVR_Device::DeviceStateChangeListener {
 public:
  OnState(KVR_DeviceState state, std::function<void()> action) : m_state(state), m_action(std::move(action)) {}
  void onDeviceStateChange(KVR_Device*, KVR_DeviceState, KVR_DeviceState newState) override {
    if (newState == m_state) m_action();
  }

 private:
  KVR_DeviceState m_state;
  std::function<void()> m_action;
};

class KVR_DeviceReleaseTest : public ::testing::Test {
 protected:
  void TearDown() override { KVR_Kavrone::destroyInstance(); }

  KVR_Kavrone& library() { return KVR_Kavrone::getInstance(); }

  // Outlives the library, which TearDown destroys.
  NoInterComLink noLink;
};

using Release = std::function<void(FakeBus& bus, FakeDevice* device)>;
struct ReleaseCase {
  const char* name;
  Release release;
};

const ReleaseCase kReleases[] = {
    {"disableBus", [](FakeBus&, FakeDevice*) { KVR_Kavrone::getInstance().disableBus(KVR_BusType_ZelUsb); }},
    {"destroyInstance", [](FakeBus&, FakeDevice*) { KVR_Kavrone::destroyInstance(); }},
    {"unplug and purge",
     [](FakeBus& bus, FakeDevice* device) {
       bus.unplug(device);
       bus.purgeDevices();
     }},
};

TEST_F(KVR_DeviceReleaseTest, ACallInProgressOnAnotherThreadKeepsTheDeviceUntilItEnds) {
  for (const ReleaseCase& each : kReleases) {
    SCOPED_TRACE(each.name);
    FakeBusFactory buses({KVR_BusType_ZelUsb});
    ASSERT_TRUE(library().enableBus(KVR_BusType_ZelUsb));
    FakeDevice* device = buses.bus(KVR_BusType_ZelUsb)->plug("D");
    ASSERT_TRUE(device->open(true));
    std::atomic<bool> deleted{false};
    device->setDeletionFlag(&deleted);
    FakeDevice::Gate gate;
    device->setTransferGate(&gate);

    bool sent = true;
    KVR_ErrorCode error = 0;
    std::thread host([&] {
      sent = device->transfer();
      error = KVR_Object::getLastError();
    });
    gate.waitEntered();
    each.release(*buses.bus(KVR_BusType_ZelUsb), device);
    EXPECT_FALSE(deleted);
    gate.open();
    host.join();

    EXPECT_FALSE(sent);
    EXPECT_EQ(error, KVR_Error_DeviceDisconnected);
    EXPECT_TRUE(deleted);
    KVR_Kavrone::destroyInstance();
    EXPECT_EQ(buses.live.load(), 0);
  }
}

TEST_F(KVR_DeviceReleaseTest, AListenerInsideACallMayFreeTheDevice) {
  // The state listener runs on the thread in the call, with the device mutex
  // held: freeing the device there must neither wait for that call nor pull
  // the device out from under it.
  for (const ReleaseCase& each : {kReleases[0], kReleases[1]}) {
    SCOPED_TRACE(each.name);
    FakeBusFactory buses({KVR_BusType_ZelUsb});
    ASSERT_TRUE(library().enableBus(KVR_BusType_ZelUsb));
    FakeBus& bus = *buses.bus(KVR_BusType_ZelUsb);
    FakeDevice* device = bus.plug("D");
    std::atomic<bool> deleted{false};
    device->setDeletionFlag(&deleted);
    OnState onOpen(KVR_DeviceState_Open, [&] {
      each.release(bus, device);
      EXPECT_FALSE(deleted);
    });
    device->addDeviceStateChangeListener(&onOpen);

    EXPECT_FALSE(device->open(true));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
    EXPECT_TRUE(deleted);
    KVR_Kavrone::destroyInstance();
    EXPECT_EQ(buses.live.load(), 0);
  }
}

TEST_F(KVR_DeviceReleaseTest, AWaitForAnotherInstanceFailsWhenTheDeviceLeaves) {
  FakeBus bus(KVR_BusType_ZelUsb);
  FakeDevice* device = bus.plug("D");
  device->changeState(KVR_DeviceState_BusyByAnotherApp);
  // Held here, the mutex comes free only once the request waits.
  KVR_MutexLocker held(device);
  std::thread leaver([&] {
    KVR_MutexLocker locker(device);
    bus.unplug(device);
  });
  EXPECT_FALSE(device->closeDeviceInOtherKvrInstance(60000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
  leaver.join();
}

}  // namespace
