/*
 * Restarts a simulated USB device, or switches it to its bootloader, and checks that the model
 * object listed on the bus survives with the right state, pipe and error. Tests go through
 * listAndOpen(), which plugs a device, lets a new bus enumerate it and opens the model, leaving an
 * empty transfer log and a listening state log. The bus is the way to the model, so a test that
 * drops the bus itself first takes the listener off and nulls the pointer. The last test works
 * differently: it puts its own probe object on a pipe to see which thread may send requests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/usb/SimUsbTransfert.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// A listed, open stub device on the bus, restarted by the tests.
class ZelUsbDeviceRestartTest : public SimUsbBusFixture {
 protected:
  // The listener is a member of this test, so it comes off while the model can still be reached.
  // Tests that reset the bus themselves leave model null, which skips the step.
  void TearDown() override {
    if (model) model->removeDeviceStateChangeListener(&states);
    SimUsbBusFixture::TearDown();
  }

  // The device is plugged before the bus exists, so enumerate() finds it and not an arrival job.
  // The default argument is evaluated at each call, so each pass of a loop gets a new device. A
  // failed ASSERT leaves just this function, hence the ASSERT_NO_FATAL_FAILURE at the callers.
  void listAndOpen(bool removalReported, std::shared_ptr<SimUsbDevice> device = makeDevice(0x481)) {
    sim = std::move(device);
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    makeBus(removalReported);
    ASSERT_TRUE(bus->enumerate(false, false, false));
    ASSERT_EQ(bus->getDeviceCount(), 1u);
    model = dynamic_cast<SimUsbModel*>(bus->getDevice(0u));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    model->addDeviceStateChangeListener(&states);
    // Forgets the requests of the opening, so that later counts cover the test's own.
    sim->log().clear();
  }

  std::shared_ptr<SimUsbDevice> sim;
  // Borrowed from the bus and never deleted here; it must be nulled before bus.reset(), or
  // TearDown() would use it afterwards.
  SimUsbModel* model = nullptr;
  SimDeviceStateLog states;
};

// With and without removal reports: the restart request, the wait for the
// device to leave (or the restart delay) and for it to come back (the wait
// condition, or the search every 100 ms), then the same object open again.
TEST_F(ZelUsbDeviceRestartTest, TheSameObjectIsOpenAgainOnTheNewPipe) {
  for (bool removalReported : {true, false}) {
    SCOPED_TRACE(removalReported ? "removals reported" : "no removal reports");
    ASSERT_NO_FATAL_FAILURE(listAndOpen(removalReported));
    const std::string oldPath = model->getPath();
    ASSERT_TRUE(model->restart(false, true)) << KVR_Object::getLastError();
    EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0, {0x00})), 1u) << sim->log().dump();
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
    EXPECT_NE(model->getPath(), oldPath);
    EXPECT_EQ(model->getPath(), sim->path());
    EXPECT_TRUE(states.states().empty()) << "the host saw no state between";
    // Lets the arrival job of the returned device finish first; a wrongly built second device
    // would show in the count only then.
    settle();
    EXPECT_EQ(bus->getDeviceCount(), 1u) << "no second device was built";
    EXPECT_EQ(bus->getDevice(0u), model);
    EXPECT_EQ(bus->getDeviceByPath(sim->path()), model);
    // It works on the new pipe.
    uint8_t uid[16];
    EXPECT_TRUE(model->readHardwareUid(uid));
    // This order matters: listener off, pointer nulled, and only then the bus dropped. The next
    // pass starts with a bus of its own.
    model->removeDeviceStateChangeListener(&states);
    model = nullptr;
    bus.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
  }
}

// The timed-out restart does not roll back: the object stays in Restarting without a pipe, so it
// cannot talk to the device any more. There is nothing to unplug at the end of a pass, as the
// device never returned.
TEST_F(ZelUsbDeviceRestartTest, ADeviceThatDoesNotComeBackGives17) {
  for (bool removalReported : {true, false}) {
    SCOPED_TRACE(removalReported ? "removals reported" : "no removal reports");
    auto device = makeDevice(0x481);
    SimReenumeration never;
    never.never = true;
    device->setReenumeration(never);
    ASSERT_NO_FATAL_FAILURE(listAndOpen(removalReported, device));
    clearError();
    EXPECT_FALSE(model->restart(false, true));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Restarting);
    EXPECT_EQ(model->getUsbTransfert(), nullptr);
    model->removeDeviceStateChangeListener(&states);
    model = nullptr;
    bus.reset();
    ASSERT_TRUE(host.waitIdle());
  }
}

TEST_F(ZelUsbDeviceRestartTest, ADescriptorSerialUnlikeTheBlocksCannotBeReattached) {
  auto device = makeDevice(0x481);
  // The block starts with the serial number in little-endian order, so flipping the lowest bit of
  // byte 0 puts it one off the descriptor's. The device still opens and answers; only the restart
  // is refused.
  device->withFirmware([](SimFirmware& firmware) { firmware.settingsBlock[0] ^= 1; });
  ASSERT_NO_FATAL_FAILURE(listAndOpen(true, device));
  ASSERT_TRUE(model->hasDescriptorSerialProblem());
  uint8_t uid[16];
  EXPECT_TRUE(model->readHardwareUid(uid)) << "the device works";
  clearError();
  EXPECT_FALSE(model->restart(false, true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  settle();
}

TEST_F(ZelUsbDeviceRestartTest, AFirmwareWithoutRestartGives19AndStaysOpen) {
  auto device = makeDevice(0x481);
  // The false selects the host-to-device direction of request 0x32. The refusal must leave the
  // device open, which is also what lets the second pass run on the same object.
  device->withFirmware([](SimFirmware& firmware) { firmware.removeRequest(0x32, false); });
  ASSERT_NO_FATAL_FAILURE(listAndOpen(true, device));
  for (bool wait : {true, false}) {
    clearError();
    EXPECT_FALSE(model->restart(false, wait));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
    EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  }
  // The awaited entry was given back: a device plugged now is built.
  auto other = makeDevice(0x481, 0x210, "000777");
  host.plug(other);
  // An awaited entry left over from the refused restarts could hold back this arrival, and the
  // count would stay at 1.
  ASSERT_TRUE(reports.waitForArrivals(1));
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 2u);
}

TEST_F(ZelUsbDeviceRestartTest, WithoutWaitingTheBusGivesTheReturningDeviceItsPipe) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(true));
  ASSERT_TRUE(model->restart(false, false));
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Restarting);
  EXPECT_EQ(model->getUsbTransfert(), nullptr);
  // The device's arrival gives the listed object its new pipe.
  settle();
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Closed);
  // The host is told of the device back (closed, then the bus's probe), not
  // of its restart.
  std::vector<KVR_DeviceState> seen = states.states();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), KVR_DeviceState_Closed);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), KVR_DeviceState_Restarting), 0);
  EXPECT_EQ(model->getPath(), sim->path());
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  // Unlike a restart that waits, this one leaves the returned device closed, and opening it is up
  // to the caller.
  ASSERT_TRUE(model->open(true));
}

TEST_F(ZelUsbDeviceRestartTest, ClosedOrWithoutAPipeARestartIsRefused) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen(true));
  model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  // Closing sends traffic of its own, so the log is emptied after it; the zero count then shows
  // that the refusal came before any request.
  sim->log().clear();
  clearError();
  EXPECT_FALSE(model->restart(false, true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_EQ(sim->log().count(simusb::out(0x32, 0, 0)), 0u);
}

// With removals reported the switch waits for the device to leave; who
// closes it then depends on the pipe's close-on-removal flag.
TEST_F(ZelUsbDeviceRestartTest, TheSwitchToTheBootloaderWaitsForTheDeviceToLeave) {
  struct Case {
    bool closeOnRemoval;
    KVR_DeviceState state;
  } const cases[] = {{false, KVR_DeviceState_Restarting}, {true, KVR_DeviceState_ErrorDisconnected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closeOnRemoval ? "the bus closes it" : "the device closes itself");
    auto device = makeDevice(0x481);
    device->setBootloader(std::make_shared<SimFirmware>(true), 0x480);
    ASSERT_NO_FATAL_FAILURE(listAndOpen(true, device));
    // The device stays listed and its bootloader is not taken in.
    reports.accept = false;
    // The state log lives through both passes, so each compares only what was added since this
    // point: before is 0 in the first pass and 1 in the second.
    const size_t before = states.states().size();
    ASSERT_TRUE(model->enterBootloaderMode(c.closeOnRemoval));
    EXPECT_EQ(sim->log().count(simusb::out(0x01, 0, 0, {0x00})), 1u);
    settle();
    EXPECT_TRUE(sim->isInBootloader());
    EXPECT_EQ(model->getDeviceState(), c.state);
    const std::vector<KVR_DeviceState> seen = states.states();
    EXPECT_EQ(std::vector<KVR_DeviceState>(seen.begin() + before, seen.end()), std::vector<KVR_DeviceState>{c.state})
        << "one close, by one side";
    EXPECT_EQ(model->getUsbTransfert(), nullptr);
    EXPECT_EQ(bus->getDeviceCount(), 1u);
    model->removeDeviceStateChangeListener(&states);
    model = nullptr;
    bus.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
    // Undone for the next pass, which uses the same reports object.
    reports.accept = true;
  }
}

// A stand-in for a generation whose completions come on the platform's
// thread: a facet request made there is refused.
class CompletionProbe : public SimUsbModel {
 public:
  // KVR_Object is a virtual base, so the most derived class has to construct it itself.
  CompletionProbe(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
      : KVR_Object("CompletionProbe"), SimUsbModel(simmodels::Plain, transfer, bus) {}
  // Makes the request from inside the completion and keeps its outcome. The flag done is set last,
  // so whoever sees it true also sees the final written and error.
  void onAsynchronousTransferDone(uint8_t, KVR_ErrorCode, uint32_t) override {
    const uint8_t block[64] = {};
    clearError();
    written = writeSettingsBlock(block, sizeof block);
    error = KVR_Object::getLastError();
    done = true;
  }
  std::atomic<bool> done{false};
  // Starts as true, the opposite of the expected outcome, so a completion that never tried the
  // write cannot pass. The three fields are atomic because the completion and the test run on
  // different threads.
  std::atomic<bool> written{true};
  std::atomic<KVR_ErrorCode> error{KVR_Error_NoError};
};

TEST_F(ZelUsbDeviceRestartTest, AFacetRequestOnTheCompletionThreadFailsWith63) {
  sim = makeDevice(0x481);
  sim->withFirmware([](SimFirmware& firmware) {
    // Endpoint 0x02 acknowledges whatever it gets, so the asynchronous transfer below can
    // complete.
    firmware.onBulk(0x02, [](uint8_t, const uint8_t*, uint32_t) { return SimAnswer::ack(); });
  });
  host.plug(sim);
  ASSERT_TRUE(host.waitIdle());
  makeBus(true);
  SimUsbTransfert* pipe = pipeTo(sim);
  auto probe = std::make_unique<CompletionProbe>(pipe, bus.get());
  // Dropped only after the probe was built on the pipe, as the probe holds its own reference by
  // then.
  pipe->releaseReference();
  ASSERT_TRUE(probe->open(true));
  // The same request on this thread goes through.
  const uint8_t block[64] = {};
  // Success here shows that the later refusal is due to the thread and not to the request or the
  // device.
  ASSERT_TRUE(probe->writeSettingsBlock(block, sizeof block));
  uint8_t frame[8] = {};
  ASSERT_TRUE(probe->getUsbTransfert()->startAsynchronousTransfer(0x02, frame, sizeof frame, 1000));
  ASSERT_TRUE(host.waitIdle());
  ASSERT_TRUE(probe->done);
  EXPECT_FALSE(probe->written);
  EXPECT_EQ(probe->error, KVR_Error_WrongThread);
  EXPECT_EQ(probe->getDeviceState(), KVR_DeviceState_Open);
  // The probe was given the bus's address and belongs to this test, so it is closed and destroyed
  // while the bus still stands.
  probe->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  probe.reset();
}

}  // namespace
