/*
 * Drives the libusb event thread over the fake backend and checks the limit on pending transfers,
 * the thread check for waiting calls and the delivery of hotplug notices. A typical test submits
 * or raises something on its own thread, lets the backend complete it and calls waitIdle() before
 * it reads what the callback left behind. The fixture supplies started events and an open pipe.
 * The standalone test builds its own pair because it needs events that were never started.
 */
#ifdef KAVRONE_WITH_LIBUSB

#include <gtest/gtest.h>

#include "support/TestErrors.h"
#include "unit/platform/linux/FakeUsbBusFixture.h"

namespace {

using KVR_LibUsbEventsTest = FakeUsbBusFixture;

TEST_F(KVR_LibUsbEventsTest, EleventhPendingTransferOfTheBusFailsAndSubmitsNothing) {
  // Two devices of one bus share its ten places.
  auto second = backend.addDevice(0x6244, 0x0481, 0x0102, 1, {2}, 8);
  // The fixture's teardown knows only its own pipe, so this one has to be released at the end of
  // the test or its handle would still count as open.
  KVR_LibUsbTransfert* other = newPipe(second);
  ASSERT_TRUE(other->open());
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, buffer, 4, 100)) << i;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(other->startAsynchronousTransfer(0x02, buffer, 4, 100)) << i;
  EXPECT_EQ(events.getPendingCount(), KVR_LibUsbEvents::MaxPendingTransfers);
  clearError();
  // Six transfers on one pipe and four on the other fill the ten places. This one is refused
  // before it reaches the backend, so the submit count stays at 10.
  EXPECT_FALSE(other->startAsynchronousTransfer(0x02, buffer, 4, 100));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_EQ(backend.submits(), 10u);
  // One completion frees one place.
  ASSERT_TRUE(backend.completeOldest());
  ASSERT_TRUE(backend.waitIdle());
  EXPECT_TRUE(other->startAsynchronousTransfer(0x02, buffer, 4, 100));
  // The freed place belongs to the bus, not to a pipe: the other pipe has just taken it, which
  // makes ten again and leaves none for this one.
  EXPECT_FALSE(pipe->startAsynchronousTransfer(0x81, buffer, 4, 100));
  backend.completeAll();
  ASSERT_TRUE(backend.waitIdle());
  EXPECT_EQ(events.getPendingCount(), 0u);
  other->removeAsynchronousTransferCallback(&callback);
  other->releaseReference();
}

TEST_F(KVR_LibUsbEventsTest, CompletionCallbackMayStartTheNextTransfer) {
  int restarts = 0;
  // The action runs inside the completion callback. The first transfer plus three restarts make
  // four; the fourth completion raises the counter to 4 and starts nothing, so the count of
  // pending transfers can return to zero.
  callback.action = [this, &restarts] {
    if (++restarts <= 3) {
      EXPECT_TRUE(pipe->startAsynchronousTransfer(0x02, buffer, 4, 100));
    }
  };
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, buffer, 4, 100));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(backend.completeOldest()) << i;
    ASSERT_TRUE(backend.waitIdle());
  }
  EXPECT_EQ(callback.done().size(), 4u);
  EXPECT_EQ(backend.submits(), 4u);
  EXPECT_EQ(events.getPendingCount(), 0u);
}

TEST_F(KVR_LibUsbEventsTest, WaitingCallsAreRefusedOnTheEventThreadOnly) {
  // Written on the event thread and read on this one, hence atomic. Both start at values the test
  // does not expect, so a callback that never ran would fail it.
  std::atomic<bool> allowed{true};
  std::atomic<int> error{-1};
  callback.action = [this, &allowed, &error] {
    clearError();
    allowed = events.checkCallingThread();
    error = KVR_Object::getLastError();
  };
  EXPECT_TRUE(events.checkCallingThread());
  EXPECT_FALSE(events.isEventThread());
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, buffer, 4, 100));
  ASSERT_TRUE(backend.completeOldest());
  ASSERT_TRUE(backend.waitIdle());
  EXPECT_FALSE(allowed);
  EXPECT_EQ(error, KVR_Error_WrongThread);
}

// Notices are added on the event thread while the test reads them on its own, so both sides take
// the mutex.
class RecordingHotplugListener : public KVR_UsbHotplugListener {
 public:
  explicit RecordingHotplugListener(KVR_LibUsbEvents& events) : m_events(events) {}
  void onUsbDeviceHotplug(const KVR_UsbDeviceInfo& info, bool arrived) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    notices.push_back({KVR_UsbDevicePath(info), arrived, m_events.isEventThread()});
  }
  struct Notice {
    std::string path;
    bool arrived;
    bool onEventThread;
  };
  // Returns a copy and leaves the list as it is: the count of 2 after the deregistration still
  // includes the earlier notices.
  std::vector<Notice> taken() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return notices;
  }

 private:
  KVR_LibUsbEvents& m_events;
  std::mutex m_mutex;
  std::vector<Notice> notices;
};

TEST_F(KVR_LibUsbEventsTest, HotplugNoticesOfTheMakerRunOnTheEventThreadUntilDeregistered) {
  RecordingHotplugListener listener(events);
  ASSERT_TRUE(events.registerHotplug(0x6244, &listener));
  EXPECT_TRUE(events.isHotplugRegistered());
  auto arrived = backend.addDevice(0x6244, 0x0481, 0x0102, 1, {3}, 12);
  auto foreign = backend.addDevice(0x0962, 0x0100, 0x0100, 1, {5}, 13);
  backend.raiseHotplug(arrived, true);
  backend.raiseHotplug(foreign, true);  // another vendor: not for this listener
  backend.raiseHotplug(arrived, false);
  ASSERT_TRUE(backend.waitIdle());
  std::vector<RecordingHotplugListener::Notice> notices = listener.taken();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].path, "USB#VID_6244&PID_0481#BUS001&PORT3&ADDR012");
  EXPECT_TRUE(notices[0].arrived);
  EXPECT_FALSE(notices[1].arrived);
  EXPECT_TRUE(notices[0].onEventThread && notices[1].onEventThread);
  // The listener is a local and is gone before the fixture stops the events, so it must not stay
  // registered past this test.
  events.deregisterHotplug();
  EXPECT_FALSE(events.isHotplugRegistered());
  backend.raiseHotplug(arrived, true);
  ASSERT_TRUE(backend.waitIdle());
  EXPECT_EQ(listener.taken().size(), 2u);
}

TEST(KVR_LibUsbEventsStandaloneTest, NoHotplugOnTheSystemIsReportedAndStopEndsTheThread) {
  FakeUsbBackend backend;
  backend.setHotplugSupported(false);
  KVR_LibUsbEvents events(backend);
  events.stop();  // never started: nothing to do
  ASSERT_TRUE(events.start());
  EXPECT_TRUE(events.isRunning());
  RecordingHotplugListener listener(events);
  clearError();
  EXPECT_FALSE(events.registerHotplug(0x6244, &listener));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_FALSE(events.isHotplugRegistered());
  events.stop();
  EXPECT_FALSE(events.isRunning());
  // It starts again after a stop.
  ASSERT_TRUE(events.start());
  EXPECT_TRUE(events.isRunning());
}

}  // namespace

#endif  // KAVRONE_WITH_LIBUSB
