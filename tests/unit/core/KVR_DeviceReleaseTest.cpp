#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_WaitCondition.h"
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

// A device that counts its deletions and the holds of its mutex taken or
// waited for, so a test knows a thread is in the count before it frees the
// device.
class WatchedDevice : public FakeDevice {
 public:
  explicit WatchedDevice(std::atomic<int>& deletions)
      : KVR_Object("WatchedDevice"), FakeDevice("W"), m_deletions(deletions) {}
  ~WatchedDevice() override { ++m_deletions; }

  std::atomic<int> holdsEntered{0};

 protected:
  void pHolderEntered() override {
    KVR_Device::pHolderEntered();
    ++holdsEntered;
  }

 private:
  std::atomic<int>& m_deletions;
};

// Frees a device the bus keeps in its destroyed list: by a purge, or by
// deleting the bus.
struct FreeCase {
  const char* name;
  std::function<void(std::unique_ptr<FakeBus>& bus)> free;
};

const FreeCase kFrees[] = {
    {"purge", [](std::unique_ptr<FakeBus>& bus) { bus->purgeDevices(); }},
    {"bus deleted", [](std::unique_ptr<FakeBus>& bus) { bus.reset(); }},
};

TEST(KVR_DeviceMutexReleaseTest, AThreadBlockedOnTheMutexKeepsTheDeviceAndTheLastUnlockFreesIt) {
  for (const FreeCase& each : kFrees) {
    SCOPED_TRACE(each.name);
    auto bus = std::make_unique<FakeBus>(KVR_BusType_ZelUsb);
    std::atomic<int> deletions{0};
    auto* device = new WatchedDevice(deletions);
    bus->destroy(device);

    // This thread holds the mutex and frees the device while holding it.
    device->lock();
    const int entered = device->holdsEntered.load();
    KVR_DeviceState seen = -1;
    std::thread blocked([&] {
      device->lock();
      seen = device->getDeviceState();
      device->unlock();
    });
    while (device->holdsEntered.load() == entered) std::this_thread::yield();

    each.free(bus);
    EXPECT_EQ(deletions.load(), 0);
    device->unlock();
    blocked.join();
    EXPECT_EQ(seen, KVR_DeviceState_Destroyed);
    EXPECT_EQ(deletions.load(), 1);
  }
}

TEST(KVR_DeviceMutexReleaseTest, AThreadWaitingOnAConditionOverTheMutexKeepsItsHold) {
  auto bus = std::make_unique<FakeBus>(KVR_BusType_ZelUsb);
  std::atomic<int> deletions{0};
  auto* device = new WatchedDevice(deletions);
  bus->destroy(device);
  KVR_WaitCondition condition;
  std::atomic<bool> holding{false};
  std::thread waiter([&] {
    device->lock();
    holding = true;
    condition.wait(device);
    device->unlock();
  });
  while (!holding) std::this_thread::yield();
  // Taken only once the waiter sits in the wait.
  device->lock();
  bus->purgeDevices();
  condition.wakeAll();
  device->unlock();
  waiter.join();
  EXPECT_EQ(deletions.load(), 1);
}

TEST(KVR_DeviceMutexReleaseTest, EachRecursiveHoldCountsAndALostTryLockDoesNot) {
  auto bus = std::make_unique<FakeBus>(KVR_BusType_ZelUsb);
  std::atomic<int> deletions{0};
  auto* device = new WatchedDevice(deletions);
  bus->destroy(device);
  device->lock();
  device->lock();
  bool taken = true;
  std::thread loser([&] { taken = device->tryLock(); });
  loser.join();
  EXPECT_FALSE(taken);

  bus->purgeDevices();
  device->unlock();
  EXPECT_EQ(deletions.load(), 0);
  EXPECT_EQ(device->getLockCount(), 1);
  // A stray unlock from a thread without a hold takes nothing away.
  std::thread stray([&] { device->unlock(); });
  stray.join();
  EXPECT_EQ(deletions.load(), 0);
  device->unlock();
  EXPECT_EQ(deletions.load(), 1);
}

TEST(KVR_DeviceMutexReleaseTest, AWaitForAStateChangeOfADestroyedDeviceFailsAtOnce) {
  // State 12 is final: a wait for the next change would never end and would
  // keep the device for ever.
  FakeBus bus(KVR_BusType_ZelUsb);
  FakeDevice* device = bus.plug("D");
  bus.unplug(device);
  KVR_SET_ERROR(0, "");
  EXPECT_FALSE(device->waitForStateChange(60000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
  EXPECT_EQ(device->getLockCount(), 0);
}

}  // namespace
