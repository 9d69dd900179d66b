#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/KVR_Thread.h"
#include "support/FakeBusFactory.h"
#include "support/FakeInterComLink.h"
#include "support/HostDoubles.h"

namespace {

using Event = EnumerationRecorder::Event;

class KVR_EnumerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library().setSoftware(7, "Desk", new HostProfile({}, true));
    library().addCallBackEnumerate(&recorder);
  }
  void TearDown() override {
    library().removeCallBackEnumerate(&recorder);
    KVR_Kavrone::destroyInstance();
  }
  KVR_Kavrone& library() { return KVR_Kavrone::getInstance(); }
  FakeBus& enable(KVR_BusType type) {
    EXPECT_TRUE(library().enableBus(type));
    return *buses.bus(type);
  }

  NoInterComLink noLink;
  FakeBusFactory buses{{0, 1, 2, 3}};
  EnumerationRecorder recorder;
};

TEST_F(KVR_EnumerationTest, EachBusReportsOnceThenTheEndComesOnce) {
  FakeBus& usb = enable(0);
  FakeBus& net = enable(2);
  usb.setDiscovery([](FakeBus& bus) { bus.emitDeviceFound(0, "KELTO9A", "USB device: 1"); });

  ASSERT_TRUE(library().enumerate(true, false, true));
  std::vector<Event> events = recorder.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back(), (Event{"end", -1, 0, "", ""}));
  EXPECT_NE(std::find(events.begin(), events.end(), Event{"bus", 0, 0, "", ""}), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), Event{"bus", 2, 0, "", ""}), events.end());
  auto found = std::find(events.begin(), events.end(), Event{"found", 0, 0, "KELTO9A", "USB device: 1"});
  ASSERT_NE(found, events.end());
  EXPECT_LT(found, std::find(events.begin(), events.end(), Event{"bus", 0, 0, "", ""}));

  ASSERT_EQ(usb.enumerations().size(), 1u);
  ASSERT_EQ(net.enumerations().size(), 1u);
  EXPECT_EQ(usb.enumerations()[0].threadName, "EnumerateThread_ZelUsb");
  EXPECT_EQ(net.enumerations()[0].threadName, "EnumerateThread_ZelNet");
  for (FakeBus* bus : {&usb, &net}) {
    FakeBus::Enumeration run = bus->enumerations()[0];
    EXPECT_TRUE(run.keepTooOld);
    EXPECT_FALSE(run.keepTooNew);
    EXPECT_TRUE(run.third);
  }
  EXPECT_EQ(library().getBusEnumerateStatus(0), 0);
  EXPECT_FALSE(library().enumerateAssyncIsRunning());
}

TEST_F(KVR_EnumerationTest, AFailingBusMakesTheWholeEnumerationFail) {
  enable(0);
  enable(2).failEnumerationWith(36);

  EXPECT_FALSE(library().enumerate(false, false, false));
  EXPECT_EQ(KVR_Object::getLastError(), 62);
  std::vector<Event> events = recorder.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (Event{"end", -1, 62, "", ""}));
  EXPECT_EQ(recorder.count("end"), 1);
  EXPECT_NE(std::find(events.begin(), events.end(), Event{"bus", 2, 36, "", ""}), events.end());
  EXPECT_EQ(library().getBusEnumerateStatus(2), 36);
  EXPECT_EQ(library().getBusEnumerateStatus(0), 0);
  EXPECT_EQ(library().getBusEnumerateStatus(3), -1);
  enable(3);
  EXPECT_EQ(library().getBusEnumerateStatus(3), -1);
}

TEST_F(KVR_EnumerationTest, WithNoBusTheEnumerationEndsAtOnce) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(library().enumerate(false, false, false)) << round;
    EXPECT_FALSE(library().enumerateAssyncIsRunning());
  }
  EXPECT_EQ(recorder.events(), (std::vector<Event>{{"end", -1, 0, "", ""}, {"end", -1, 0, "", ""}}));
}

TEST_F(KVR_EnumerationTest, ARunningEnumerationRefusesASecondStartAndDisablingItsBus) {
  FakeBus& bus = enable(2);
  std::atomic<bool> release{false};
  bus.setDiscovery([&](FakeBus&) {
    while (!release) std::this_thread::yield();
  });
  ASSERT_TRUE(library().enumerateAssyncStart(false, false, false));
  EXPECT_FALSE(library().enumerateAssyncStart(false, false, false));
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  library().disableBus(2);
  EXPECT_EQ(KVR_Object::getLastError(), 24);
  EXPECT_TRUE(library().isBusEnabled(2));
  EXPECT_TRUE(library().enumerateAssyncIsRunning());

  release = true;
  EXPECT_TRUE(library().enumerateAssyncWaitFor());
  EXPECT_EQ(recorder.count("end"), 1);
  library().disableBus(2);
  EXPECT_FALSE(library().isBusEnabled(2));
}

TEST_F(KVR_EnumerationTest, AListenerRemovedDuringItsCallIsNotFreedUnderIt) {
  enable(0);
  auto listener = std::make_unique<EnumerationRecorder>();
  std::atomic<bool> inCall{false};
  std::atomic<bool> removing{false};
  std::atomic<bool> callDone{false};
  listener->beforeBusError = [&](KVR_BusType) {
    inCall = true;
    while (!removing) std::this_thread::yield();
    KVR_Thread::msleep(20, false);  // the removal is under way now
    library().getDeviceCount();     // a call that needs the library mutex
    callDone = true;
  };
  library().addCallBackEnumerate(listener.get());
  ASSERT_TRUE(library().enumerateAssyncStart(false, false, false));
  while (!inCall) std::this_thread::yield();

  std::atomic<bool> doneAtRemoval{false};
  std::thread remover([&] {
    removing = true;
    library().removeCallBackEnumerate(listener.get());
    doneAtRemoval = callDone.load();
  });
  remover.join();
  EXPECT_TRUE(doneAtRemoval);
  listener.reset();

  EXPECT_TRUE(library().enumerateAssyncWaitFor());
  EXPECT_EQ(recorder.count("end"), 1);
}

}  // namespace
