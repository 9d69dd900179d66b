#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kavrone/zel/usb/KVR_UsbInterface.h"
#include "kavrone/zel/usb/KVR_UsbTransfert.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbFixture.h"

namespace {

using KVR_UsbTransfertTest = SimUsbFixture;

// Counts completions and where they ran.
class CountingCallback : public KVR_UsbTransfert::AsynchronousTransferCallback {
 public:
  explicit CountingCallback(SimUsbHost& host) : m_host(host) {}
  void onAsynchronousTransferDone(uint8_t endpoint, KVR_ErrorCode error, uint32_t transferred) override {
    lastEndpoint = endpoint;
    lastError = error;
    lastCount = transferred;
    if (m_host.isCompletionThread()) ++onCompletionThread;
    ++calls;
  }
  std::atomic<int> calls{0};
  std::atomic<int> onCompletionThread{0};
  std::atomic<int> lastEndpoint{-1};
  std::atomic<int> lastError{-1};
  std::atomic<uint32_t> lastCount{0};

 private:
  SimUsbHost& m_host;
};

// A pipe whose serial text is the given one.
SimUsbTransfert* pipeWithSerial(SimUsbHost& host, const std::string& serial) {
  auto device = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0100, "Sim", serial);
  host.plug(device);
  return host.createTransfert(device->path());
}

TEST_F(KVR_UsbTransfertTest, SameDeviceBySerialText) {
  struct Case {
    const char* pipeSerial;
    uint32_t vendorId;
    uint32_t productId;
    const char* serial;
    bool same;
  } const cases[] = {
      {"00012a", 0x6244, 0x481, "12A", true},   // leading zeros and case do not matter
      {"0", 0x6244, 0x481, "00", false},        // both read as 0: nothing known
      {"0", 0x6244, 0x481, "0", true},          // the same text
      {"00012a", 0x6244, 0x481, "", true},      // an empty serial matches
      {"00012a", 0x6244, 0x482, "12A", false},  // other product
      {"00012a", 0x6245, 0x481, "12A", false},  // other vendor
      {"00012a", 0x6244, 0x481, "12B", false}, {"zz", 0x6244, 0x481, "zz", true},  // unreadable but identical
      {"zz", 0x6244, 0x481, "ZZ", false},
  };
  for (const Case& c : cases) {
    SimUsbTransfert* other = pipeWithSerial(host, c.pipeSerial);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->isSameDevice(c.vendorId, c.productId, c.serial), c.same)
        << c.pipeSerial << " against " << c.serial;
    other->releaseReference();
  }
}

TEST_F(KVR_UsbTransfertTest, SerialValueIsHexadecimal) {
  struct Case {
    const char* serial;
    bool ok;
    uint32_t value;
  } const cases[] = {{"00A1", true, 161}, {"00012a", true, 0x12A}, {"xyz", false, 0}, {"", false, 0}};
  for (const Case& c : cases) {
    SimUsbTransfert* other = pipeWithSerial(host, c.serial);
    ASSERT_NE(other, nullptr);
    bool ok = !c.ok;
    uint32_t value = other->getSerialNumberValue(&ok);
    EXPECT_EQ(ok, c.ok) << c.serial;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.serial;
    }
    other->releaseReference();
  }
}

TEST_F(KVR_UsbTransfertTest, WaitForLeftEndsWhenSetLeftRuns) {
  WakeOnlyClock clock;
  std::thread marker([&] {
    // Marks the pipe once the waiter is inside its wait: the wait cannot
    // have ended by itself, as this clock's waits end only when woken.
    while (clock.waits() == 0) std::this_thread::yield();
    pipe->setLeft();
  });
  EXPECT_TRUE(pipe->waitForLeft(5000));
  marker.join();
  EXPECT_EQ(clock.getElapsedMilliSeconds(), 0u);
  // Afterwards at once, without waiting.
  EXPECT_TRUE(pipe->waitForLeft(5000));
  EXPECT_EQ(clock.waits(), 1);
}

TEST_F(KVR_UsbTransfertTest, WaitForLeftTimesOut) {
  ManualClock clock;
  clearError();
  EXPECT_FALSE(pipe->waitForLeft(5000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(clock.getElapsedMilliSeconds(), 5000u);
}

TEST_F(KVR_UsbTransfertTest, PendingWaitFollowsTheCompletion) {
  ManualClock clock;
  CountingCallback callback(host);
  pipe->addAsynchronousTransferCallback(&callback);
  // Nothing pending: true without waiting, whatever the limit.
  EXPECT_TRUE(pipe->waitForPendingTransfers(5000, true, true));
  EXPECT_EQ(clock.getElapsedMilliSeconds(), 0u);

  device->addFault(SimFault::endpoint(0x02).hold());
  uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, frame, sizeof frame, 1000));
  EXPECT_TRUE(pipe->isEndpointBusy(0x02));
  EXPECT_FALSE(pipe->isEndpointBusy(0x82));
  EXPECT_TRUE(pipe->hasPendingTransfer(false, true));
  EXPECT_FALSE(pipe->hasPendingTransfer(true, false));
  clearError();
  EXPECT_FALSE(pipe->waitForPendingTransfers(5000, true, true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_EQ(clock.getElapsedMilliSeconds(), 5000u);
  // Only IN transfers asked for: none pending.
  EXPECT_TRUE(pipe->waitForPendingTransfers(5000, true, false));
  EXPECT_EQ(callback.calls.load(), 0);

  host.releaseHeld();
  ASSERT_TRUE(host.waitIdle());
  EXPECT_TRUE(pipe->waitForPendingTransfers(5000, true, true));
  EXPECT_EQ(callback.calls.load(), 1);
  EXPECT_EQ(callback.onCompletionThread.load(), 1);
  EXPECT_EQ(callback.lastEndpoint.load(), 0x02);
  EXPECT_EQ(callback.lastError.load(), KVR_Error_NoError);
  EXPECT_EQ(callback.lastCount.load(), 8u);
  EXPECT_TRUE(pipe->waitForCallbacksIdle(0));
  pipe->removeAsynchronousTransferCallback(&callback);
}

// The pending wait is ended by the completion's wake, not by its limit.
TEST_F(KVR_UsbTransfertTest, PendingWaitWakesOnCompletion) {
  WakeOnlyClock clock;
  device->addFault(SimFault::endpoint(0x02).hold());
  uint8_t frame[4] = {};
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, frame, sizeof frame, 1000));
  std::thread releaser([&] {
    while (clock.waits() == 0) std::this_thread::yield();
    host.releaseHeld();
  });
  EXPECT_TRUE(pipe->waitForPendingTransfers(5000, true, true));
  releaser.join();
  EXPECT_EQ(clock.getElapsedMilliSeconds(), 0u);
}

// A clock whose sleeps of the given length block until opened: a blocking
// transfer with that latency stays inside the pipe, holding its lock.
class GatedSleepClock : public KVR_Clock {
 public:
  explicit GatedSleepClock(uint64_t gatedMs) : m_gatedMs(gatedMs) {}
  uint64_t getElapsedMicroSeconds() const override { return 0; }
  void sleepMilliSeconds(uint64_t ms) const override {
    if (ms != m_gatedMs) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sleeping = true;
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
  }
  bool waitCondition(KVR_WaitCondition& condition, KVR_Mutex& mutex, uint64_t ms) const override {
    return condition.wait(&mutex, ms == KVR_WaitCondition::Infinite ? ms : std::min<uint64_t>(ms, 20000));
  }
  bool waitUntilSleeping() const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_sleeping; });
  }
  void open() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  uint64_t m_gatedMs;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  mutable bool m_sleeping = false;
  mutable bool m_open = false;
  KVR_ScopedSeam<const KVR_Clock> m_installed{this};
};

// A completion finishes, and wakes a pending wait, while another thread's
// blocking transfer still holds the pipe.
TEST_F(KVR_UsbTransfertTest, CompletionDoesNotWaitForABlockingTransfer) {
  GatedSleepClock clock(777);
  device->addFault(SimFault::endpoint(0x02).hold());
  uint8_t frame[4] = {};
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, frame, sizeof frame, 1000));
  device->addFault(SimFault::requestIn(0x25).latency(777));
  std::atomic<bool> blockingDone{false};
  std::thread blocking([&] {
    uint8_t date[8] = {};
    uint32_t got = 0;
    EXPECT_TRUE(pipe->readVendorRequest(0x25, 0, 0, date, sizeof date, &got, 1000));
    blockingDone = true;
  });
  ASSERT_TRUE(clock.waitUntilSleeping());
  std::thread waiter([&] { EXPECT_TRUE(pipe->waitForPendingTransfers(5000, true, true)); });
  host.releaseHeld();
  EXPECT_TRUE(host.waitIdle());
  waiter.join();
  EXPECT_FALSE(blockingDone.load());  // both ended while it still ran
  clock.open();
  blocking.join();
}

// A callback still running makes the idle wait fail with 17.
TEST_F(KVR_UsbTransfertTest, CallbacksIdleWaitTimesOutWhileACallbackRuns) {
  struct Blocking : KVR_UsbTransfert::AsynchronousTransferCallback {
    std::atomic<bool> entered{false};
    std::atomic<bool> leave{false};
    void onAsynchronousTransferDone(uint8_t, KVR_ErrorCode, uint32_t) override {
      entered = true;
      while (!leave) std::this_thread::yield();
    }
  } callback;
  pipe->addAsynchronousTransferCallback(&callback);
  uint8_t frame[4] = {};
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, frame, sizeof frame, 1000));
  while (!callback.entered) std::this_thread::yield();
  {
    ManualClock clock;
    clearError();
    EXPECT_FALSE(pipe->waitForCallbacksIdle(100));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  }
  callback.leave = true;
  ASSERT_TRUE(host.waitIdle());
  EXPECT_TRUE(pipe->waitForCallbacksIdle(100));
  pipe->removeAsynchronousTransferCallback(&callback);
}

TEST_F(KVR_UsbTransfertTest, VendorRequestsGoOutWithTheirSetupPacket) {
  uint8_t code[4];
  uint32_t count = 99;
  ASSERT_TRUE(pipe->readVendorRequest(0x09, 0, 0, code, 4, &count, 1000));
  EXPECT_EQ(count, 4u);
  uint8_t mode[1] = {0};
  ASSERT_TRUE(pipe->writeControlTransfert(0x06, 2, 0, mode, 1, &count, 5000));
  auto controls = device->log().controls();
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].setup, (std::array<uint8_t, 8>{0xC0, 0x09, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}));
  EXPECT_EQ(controls[1].setup, (std::array<uint8_t, 8>{0x40, 0x06, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(device->log().count(simusb::out(0x06, 2, 0, {0})), 1u);
}

TEST_F(KVR_UsbTransfertTest, TheLastReleaseDestroys) {
  SimUsbTransfert* other = host.createTransfert(device->path());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(host.livePipes(), 2);
  other->addReference();
  bool deleted = true;
  other->releaseReference(&deleted);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(host.livePipes(), 2);
  other->releaseReference(&deleted);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(host.livePipes(), 1);
}

// The creator lets go while the completion thread still holds the pending
// transfer's reference: whichever release comes last destroys, once.
TEST_F(KVR_UsbTransfertTest, ReleaseRacingACompletionIsClean) {
  for (int round = 0; round < 50; ++round) {
    SimUsbTransfert* other = host.createTransfert(device->path());
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->open());
    CountingCallback callback(host);
    other->addAsynchronousTransferCallback(&callback);
    uint8_t frame[4] = {};
    ASSERT_TRUE(other->startAsynchronousTransfer(0x02, frame, sizeof frame, 1000));
    bool deleted = true;
    other->releaseReference(&deleted);
    ASSERT_TRUE(host.waitIdle());
    EXPECT_EQ(callback.calls.load(), 1);
  }
  EXPECT_EQ(host.livePipes(), 1);
}

TEST(KVR_UsbInterfaceTest, IsTheUsbFacet) {
  struct Facet : KVR_UsbInterface {
    uint32_t getProductId() override { return 0x481; }
    uint32_t getVendorId() override { return 0x6244; }
    std::string getUsbDescriptorProductName() override { return ""; }
    std::string getPath() override { return ""; }
  } facet;
  EXPECT_EQ(facet.getInterfaceType(), KVR_InterfaceType_Usb);
  EXPECT_EQ(facet.getInterfaceName(), "USB");
}

}  // namespace
