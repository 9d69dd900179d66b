/*
 * Plugs and unplugs simulated USB devices under a live bus and checks what the bus then lists,
 * registers and tells its listeners. The bus handles arrivals and removals in pool jobs, so the
 * tests trigger the host, wait with settle or one of the waitFor calls, and only then read the
 * counts in reports, context and bus. The listeners' answer, held in reports.accept, decides
 * whether a device enters or leaves the list, so it has to be set before the plug or unplug it is
 * meant for. Tests that loop over cases undo each round, because host and reports are shared by
 * the rounds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/runtime/KVR_Object.h"
#include "sim/usb/SimUsbTransfert.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using ZelUsbBusHotPlugTest = SimUsbBusFixture;

// Both rounds give one arrival report with the same status, name and description. Listing,
// registration and the list change follow only when the listener accepts.
TEST_F(ZelUsbBusHotPlugTest, AnArrivalIsListedOnceTheListenersAcceptIt) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepted" : "refused");
    makeBus();
    reports.accept = accept;
    auto device = plugAndSettle();
    std::vector<SimUsbBusReports::Report> arrivals = reports.arrivalReports();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].status, KVR_ZelBus::FoundUsable);
    EXPECT_EQ(arrivals[0].name, KVR_Device::getDeviceTypeNameForTypeId(simmodels::Plain.typeId));
    EXPECT_EQ(arrivals[0].description, "Usb Device: " + device->path());
    if (accept) {
      EXPECT_EQ(bus->getDeviceCount(), 1u);
      EXPECT_EQ(bus->getDeviceByPath(device->path()), arrivals[0].device);
      EXPECT_EQ(context.registered(), std::vector<KVR_Device*>{arrivals[0].device});
      EXPECT_EQ(reports.listChangeCount(), 1);
    } else {
      EXPECT_EQ(bus->getDeviceCount(), 0u);
      EXPECT_TRUE(context.registered().empty());
      EXPECT_EQ(reports.listChangeCount(), 0);
    }
    EXPECT_TRUE(reports.foundReports().empty());
    // The bus goes first, so the unplugging meets no listed device, and the clearing below leaves
    // empty reports for the next round.
    bus.reset();
    host.unplug(device);
    ASSERT_TRUE(host.waitIdle());
    reports.clear();
  }
}

// The probe is expected to run twice: once for the found report of 000201, which the enumeration
// builds, and once for the list change when 000202 arrives.
TEST_F(ZelUsbBusHotPlugTest, FoundAndListChangedReportsFindTheBusFree) {
  host.plug(makeDevice(0x481, 0x210, "000201"));
  ASSERT_TRUE(host.waitIdle());
  makeBus();
  // Atomic because the probe can run on a pool thread while the test thread waits.
  std::atomic<int> free{0};
  std::atomic<int> held{0};
  reports.probe = [&] {
    // No thread, this one included, holds the bus mutex.
    if (bus->getLockCount() == 0 && bus->tryLock()) {
      // A successful try leaves the mutex taken, so it is given back at once; otherwise the bus
      // work that follows the report would block.
      bus->unlock();
      ++free;
    } else {
      ++held;
    }
  };
  ASSERT_TRUE(bus->enumerate(false, false, false));
  plugAndSettle("000202");
  EXPECT_EQ(reports.foundReports().size(), 1u);
  EXPECT_EQ(reports.listChangeCount(), 1);
  EXPECT_EQ(free.load(), 2);
  EXPECT_EQ(held.load(), 0);
}

// The hot-plug listener and the listed device's state listener check from
// inside each call that another thread can take the bus mutex: for a new
// device, a device in state 10 that is plugged in again (its arrival gives
// it the pipe, or the host opens it without an arrival notice), and a device
// that restarts and is given its new pipe.
TEST_F(ZelUsbBusHotPlugTest, ArrivalAndStateListenersRunWithTheBusMutexFree) {
  // NewDevice tests the first arrival itself. The other three start from an open, listed device
  // and test how it gets back to the closed state.
  enum class Way { NewDevice, Replugged, OpenedAfterReplug, Restarted };
  struct Case {
    const char* name;
    Way way;
  };
  const Case cases[] = {{"new device", Way::NewDevice},
                        {"unplugged and plugged again", Way::Replugged},
                        {"opened after it was plugged again", Way::OpenedAfterReplug},
                        {"restarted", Way::Restarted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBus();
    BusFreeCount count(*bus);
    BusFreeStateCheck states(count);
    // Set before the plug for a new device, whose first arrival is the one under test. The other
    // ways set it further down, so that their first arrival adds nothing to the counts.
    if (c.way == Way::NewDevice) reports.arrivalProbe = [&] { count.check(); };
    auto sim = plugAndSettle();
    auto* device = dynamic_cast<KVR_ZelUsbDevice*>(bus->getDevice(0u));
    ASSERT_NE(device, nullptr);
    if (c.way != Way::NewDevice) {
      ASSERT_TRUE(device->open(true));
      // Added after the opening, so the calls counted below come from the device going away and
      // coming back, not from this open.
      device->addDeviceStateChangeListener(&states);
      reports.arrivalProbe = [&] { count.check(); };
      if (c.way == Way::Restarted) {
        ASSERT_TRUE(device->restart(false, false));
        ASSERT_EQ(device->getDeviceState(), KVR_DeviceState_Restarting);
      } else {
        // The listeners keep it listed while it is away.
        reports.accept = false;
        host.unplug(sim);
        ASSERT_TRUE(reports.waitForDepartures(1));
        settle();
        ASSERT_EQ(device->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
        // Accepting again has to come before the plug, or the returning device would meet a
        // listener that refuses.
        reports.accept = true;
        // With arrival reports switched off, plugging in changes nothing on the bus, and the
        // device has to get its pipe through the opening below.
        bus->setArrivalReported(c.way == Way::Replugged);
        host.plug(sim);
      }
      if (c.way == Way::OpenedAfterReplug) {
        ASSERT_TRUE(host.waitIdle());
        // The opening asks the bus for the device's pipe.
        ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
        // Closed again so that the check for the closed state below holds for this way as for the
        // other two.
        device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
      } else {
        // The reports are counted since the last clear: the first arrival came from plugAndSettle,
        // so the second one is the return.
        ASSERT_TRUE(reports.waitForArrivals(2));
      }
      settle();
      EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
      EXPECT_GT(states.calls.load(), 0) << "the state listener learnt the device is back";
      // The listener is a local of this round, so the device must forget it before the round ends.
      device->removeDeviceStateChangeListener(&states);
    }
    // The device pointer was taken before the unplug or restart, so this also shows that the same
    // object is still the listed one.
    EXPECT_EQ(bus->getDeviceByPath(sim->path()), device);
    EXPECT_GT(count.free.load(), 0);
    EXPECT_EQ(count.held.load(), 0);
    // The probe refers to this round's count, which is about to go out of scope.
    reports.arrivalProbe = nullptr;
    bus.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
    reports.clear();
  }
}

// A listed device's state listener checks that another thread can take the
// bus mutex while the device leaves: on its removal, or when the host purges
// the unused devices.
TEST_F(ZelUsbBusHotPlugTest, LeavingDevicesTellTheirStateWithTheBusMutexFree) {
  // In the first round the listeners accept the departure and the removal itself ends the device.
  // In the second they refuse it, and the purge ends it.
  for (bool purged : {false, true}) {
    SCOPED_TRACE(purged ? "purged" : "removed");
    makeBus();
    auto sim = plugAndSettle();
    KVR_Device* device = bus->getDevice(0u);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open(true));
    BusFreeCount count(*bus);
    BusFreeStateCheck states(count);
    device->addDeviceStateChangeListener(&states);
    // A purge finds the device still listed in state 10.
    reports.accept = !purged;
    host.unplug(sim);
    ASSERT_TRUE(reports.waitForDepartures(1));
    settle();
    // Taken after the removal has told its own state changes, so that the check after the purge
    // needs at least one more call from the purge itself.
    const int beforePurge = states.calls.load();
    if (purged) {
      ASSERT_EQ(device->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
      bus->purgeUnusedDevices();
      EXPECT_GT(states.calls.load(), beforePurge);
    }
    // The pointer is read after the device has left the list, so this check has to stay ahead of
    // the bus reset below.
    EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Destroyed);
    EXPECT_EQ(bus->getDeviceCount(), 0u);
    EXPECT_GT(count.free.load(), 0);
    EXPECT_EQ(count.held.load(), 0);
    bus.reset();
    reports.clear();
  }
}

// The listener runs without the bus: an enumeration it starts lists the
// same path first, and the arrival's device is then dropped.
TEST_F(ZelUsbBusHotPlugTest, AnArrivalWhosePathWasListedMeanwhileIsDropped) {
  makeBus();
  std::atomic<int> enumerations{0};
  // Runs inside the arrival report, when the new device object exists but is not yet listed. The
  // enumeration then builds a second object for the same path and lists that one.
  reports.arrivalProbe = [&] {
    if (bus->enumerate(false, false, false)) ++enumerations;
  };
  auto sim = plugAndSettle();
  reports.arrivalProbe = nullptr;
  ASSERT_EQ(enumerations.load(), 1);
  std::vector<SimUsbBusReports::Report> arrivals = reports.arrivalReports();
  ASSERT_EQ(arrivals.size(), 1u);
  ASSERT_EQ(bus->getDeviceCount(), 1u);
  KVR_Device* listed = bus->getDevice(0u);
  ASSERT_NE(listed, nullptr);
  // Only addresses are compared, because the arrival's object has been dropped by now and must not
  // be read. Both objects existed at the same time, so their addresses differ.
  EXPECT_NE(listed, arrivals[0].device);
  EXPECT_EQ(bus->getDeviceByPath(sim->path()), listed);
  EXPECT_EQ(context.registered(), std::vector<KVR_Device*>{listed});
  // The enumeration did the listing and told no list change, and the dropped arrival adds none.
  EXPECT_EQ(reports.listChangeCount(), 0);
  EXPECT_TRUE(listed->open(true));
}

TEST_F(ZelUsbBusHotPlugTest, AnArrivalDuringAnEnumerationIsBuiltOnceAfterIt) {
  host.plug(makeDevice(0x481, 0x210, "000201"));
  ASSERT_TRUE(host.waitIdle());
  makeBus();
  auto late = makeDevice(0x481, 0x210, "000202");
  bool retried = false;
  // The hook runs inside enumerate, while the bus is held. It returns only once a delayed job
  // shows up or the polling gives up, which puts the arrival squarely within the enumeration.
  bus->setFillHook([&] {
    host.plug(late);
    // The arrival job met the bus held by this enumeration and was put back.
    retried = pollUntil([&] { return context.pool.getDelayedJobsCount() > 0; });
  });
  ASSERT_TRUE(bus->enumerate(false, false, false));
  EXPECT_TRUE(retried);
  ASSERT_TRUE(reports.waitForArrivals(1));
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 2u);
  EXPECT_NE(bus->getDeviceByPath(late->path()), nullptr);
  EXPECT_EQ(reports.arrivalReports().size(), 1u);
  // Each device is told once, by the way it was built: 000201 as a found report of the
  // enumeration, 000202 as an arrival.
  EXPECT_EQ(reports.foundReports().size(), 1u);
  EXPECT_EQ(context.registered().size(), 2u);
}

// A refused access is taken as possibly passing, so the arrival job is put back and tried again.
// Only when the tries have run out does a found report tell the refusal, and no arrival report is
// made.
TEST_F(ZelUsbBusHotPlugTest, ARefusedAccessIsTriedForFiveSecondsThenReported) {
  makeBus();
  auto device = makeDevice(0x481);
  device->addFault(SimFault::opening().busy(KVR_Error_PermissionDenied).always());
  // Read before the plug, and its counterpart after the report, so the measured span encloses the
  // bus's own waiting and cannot come out shorter than it.
  const uint64_t pluggedMs = KVR_Clock::current().getElapsedMilliSeconds();
  host.plug(device);
  ASSERT_TRUE(reports.waitForFound(1));
  const uint64_t reportedMs = KVR_Clock::current().getElapsedMilliSeconds();
  settle();
  std::vector<SimUsbBusReports::Report> found = reports.foundReports();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].status, KVR_ZelBus::FoundRefused);
  EXPECT_EQ(found[0].description, "USB device: " + device->path());
  EXPECT_GE(reportedMs - pluggedMs, 5000u);
  SimUsbMatch refusedOpen;
  refusedOpen.kind = SimUsbLogEntry::Open;
  refusedOpen.error = KVR_Error_PermissionDenied;
  // More than two refused openings in the device's log show that the bus kept trying, rather than
  // waiting once and giving up.
  EXPECT_GT(device->log().count(refusedOpen), 2u);
  EXPECT_TRUE(reports.arrivalReports().empty());
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  // After the report no try is left pending, so the bus has given this arrival up.
  EXPECT_EQ(context.pool.getDelayedJobsCount(), 0u);
}

TEST_F(ZelUsbBusHotPlugTest, AnAccessGrantedLaterIsBuilt) {
  makeBus();
  auto device = makeDevice(0x481);
  // The first three openings are refused and a later one succeeds. The device then arrives as
  // usable, and the earlier refusals leave no found report.
  device->addFault(SimFault::opening().busy(KVR_Error_PermissionDenied).times(3));
  host.plug(device);
  ASSERT_TRUE(reports.waitForArrivals(1));
  settle();
  EXPECT_EQ(reports.arrivalReports()[0].status, KVR_ZelBus::FoundUsable);
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  EXPECT_TRUE(reports.foundReports().empty());
}

TEST_F(ZelUsbBusHotPlugTest, AnArrivalFailingOtherwiseEndsAtOnce) {
  makeBus();
  auto device = makeDevice(0x481);
  // A request that times out is not an access refusal, so the bus neither puts the job back nor
  // reports anything.
  device->addFault(SimFault::requestIn(0x02).timeout().always());
  host.plug(device);
  // There is no report to wait for here, so the test can only let the work settle and then look
  // for what is absent.
  settle();
  EXPECT_EQ(context.pool.getDelayedJobsCount(), 0u);
  EXPECT_TRUE(reports.arrivalReports().empty());
  EXPECT_TRUE(reports.foundReports().empty());
  EXPECT_EQ(bus->getDeviceCount(), 0u);
}

// A Kelto7C arriving is neither built, nor reported, nor asked anything.
TEST_F(ZelUsbBusHotPlugTest, AKelto7CArrivalBuildsAndReportsNothing) {
  makeBus();
  for (uint16_t productId : {0x551, 0x550}) {
    SCOPED_TRACE(productId);
    auto device = makeDevice(productId, 0x100, "0001D4C0");
    host.plug(device);
    settle();
    EXPECT_TRUE(reports.arrivalReports().empty());
    EXPECT_TRUE(reports.foundReports().empty());
    EXPECT_EQ(bus->getDeviceCount(), 0u);
    EXPECT_EQ(context.pool.getDelayedJobsCount(), 0u);
    EXPECT_TRUE(device->log().controls().empty()) << device->log().dump();
    host.unplug(device);
    settle();
  }
}

// One worker: a removal job that waited for the bus would keep the
// enumeration's own jobs from running.
class ZelUsbBusOneWorkerTest : public SimUsbBusFixture {
 protected:
  ZelUsbBusOneWorkerTest() : SimUsbBusFixture(1) {}
};

// With a single worker, a put-back removal job is the only way the enumeration's jobs can run
// while the bus is held. The removal is then completed once the enumeration is over.
TEST_F(ZelUsbBusOneWorkerTest, ARemovalDuringAnEnumerationWaitsWithoutHoldingTheWorker) {
  makeBus();
  auto leaving = plugAndSettle("000301");
  auto staying = plugAndSettle("000302");
  KVR_Device* leavingDevice = bus->getDeviceByPath(leaving->path());
  ASSERT_NE(leavingDevice, nullptr);
  // Kept through the enumeration's purge.
  ASSERT_TRUE(leavingDevice->takeOwnerShip());
  ASSERT_TRUE(bus->getDeviceByPath(staying->path())->takeOwnerShip());
  bool putBack = false;
  bus->setFillHook(
      [&] {
        host.unplug(leaving);
        // A delayed job seen from within the hook shows that the removal gave the worker back
        // while the enumeration still held the bus.
        putBack = pollUntil([&] { return context.pool.getDelayedJobsCount() > 0; });
      },
      true);
  ASSERT_TRUE(bus->enumerate(false, false, false));
  EXPECT_TRUE(putBack);
  ASSERT_TRUE(reports.waitForDepartures(1));
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  // Ownership kept this device through the purge, but does not keep it listed once it has been
  // unplugged and the listeners accept its departure.
  EXPECT_EQ(bus->getDeviceByPath(leaving->path()), nullptr);
  EXPECT_NE(bus->getDeviceByPath(staying->path()), nullptr);
}

// closeOnRemoval is set on the device's pipe, accept is the listeners' answer to the departure.
// Without closeOnRemoval no departure is reported, so the answer plays no part there.
struct UnplugCase {
  bool closeOnRemoval;
  bool accept;
};

TEST_F(ZelUsbBusHotPlugTest, UnpluggingClosesAndRemovesAsTheFlagAndListenersSay) {
  // Expected in this order: still open and listed on the same pipe; disconnected but still listed
  // without a pipe; destroyed and off the list.
  const UnplugCase cases[] = {{false, true}, {true, false}, {true, true}};
  for (const UnplugCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "closeOnRemoval " << c.closeOnRemoval << " accept " << c.accept);
    makeBus();
    // The round before may have left the answer at false, and this round's device would then not
    // be listed at all.
    reports.accept = true;
    auto sim = plugAndSettle();
    KVR_Device* device = bus->getDevice(0u);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open(true));
    auto* usbDevice = dynamic_cast<KVR_ZelUsbDevice*>(device);
    ASSERT_NE(usbDevice, nullptr);
    KVR_UsbTransfert* pipe = usbDevice->getUsbTransfert();
    ASSERT_NE(pipe, nullptr);
    // The test's own reference keeps the pipe valid for the wait and the comparison below, even
    // when the device lets it go. It is given back at the end of the round.
    pipe->addReference();
    pipe->setCloseDeviceOnRemoval(c.closeOnRemoval);
    SimDeviceStateLog states;
    device->addDeviceStateChangeListener(&states);
    reports.accept = c.accept;

    host.unplug(sim);
    // Waits on the pipe itself, because the round without closeOnRemoval makes no departure report
    // that could be waited for.
    EXPECT_TRUE(pipe->waitForLeft(60000));
    settle();
    if (!c.closeOnRemoval) {
      EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Open);
      EXPECT_TRUE(states.states().empty());
      EXPECT_EQ(bus->getDevice(0u), device);
      EXPECT_EQ(usbDevice->getUsbTransfert(), pipe);
      EXPECT_TRUE(reports.departureCount() == 0);
    } else {
      ASSERT_FALSE(states.states().empty());
      // Only the first state is compared, since an accepted departure goes on from disconnected to
      // destroyed.
      EXPECT_EQ(states.states()[0], KVR_DeviceState_ErrorDisconnected);
      EXPECT_EQ(reports.departureCount(), 1u);
      if (c.accept) {
        EXPECT_EQ(bus->getDeviceCount(), 0u);
        EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Destroyed);
        EXPECT_TRUE(context.registered().empty());
      } else {
        EXPECT_EQ(bus->getDevice(0u), device);
        EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
        // The old pipe was let go and nothing was found again.
        EXPECT_EQ(usbDevice->getUsbTransfert(), nullptr);
      }
    }
    // A device that is still there must drop the local log before it goes out of scope. A
    // destroyed one is left alone.
    if (device->getDeviceState() != KVR_DeviceState_Destroyed) device->removeDeviceStateChangeListener(&states);
    pipe->releaseReference();
    bus.reset();
    ASSERT_TRUE(host.waitIdle());
    reports.clear();
  }
}

// The bus recognises the returning device by its path: it keeps the listed object, with pointers
// to it still good, and gives it a new pipe.
TEST_F(ZelUsbBusHotPlugTest, ADeviceThatComesBackIsTheListedObjectOnItsNewPipe) {
  makeBus();
  auto sim = plugAndSettle();
  auto* device = dynamic_cast<KVR_ZelUsbDevice*>(bus->getDevice(0u));
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->open(true));
  // The listeners keep it listed while it is away.
  reports.accept = false;
  host.unplug(sim);
  ASSERT_TRUE(reports.waitForDepartures(1));
  settle();
  ASSERT_EQ(device->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
  ASSERT_EQ(device->getUsbTransfert(), nullptr);

  reports.accept = true;
  host.plug(sim);
  ASSERT_TRUE(reports.waitForArrivals(2));
  settle();
  std::vector<SimUsbBusReports::Report> arrivals = reports.arrivalReports();
  EXPECT_EQ(arrivals[1].device, static_cast<KVR_Device*>(device));
  EXPECT_EQ(arrivals[1].status, KVR_ZelBus::FoundUsable);
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  EXPECT_EQ(bus->getDeviceByPath(sim->path()), device);
  ASSERT_NE(device->getUsbTransfert(), nullptr);
  EXPECT_EQ(device->getUsbTransfert()->getPath(), sim->path());
  // It was open when it was unplugged but comes back closed, so the host has to open it again, as
  // the next line does.
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
  EXPECT_TRUE(device->open(true));
}

TEST_F(ZelUsbBusHotPlugTest, AnAwaitedEntryTakesTheFirstMatchingArrival) {
  struct Case {
    const char* serial;
    const char* taken;  // which of the two arrivals the entry takes
  };
  // An empty serial takes whichever device comes first, 000DEF. With 000ABC the first arrival is
  // passed over and the second taken. The entry abc takes the same one, so neither case nor
  // leading zeros count in the match.
  const Case cases[] = {{"", "000DEF"}, {"000ABC", "000ABC"}, {"abc", "000ABC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("awaited serial ") + c.serial);
    makeBus();
    KVR_AwaitedUsbDevice* entry = bus->addAwaitedDevice(0x6244, 0x481, c.serial);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->condition, nullptr);
    std::atomic<pid_t> waiter{0};
    KVR_UsbTransfert* handed = nullptr;
    std::thread wait([&] {
      waiter = currentThreadId();
      handed = bus->waitForAwaitedDevice(entry, 60000);
    });
    // Nothing is plugged in until the other thread blocks, so the pipe it gets comes from an
    // arrival during its wait.
    ASSERT_TRUE(waitUntilBlocked(waiter));
    auto first = makeDevice(0x481, 0x210, "000DEF");
    auto second = makeDevice(0x481, 0x210, "000ABC");
    host.plug(first);
    // Settling between the two plugs fixes the order of the arrivals, on which the case with the
    // empty serial depends.
    settle();
    host.plug(second);
    settle();
    // Both entry and handed are written by the waiting thread, so they may be read only after the
    // join.
    wait.join();
    EXPECT_EQ(entry, nullptr);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->getSerialNumber(), c.taken);
    // The other one was built as a new device.
    const auto& other = std::string(c.taken) == "000DEF" ? second : first;
    EXPECT_EQ(bus->getDeviceCount(), 1u);
    EXPECT_NE(bus->getDeviceByPath(other->path()), nullptr);
    EXPECT_EQ(reports.arrivalReports().size(), 1u);
    // The waiter receives a reference of its own to the pipe and has to give it back.
    handed->releaseReference();
    bus.reset();
    host.unplug(first);
    host.unplug(second);
    ASSERT_TRUE(host.waitIdle());
    reports.clear();
  }
}

TEST_F(ZelUsbBusHotPlugTest, AnAwaitedDeviceAlreadyBackIsFoundBySearching) {
  for (bool removalReported : {true, false}) {
    SCOPED_TRACE(removalReported ? "removals reported" : "no removal reports");
    makeBus(removalReported);
    // Only the search can find it.
    bus->setArrivalReported(false);
    KVR_AwaitedUsbDevice* entry = bus->addAwaitedDevice(0x6244, 0x481, "00012A");
    ASSERT_NE(entry, nullptr);
    // The entry has a condition to wait on only when the bus reports removals. The wait below must
    // find the device in both cases.
    EXPECT_EQ(entry->condition != nullptr, removalReported);
    auto device = makeDevice(0x481);
    host.plug(device);
    ASSERT_TRUE(host.waitIdle());
    KVR_UsbTransfert* found = bus->waitForAwaitedDevice(entry, 30000);
    EXPECT_EQ(entry, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getPath(), device->path());
    // The pipe is handed over unopened, so opening it is left to the caller.
    EXPECT_FALSE(found->isOpen());
    found->releaseReference();
    bus.reset();
    host.unplug(device);
    ASSERT_TRUE(host.waitIdle());
  }
}

TEST_F(ZelUsbBusHotPlugTest, NoAwaitedDeviceWithinTheTimeOutGives17) {
  for (bool removalReported : {true, false}) {
    SCOPED_TRACE(removalReported ? "removals reported" : "no removal reports");
    makeBus(removalReported);
    // Another device of the same product is not the awaited one.
    auto other = makeDevice(0x481, 0x210, "000999");
    host.plug(other);
    settle();
    KVR_AwaitedUsbDevice* entry = bus->addAwaitedDevice(0x6244, 0x481, "00012A");
    ASSERT_NE(entry, nullptr);
    // Started just before the wait, so that the check below shows the whole time-out was used
    // although a device of the same product is plugged in.
    const uint64_t startMs = KVR_Clock::current().getElapsedMilliSeconds();
    EXPECT_EQ(bus->waitForAwaitedDevice(entry, 30000), nullptr);
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
    EXPECT_GE(KVR_Clock::current().getElapsedMilliSeconds() - startMs, 30000u);
    // The wait uses up the entry on a time-out too and sets the caller's pointer to null, so there
    // is nothing left to remove.
    EXPECT_EQ(entry, nullptr);
    bus.reset();
    host.unplug(other);
    ASSERT_TRUE(host.waitIdle());
    reports.clear();
  }
}

TEST_F(ZelUsbBusHotPlugTest, ARemovedAwaitedEntryLetsTheArrivalBeBuilt) {
  makeBus();
  KVR_AwaitedUsbDevice* entry = bus->addAwaitedDevice(0x6244, 0x481, "");
  ASSERT_NE(entry, nullptr);
  // The empty serial would match any arrival of this product. Had the entry stayed, the pipe would
  // be kept for a waiter and no device built.
  bus->removeAwaitedDevice(entry);
  auto device = plugAndSettle();
  EXPECT_NE(bus->getDeviceByPath(device->path()), nullptr);
}

TEST_F(ZelUsbBusHotPlugTest, ReattachingNeedsAListedDevice) {
  makeBus();
  EXPECT_FALSE(bus->reattachUsbTransfert(nullptr, nullptr));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);

  auto sim = makeDevice(0x481);
  host.plug(sim);
  ASSERT_TRUE(host.waitIdle());
  SimUsbTransfert* pipe = pipeTo(sim);
  ASSERT_NE(pipe, nullptr);
  // The factory only builds the device and does not list it, so the test owns it and has to delete
  // it.
  std::unique_ptr<KVR_Device> unlisted(bus->factoryUsbDevice(pipe));
  auto* usbDevice = dynamic_cast<KVR_ZelUsbDevice*>(unlisted.get());
  ASSERT_NE(usbDevice, nullptr);
  EXPECT_FALSE(bus->reattachUsbTransfert(usbDevice, pipe));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  // An unlisted device keeps its pipe.
  EXPECT_EQ(usbDevice->getUsbTransfert(), pipe);
  // The device goes first, while the test's own reference still holds the pipe it uses.
  unlisted.reset();
  pipe->releaseReference();
}

TEST_F(ZelUsbBusHotPlugTest, AListedDeviceTakesTheNewPipeOfItsDevice) {
  makeBus();
  auto sim = plugAndSettle();
  auto* device = dynamic_cast<KVR_ZelUsbDevice*>(bus->getDevice(0u));
  ASSERT_NE(device, nullptr);
  // Kept alive, so that the new pipe cannot take its address.
  KVR_UsbTransfert* old = device->pTakeUsbTransfert();
  ASSERT_NE(old, nullptr);
  // With no pipe given the bus searches for the device again.
  ASSERT_TRUE(bus->reattachUsbTransfert(device, nullptr));
  KVR_UsbTransfert* fresh = device->getUsbTransfert();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(fresh->getPath(), sim->path());
  // The exchange of pipes leaves the lookup by path intact, with the same object behind it.
  EXPECT_EQ(bus->getDeviceByPath(sim->path()), device);
  old->releaseReference();
}

}  // namespace
