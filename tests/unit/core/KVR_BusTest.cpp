#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "kavrone/core/KVR_BusConfiguration.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "support/FakeBus.h"

namespace {

// Tells whether the object it watches was deleted.
class DeletionWatch : public DestroyedObjectListener {
 public:
  void onObjectDestroyed(KVR_ApiObject*) override { deleted = true; }
  std::atomic<bool> deleted{false};
};

class NullHotPlug : public KVR_Bus::CallBackHotPlug {
 public:
  bool onDeviceArrival(KVR_Device*, int, const KVR_BusType&, const std::string&, const std::string&) override {
    return false;
  }
  bool onDeviceLeft(KVR_Device*, const KVR_BusType&) override { return false; }
  void onDeviceListChanged() override {}
};

TEST(KVR_BusTest, BusTypeNames) {
  const std::pair<KVR_BusType, const char*> cases[] = {{0, "ZelUsb"}, {1, "ZelUsb-Secondary"}, {2, "ZelNet"},
                                                       {3, "ArtNet"}, {4, "Unknown Bus"},      {-1, "Unknown Bus"}};
  for (const auto& [type, name] : cases) EXPECT_EQ(KVR_Bus::getNameForBusType(type), name) << type;
}

TEST(KVR_BusTest, UidIndexKeepsOrderAndForgetsEveryEntryOfARemovedDevice) {
  FakeBus bus(KVR_BusType_ZelUsb);
  FakeDevice first("U"), second("U");
  bus.addToIndex(&first);
  bus.addToIndex(&second);
  bus.addToIndex(&first);
  EXPECT_EQ(bus.getDevice("U"), &first);
  EXPECT_EQ(bus.getDeviceByUid("U"), (std::list<KVR_Device*>{&first, &second, &first}));

  bus.removeFromIndex(&first);
  EXPECT_EQ(bus.getDeviceByUid("U"), (std::list<KVR_Device*>{&second}));
  EXPECT_EQ(bus.getDevice("U"), &second);
  bus.removeFromIndex(&second);
  EXPECT_EQ(bus.getDevice("U"), nullptr);
  EXPECT_EQ(bus.getDeviceByTransportKey("U"), nullptr);
}

TEST(KVR_BusTest, DestroyedDeviceStaysReadableUntilPurged) {
  FakeBus bus(KVR_BusType_ZelUsb);
  FakeDevice* device = bus.plug("D1");
  ASSERT_TRUE(device->open(true));
  DeletionWatch watch;
  device->addObjectDestroyedListener(&watch);

  bus.unplug(device);
  EXPECT_EQ(bus.getDevice("D1"), nullptr);
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Destroyed);
  EXPECT_EQ(device->getDeviceStateName(), "Device Destroyed");
  EXPECT_FALSE(watch.deleted);

  bus.purgeDevices();
  EXPECT_TRUE(watch.deleted);
  bus.purgeDevices();  // the destroyed list is empty now
}

TEST(KVR_BusTest, AFreedDeviceLetsAThreadWaitingForItsStateLeaveFirst) {
  auto* bus = new FakeBus(KVR_BusType_ZelUsb);
  FakeDevice* device = bus->plug("D1");
  std::atomic<bool> waiting{false};
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    KVR_MutexLocker locker(device);
    waiting = true;  // the mutex is held until the wait releases it
    woken = device->waitForStateChange(60000);
  });
  while (!waiting) std::this_thread::yield();

  // The bus frees its live device: state 12 wakes the waiter, which must get
  // the mutex back and leave before the device goes.
  delete bus;
  waiter.join();
  EXPECT_TRUE(woken);
}

TEST(KVR_BusTest, TryLockAllBacksOffWhenADeviceIsHeldElsewhere) {
  FakeBus bus(KVR_BusType_ZelUsb);
  FakeDevice* first = bus.plug("D1");
  FakeDevice* second = bus.plug("D2");
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    KVR_MutexLocker locker(second);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();

  EXPECT_FALSE(bus.tryLockAll());
  EXPECT_EQ(bus.getLockCount(), 0);
  EXPECT_EQ(first->getLockCount(), 0);
  release = true;
  holder.join();

  ASSERT_TRUE(bus.tryLockAll());
  EXPECT_EQ(second->getLockCount(), 1);
  bus.unlockAll();
  EXPECT_EQ(bus.getLockCount(), 0);
  EXPECT_EQ(second->getLockCount(), 0);
}

// unlockAll lets go of the devices lockAll took, whatever the list became in
// between: one that left is let go of, one that came is left alone.
TEST(KVR_BusTest, UnlockAllUndoesWhatLockAllTookWhileTheListChanges) {
  FakeBus bus(KVR_BusType_ZelUsb);
  FakeDevice* leaving = bus.plug("D1");
  bus.lockAll();
  EXPECT_EQ(leaving->getLockCount(), 1);
  bus.unplug(leaving);
  FakeDevice* arriving = bus.plug("D2");
  EXPECT_EQ(arriving->getLockCount(), 0);
  bus.unlockAll();
  EXPECT_EQ(bus.getLockCount(), 0);
  EXPECT_EQ(leaving->getLockCount(), 0);
  EXPECT_EQ(arriving->getLockCount(), 0);
  EXPECT_TRUE(arriving->tryLock());
  arriving->unlock();
  bus.purgeDevices();
}

TEST(KVR_BusTest, HotPlugListenerMembership) {
  FakeBus bus(KVR_BusType_ZelNet);
  NullHotPlug listener;
  EXPECT_FALSE(bus.hasCallBackHotPlug(&listener));
  bus.addCallBackHotPlug(&listener);
  bus.addCallBackHotPlug(&listener);
  EXPECT_TRUE(bus.hasCallBackHotPlug(&listener));
  bus.removeCallBackHotPlug(&listener);
  EXPECT_FALSE(bus.hasCallBackHotPlug(&listener));
}

unsigned crcOf(const std::string& text, unsigned start) {
  unsigned crc = start;
  for (char c : text) crc = KVR_Crc16Ccitt_update(static_cast<unsigned char>(c), crc) & 0xFFFF;
  return crc;
}

TEST(KVR_BusTest, Crc16CcittCheckValues) {
  EXPECT_EQ(crcOf("123456789", 0x0000), 0x31C3u);  // XMODEM
  EXPECT_EQ(crcOf("123456789", 0xFFFF), 0x29B1u);  // CCITT-FALSE
  EXPECT_EQ(crcOf("", 0x1D0F), 0x1D0Fu);
  // A start value wider than 16 bits still indexes inside the table.
  EXPECT_EQ(KVR_Crc16Ccitt_update('1', 0xABCDEF) & 0xFFFF, KVR_Crc16Ccitt_update('1', 0xCDEF) & 0xFFFF);
}

}  // namespace
