#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using ZelUsbBusMutexHolderTest = SimUsbBusFixture;

// The bus lets a device go while another thread waits for the device's
// mutex; the waiter must come back from its lock on live memory. Relies on
// the device counting the threads that hold or wait for its mutex.
TEST_F(ZelUsbBusMutexHolderTest, AThreadWaitingForALeavingDevicesMutexReturnsCleanly) {
  // Either thread may come to the mutex first.
  for (bool waiterFirst : {true, false}) {
    SCOPED_TRACE(waiterFirst ? "waiter first" : "bus destruction first");
    makeBus();
    auto sim = plugAndSettle();
    KVR_Device* device = bus->getDevice(0u);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open(true));

    device->lock();
    std::atomic<pid_t> waiter{0};
    std::atomic<pid_t> destroyer{0};
    std::thread blocked;
    std::thread destroy;
    auto startWaiter = [&] {
      blocked = std::thread([&] {
        waiter = currentThreadId();
        device->lock();
        device->unlock();
      });
      return waitUntilBlocked(waiter);
    };
    // The bus goes, and its devices with it.
    auto startDestroyer = [&] {
      destroy = std::thread([&] {
        destroyer = currentThreadId();
        bus.reset();
      });
      return waitUntilBlocked(destroyer);
    };
    const bool bothBlocked = waiterFirst ? startWaiter() && startDestroyer() : startDestroyer() && startWaiter();
    EXPECT_TRUE(bothBlocked);
    device->unlock();
    if (blocked.joinable()) blocked.join();
    if (destroy.joinable()) destroy.join();
    EXPECT_EQ(bus, nullptr);
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
    reports.clear();
  }
}

}  // namespace
