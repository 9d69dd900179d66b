/*
 * Drives the libusb-backed transfer pipe against a fake USB backend, from opening and claiming
 * through control, bulk and string requests to asynchronous transfers and destruction. The fixture
 * supplies the backend, a device, a pipe that is already open on it and a callback that records
 * completions. Tests script the fake through result fields and handlers, call the pipe, then
 * compare the return value, the library's last error and the backend's own counts. Asynchronous
 * tests keep one order: start, let the fake complete, wait until the backend is idle, and only
 * then read the callback's record, because completions arrive on the event thread.
 */
#ifdef KAVRONE_WITH_LIBUSB

#include <gtest/gtest.h>

#include <thread>

#include "sim/usb/UsbStringDescriptor.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/platform/linux/FakeUsbBusFixture.h"

namespace {

using KVR_LibUsbTransfertTest = FakeUsbBusFixture;

// Ids are padded to four upper-case hex digits, bus and address to three decimal digits, and ports
// are joined by dots, with 0 standing in for an empty list. So product 0x00ab on bus 12, port 3,
// address 127 gives PID_00AB, BUS012, PORT3 and ADDR127.
TEST(KVR_LibUsbPathTest, PathNamesIdsBusPortsAndAddress) {
  struct Case {
    uint16_t vendorId;
    uint16_t productId;
    uint8_t bus;
    std::vector<uint8_t> ports;
    uint8_t address;
    const char* path;
  } const cases[] = {
      {0x6244, 0x0481, 1, {1, 4}, 7, "USB#VID_6244&PID_0481#BUS001&PORT1.4&ADDR007"},
      {0x0962, 0x00ab, 12, {3}, 127, "USB#VID_0962&PID_00AB#BUS012&PORT3&ADDR127"},
      {0x6244, 0x0481, 1, {1, 4}, 8, "USB#VID_6244&PID_0481#BUS001&PORT1.4&ADDR008"},  // re-enumerated
      {0x6244, 0xbeef, 255, {}, 1, "USB#VID_6244&PID_BEEF#BUS255&PORT0&ADDR001"},      // ports unknown
      {0x6244, 0x0481, 2, {1, 2, 3, 4, 5, 6, 7}, 99, "USB#VID_6244&PID_0481#BUS002&PORT1.2.3.4.5.6.7&ADDR099"},
  };
  for (const Case& c : cases) {
    FakeUsbBackend backend;
    auto device = backend.addDevice(c.vendorId, c.productId, 0x0100, c.bus, c.ports, c.address);
    EXPECT_EQ(KVR_UsbDevicePath(device->info), c.path);
    // This pipe is never opened, so its path has to come from the listed information alone and
    // match the free function's result.
    KVR_LibUsbTransfert pipe(backend, nullptr, device->info);
    EXPECT_EQ(pipe.getPath(), c.path);
  }
}

// The fixture has opened the pipe before the body runs, so the first checks describe the effects
// of that open.
TEST_F(KVR_LibUsbTransfertTest, OpenClaimsInterfaceZeroWithDriverDetachAndKeepsTheListedIdentity) {
  EXPECT_TRUE(pipe->isOpen());
  EXPECT_TRUE(backend.autoDetachSet());
  EXPECT_EQ(backend.claimedInterfaces(), std::vector<int>{0});
  EXPECT_EQ(pipe->getVendorId(), 0x6244u);
  EXPECT_EQ(pipe->getProductId(), 0x0481u);
  EXPECT_EQ(pipe->getDeviceRelease(), 0x0102u);
  EXPECT_TRUE(pipe->open());  // already open: the same handle
  EXPECT_EQ(backend.openHandles(), 1u);
  pipe->close();
  EXPECT_FALSE(pipe->isOpen());
  EXPECT_TRUE(backend.claimedInterfaces().empty());
  // Reading the identity succeeds on a closed pipe and leaves it closed again, unlike open().
  EXPECT_TRUE(pipe->openAndReadIdentity());
  EXPECT_FALSE(pipe->isOpen());
}

// Each case breaks one stage of open(): opening the handle, claiming the interface or checking the
// device descriptor. Whatever was acquired before the failing stage has to be given back, so the
// counts stay at the fixture's single handle and claim.
TEST_F(KVR_LibUsbTransfertTest, FailedOpenReportsTheCauseAndLeavesNothingOpen) {
  struct Case {
    const char* what;
    int openResult;
    int claimResult;
    // Goes into byte 1 of the device descriptor, the descriptor type. A USB device descriptor has
    // 1 there, so 0 makes the descriptor unrecognisable.
    uint8_t descriptorType;
    KVR_ErrorCode error;
  } const cases[] = {
      {"no access (udev rule missing)", KVR_UsbResult_Access, KVR_UsbResult_Success, 1, KVR_Error_PermissionDenied},
      {"device gone", KVR_UsbResult_NoDevice, KVR_UsbResult_Success, 1, KVR_Error_DeviceDisconnected},
      {"claimed by another program", KVR_UsbResult_Success, KVR_UsbResult_Busy, 1,
       KVR_Error_DeviceUsedByAnotherProgram},
      {"descriptor unknown", KVR_UsbResult_Success, KVR_UsbResult_Success, 0, KVR_Error_InternalUsbError},
  };
  for (const Case& c : cases) {
    // A second device next to the fixture's, so the fixture's open pipe is not disturbed by the
    // scripted failures.
    auto other = backend.addDevice(0x6244, 0x0481, 0x0102, 1, {2}, 9);
    other->openResult = c.openResult;
    other->claimResult = c.claimResult;
    other->info.descriptor[1] = c.descriptorType;
    KVR_LibUsbTransfert* failing = newPipe(other);
    clearError();
    EXPECT_FALSE(failing->open()) << c.what;
    EXPECT_EQ(KVR_Object::getLastError(), c.error) << c.what;
    EXPECT_FALSE(failing->isOpen()) << c.what;
    EXPECT_EQ(backend.openHandles(), 1u) << c.what;  // only the fixture's pipe
    EXPECT_EQ(backend.claimedInterfaces().size(), 1u) << c.what;
    failing->removeAsynchronousTransferCallback(&callback);
    failing->releaseReference();
    // The next case adds its device at the same bus, port and address, so this one has to go
    // first.
    backend.removeDevice(other);
  }
}

TEST_F(KVR_LibUsbTransfertTest, VendorRequestsSendTheirSetupAndReportTheBytesMoved) {
  // The handler's return value is the number of bytes moved: request 0x31 yields 10 whatever was
  // asked for, and the others yield their full wLength.
  device->onControl = [](const FakeUsbSetup& setup, uint8_t*) { return setup.request == 0x31 ? 10 : setup.wLength; };
  uint32_t transferred = 99;
  ASSERT_TRUE(pipe->readVendorRequest(0x09, 0, 0, buffer, 4, &transferred, 1234));
  EXPECT_EQ(transferred, 4u);
  ASSERT_TRUE(pipe->readVendorRequest(0x31, 0, 0, buffer, 64, &transferred, 1000));  // a short answer
  EXPECT_EQ(transferred, 10u);
  ASSERT_TRUE(pipe->writeControlTransfert(0x06, 0x0102, 0x0304, buffer, 3, &transferred, 500));
  EXPECT_EQ(transferred, 3u);
  // A null pointer for the transferred count is accepted, and the call still goes out.
  ASSERT_TRUE(pipe->controlTransfer(0x80, 0x06, 0x0100, 0, buffer, 18, nullptr, 0));
  std::vector<FakeUsbSetup> log = backend.controlLog();
  ASSERT_EQ(log.size(), 4u);
  // The eight setup bytes are request type, request, then value, index and length, each low byte
  // first. 0xC0 marks a vendor request towards the host, and length 4 becomes 04 00.
  EXPECT_EQ(log[0].bytes(), (std::vector<uint8_t>{0xC0, 0x09, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}));
  EXPECT_EQ(log[0].timeoutMs, 1234u);  // the call's own time-out
  // 0x40 is a vendor request towards the device. Value 0x0102 travels as 02 01, index 0x0304 as 04
  // 03 and length 3 as 03 00.
  EXPECT_EQ(log[2].bytes(), (std::vector<uint8_t>{0x40, 0x06, 0x02, 0x01, 0x04, 0x03, 0x03, 0x00}));
  EXPECT_EQ(log[3].requestType, 0x80);
  EXPECT_EQ(log[3].timeoutMs, 0u);  // none stays none
}

// Control and bulk calls share one mapping from backend results to library errors. They differ in
// the count: a failed control request reports 0, while a failed bulk transfer keeps what the
// backend had moved. A result without a name of its own, such as -1000, becomes
// KVR_Error_UnknownError.
TEST_F(KVR_LibUsbTransfertTest, CallFailuresMapToLibraryCodes) {
  struct Case {
    int result;
    KVR_ErrorCode error;
  } const cases[] = {
      {KVR_UsbResult_Timeout, KVR_Error_KvrTimeout},
      {KVR_UsbResult_Pipe, KVR_Error_InternalUsbPipeError},
      {KVR_UsbResult_NoDevice, KVR_Error_DeviceDisconnected},
      {KVR_UsbResult_NotFound, KVR_Error_DeviceDisconnected},
      {KVR_UsbResult_Access, KVR_Error_PermissionDenied},
      {KVR_UsbResult_Busy, KVR_Error_DeviceUsedByAnotherProgram},
      {KVR_UsbResult_Io, KVR_Error_IoError},
      {KVR_UsbResult_Overflow, KVR_Error_InternalUsbError},
      {KVR_UsbResult_Interrupted, KVR_Error_Interrupted},
      {KVR_UsbResult_NoMem, KVR_Error_OutOfMemory},
      {KVR_UsbResult_NotSupported, KVR_Error_NotSupported},
      {KVR_UsbResult_InvalidParam, KVR_Error_InvalidArgument},
      {KVR_UsbResult_Other, KVR_Error_UnknownError},
      {-1000, KVR_Error_UnknownError},
  };
  for (const Case& c : cases) {
    device->onControl = [&c](const FakeUsbSetup&, uint8_t*) { return c.result; };
    device->onBulk = [&c](uint8_t, uint8_t*, int, int* transferred) {
      *transferred = 5;  // bytes moved before the failure
      return c.result;
    };
    // The value 99 matches no expected count, so a call that leaves the variable untouched is
    // noticed.
    uint32_t transferred = 99;
    clearError();
    EXPECT_FALSE(pipe->readVendorRequest(0x09, 0, 0, buffer, 4, &transferred, 100));
    EXPECT_EQ(KVR_Object::getLastError(), c.error) << "control, result " << c.result;
    EXPECT_EQ(transferred, 0u);
    // Cleared again so that the bulk check cannot pass on the error left by the control request.
    clearError();
    EXPECT_FALSE(pipe->bulkTransfer(0x81, buffer, 64, &transferred, 100));
    EXPECT_EQ(KVR_Object::getLastError(), c.error) << "bulk, result " << c.result;
    EXPECT_EQ(transferred, 5u) << "bulk reports the bytes moved also when it fails";
  }
}

TEST_F(KVR_LibUsbTransfertTest, ClosedPipeAndBadLengthsRefuseEveryCall) {
  clearError();
  // The length field of a setup packet has 16 bits, so 70000 is above its maximum of 65535 and
  // must be refused instead of being truncated.
  EXPECT_FALSE(pipe->readVendorRequest(0x09, 0, 0, buffer, 70000, nullptr, 100));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  // A null buffer is refused because the length is 4.
  EXPECT_FALSE(pipe->bulkTransfer(0x02, nullptr, 4, nullptr, 100));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  // The pipe is closed from here on, so the arguments are valid again and the refusals come from
  // its state.
  pipe->close();
  uint32_t transferred = 99;
  clearError();
  EXPECT_FALSE(pipe->readVendorRequest(0x09, 0, 0, buffer, 4, &transferred, 100));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoUsbTransferMethod);
  EXPECT_EQ(transferred, 0u);
  clearError();
  EXPECT_FALSE(pipe->bulkTransfer(0x02, buffer, 4, nullptr, 100));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoUsbTransferMethod);
  clearError();
  EXPECT_FALSE(pipe->startAsynchronousTransfer(0x02, buffer, 4, 100));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoUsbTransferMethod);
  clearError();
  // The string getter returns an empty text and sets KVR_Error_InternalUsbError, not the
  // KVR_Error_NoUsbTransferMethod of the transfer calls.
  EXPECT_EQ(pipe->getSerialNumber(), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbError);
  // Aborting on a closed pipe counts as success, since nothing can be pending.
  EXPECT_TRUE(pipe->abortTransfer(0x81));
  EXPECT_FALSE(pipe->alternateTransfer(0x02, buffer, 4, nullptr, 100));
  // No control request reached the backend in the whole test, neither the refused ones nor one for
  // the serial number.
  EXPECT_TRUE(backend.controlLog().empty());
}

// A string descriptor is a two-byte header followed by UTF-16 units, so bLength 10 gives (10 - 2)
// / 2 = 4 characters. The text ends at bLength or at the bytes received, whichever comes first:
// bLength 40 with two units received still gives "A1". With bLength 7, five bytes follow the
// header, which makes two whole units and a dropped half.
TEST_F(KVR_LibUsbTransfertTest, StringDescriptorsInUsEnglishCutToWhatCameAndBLength) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string serial;
  } const cases[] = {
      {"bLength 10: four characters", usbStringDescriptor(u"A1B2C3", 10), "A1B2"},
      {"bLength 2: empty", usbStringDescriptor(u"A1B2", 2), ""},
      {"bLength above the bytes read", usbStringDescriptor(u"A1", 40), "A1"},
      {"odd bLength drops the half unit", usbStringDescriptor(u"A1B2", 7), "A1"},
      {"cut at the first NUL",
       usbStringDescriptor(std::u16string(u"12\0"
                                          u"34",
                                          5)),
       "12"},
      {"header only", {2}, ""},
      {"UTF-16 narrowed to UTF-8", usbStringDescriptor(u"\u00e9\u20ac"), "\xc3\xa9\xe2\x82\xac"},
      {"serial of the acceptance device", usbStringDescriptor(u"000000A1B2C3"), "000000A1B2C3"},
  };
  for (const Case& c : cases) {
    device->strings[3] = c.bytes;  // iSerialNumber of the fake's descriptor
    EXPECT_EQ(pipe->getSerialNumber(), c.serial) << c.what;
  }
  // The product text keeps what follows a NUL; a missing string stalls.
  device->strings[2] = usbStringDescriptor(std::u16string(u"Ab\0c", 4));
  // The explicit length of 4 is needed, because a string built from the bare literal would end at
  // the NUL.
  EXPECT_EQ(pipe->getUsbDescriptorProductName(), std::string("Ab\0c", 4));
  device->strings.erase(2);
  clearError();
  EXPECT_EQ(pipe->getUsbDescriptorProductName(), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbPipeError);
  // 0x0409 is the USB language id for US English, and every string request has to carry it.
  for (uint16_t language : backend.stringLanguages()) EXPECT_EQ(language, 0x0409);
}

// One transfer per status goes through its whole life: pending after the start, reported once on
// the event thread, then gone from the endpoint and from the event loop's pending count.
TEST_F(KVR_LibUsbTransfertTest, AsynchronousCompletionsReachTheCallbacksOnTheEventThread) {
  struct Case {
    int status;
    KVR_ErrorCode error;
  } const cases[] = {
      {KVR_UsbTransferStatus_Completed, KVR_Error_NoError},
      {KVR_UsbTransferStatus_TimedOut, KVR_Error_KvrTimeout},
      {KVR_UsbTransferStatus_Stall, KVR_Error_InternalUsbPipeError},
      {KVR_UsbTransferStatus_NoDevice, KVR_Error_DeviceDisconnected},
      {KVR_UsbTransferStatus_Cancelled, KVR_Error_UsbTransferCanceled},
      {KVR_UsbTransferStatus_Overflow, KVR_Error_InternalUsbError},
      {KVR_UsbTransferStatus_Error, KVR_Error_IoError},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, buffer, 16, 100));
    EXPECT_TRUE(pipe->isEndpointBusy(0x02));
    EXPECT_TRUE(pipe->hasPendingTransfer(false, true));
    // The first flag asks for IN endpoints and the second for OUT. Endpoint 0x02 has bit 7 clear,
    // so it is OUT and shows up only under the second.
    EXPECT_FALSE(pipe->hasPendingTransfer(true, false));
    ASSERT_TRUE(backend.completeOldest(c.status, 12));
    ASSERT_TRUE(backend.waitIdle());
    ASSERT_FALSE(callback.done().empty());
    RecordingCallback::Done done = callback.done().back();
    EXPECT_EQ(done.error, c.error) << "status " << c.status;
    EXPECT_EQ(done.endpoint, 0x02);
    // The 12 bytes are reported for each status, failures included.
    EXPECT_EQ(done.transferred, 12u);
    EXPECT_TRUE(done.onEventThread);
    EXPECT_FALSE(pipe->isEndpointBusy(0x02));
    // With nothing pending, even a wait of zero milliseconds succeeds.
    EXPECT_TRUE(pipe->waitForPendingTransfers(0, true, true));
  }
  EXPECT_EQ(callback.done().size(), std::size(cases));
  EXPECT_EQ(events.getPendingCount(), 0u);
}

TEST_F(KVR_LibUsbTransfertTest, AbortCancelsEachPendingTransferOfTheEndpointOnly) {
  EXPECT_TRUE(pipe->abortTransfer(0x81));  // nothing pending: the backend is not asked
  EXPECT_EQ(backend.cancels(), 0u);
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, buffer, 8, 100));
  // Each transfer gets its own eight bytes of the buffer, as both are in flight together.
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, buffer + 8, 8, 100));
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, buffer + 16, 8, 100));
  EXPECT_TRUE(pipe->abortTransfer(0x81));
  ASSERT_TRUE(backend.waitIdle());
  std::vector<RecordingCallback::Done> done = callback.done();
  ASSERT_EQ(done.size(), 2u);
  for (const auto& d : done) {
    EXPECT_EQ(d.endpoint, 0x81);
    EXPECT_EQ(d.error, KVR_Error_UsbTransferCanceled);
    EXPECT_TRUE(d.onEventThread);
  }
  EXPECT_FALSE(pipe->isEndpointBusy(0x81));
  // The OUT transfer was not cancelled and is still in flight, so it is completed before the test
  // ends.
  EXPECT_TRUE(pipe->isEndpointBusy(0x02));
  backend.completeAll();
}

// A submit that the backend rejects must undo what the start had set up: the pending entry, the
// busy endpoint and the reference held for the completion. No completion will come to do it later.
TEST_F(KVR_LibUsbTransfertTest, FailedSubmitGivesItsPlaceAndReferenceBack) {
  backend.failNextSubmit(KVR_UsbResult_NoDevice);
  clearError();
  EXPECT_FALSE(pipe->startAsynchronousTransfer(0x02, buffer, 8, 100));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
  EXPECT_EQ(events.getPendingCount(), 0u);
  EXPECT_FALSE(pipe->hasPendingTransfer(true, true));
  // The fixture's reference is the only one left: releasing it destroys the
  // pipe (ASan reports a leak otherwise).
  bool deleted = false;
  // The flag tells whether this release destroyed the pipe. A reference leaked by the failed
  // submit would leave it false.
  pipe->releaseReference(&deleted);
  pipe = nullptr;
  EXPECT_TRUE(deleted);
}

TEST_F(KVR_LibUsbTransfertTest, CloseWaitsForTheCancelledTransfersBeforeFreeingAnything) {
  backend.setCancelEnds(false);  // the cancels end only when the test says
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, buffer + 8 * i, 8, 100));
  // close() blocks until the cancelled transfers have completed, and this thread is the one that
  // completes them, so close() needs a thread of its own.
  std::thread closer([this] { pipe->close(); });
  // The handle stays open, and every record alive, while anything is in
  // flight; the fake counts a breach otherwise.
  while (backend.cancels() < 3) std::this_thread::yield();
  // Three cancels show that close() is under way, yet the handle must outlive the transfers still
  // using it.
  EXPECT_EQ(backend.openHandles(), 1u);
  backend.completeAll(KVR_UsbTransferStatus_Cancelled);
  closer.join();
  EXPECT_EQ(backend.openHandles(), 0u);
  ASSERT_EQ(callback.done().size(), 3u);
  for (const auto& d : callback.done()) EXPECT_EQ(d.error, KVR_Error_UsbTransferCanceled);
  EXPECT_TRUE(pipe->open());  // a closed pipe opens again
}

TEST_F(KVR_LibUsbTransfertTest, CloseOnTheEventThreadLeavesTheHandleToTheLastCompletion) {
  backend.setCancelEnds(false);
  std::atomic<bool> closedInCallback{false};
  callback.action = [this, &closedInCallback] {
    // The action runs for each completion, and the exchange lets only the first one call close().
    if (closedInCallback.exchange(true)) return;
    pipe->close();  // must not wait for the completions that only this thread delivers
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, buffer + 8 * i, 8, 100));
  ASSERT_TRUE(backend.completeOldest());
  ASSERT_TRUE(backend.waitIdle());
  EXPECT_TRUE(closedInCallback);
  EXPECT_FALSE(pipe->isOpen());
  EXPECT_EQ(backend.openHandles(), 1u);  // two transfers still in flight on it
  clearError();
  // The old handle still waits for its last completion, so reopening is refused with
  // KVR_Error_TryAgain until then.
  EXPECT_FALSE(pipe->open());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  backend.completeAll(KVR_UsbTransferStatus_Cancelled);
  ASSERT_TRUE(backend.waitIdle());
  // The handle is closed by the last completion and not by close(), so the test waits for the
  // count to reach 0.
  EXPECT_TRUE(backend.waitOpenHandles(0));
  EXPECT_EQ(callback.done().size(), 3u);
  EXPECT_TRUE(pipe->open());
}

TEST_F(KVR_LibUsbTransfertTest, CallbackReleasingTheLastOtherReferenceIsSafe) {
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, buffer, 8, 100));
  KVR_LibUsbTransfert* held = pipe;
  pipe = nullptr;
  // The recording callback is detached so that the releasing one, added below, takes its place.
  held->removeAsynchronousTransferCallback(&callback);
  struct Releaser : KVR_UsbTransfert::AsynchronousTransferCallback {
    KVR_UsbTransfert* transfer = nullptr;
    // Starts as true, so the check for false proves that releaseReference() wrote it.
    bool deleted = true;
    void onAsynchronousTransferDone(uint8_t, KVR_ErrorCode, uint32_t) override {
      // Detaches itself first, because after the release it no longer owns a reference through
      // which to use the pipe.
      transfer->removeAsynchronousTransferCallback(this);
      transfer->releaseReference(&deleted);
    }
  } releaser;
  releaser.transfer = held;
  held->addAsynchronousTransferCallback(&releaser);
  ASSERT_TRUE(backend.completeOldest());
  ASSERT_TRUE(backend.waitIdle());
  // The completion still held the pipe: the callback's release was not the
  // last; the completion's own release then destroyed it, closing the handle.
  EXPECT_FALSE(releaser.deleted);
  EXPECT_TRUE(backend.waitOpenHandles(0));
}

// A member of a derived fixture is constructed before SetUp() runs, which puts the manual clock in
// place early enough.
class KVR_LibUsbTransfertExpiringCloseTest : public FakeUsbBusFixture {
 protected:
  // Installed before the fixture starts the event thread; its limited waits
  // run out at once.
  ManualClock clock;
};

// close() can run on the test's own thread here, because its wait expires at once instead of
// blocking until the completion.
TEST_F(KVR_LibUsbTransfertExpiringCloseTest, CloseThatRunsOutOfTimeStillFreesNothingInFlight) {
  backend.setCancelEnds(false);
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, buffer, 8, 100));
  pipe->close();  // the 10 s wait runs out: the handle goes to the completion
  EXPECT_FALSE(pipe->isOpen());
  EXPECT_EQ(backend.openHandles(), 1u);
  // The transfer is still pending after close() has returned, so its buffer must stay valid until
  // the completion.
  EXPECT_TRUE(pipe->hasPendingTransfer(true, false));
  backend.completeAll(KVR_UsbTransferStatus_Cancelled);
  ASSERT_TRUE(backend.waitIdle());
  EXPECT_TRUE(backend.waitOpenHandles(0));
  ASSERT_EQ(callback.done().size(), 1u);
  EXPECT_EQ(callback.done()[0].error, KVR_Error_UsbTransferCanceled);
}

// Removing the device ends the pending transfer with KVR_Error_DeviceDisconnected, not with the
// error of a cancelled one.
TEST_F(KVR_LibUsbTransfertTest, RemovedDeviceFailsCallsAndEndsWhatIsInFlight) {
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, buffer, 8, 100));
  backend.removeDevice(device);
  ASSERT_TRUE(backend.waitIdle());
  ASSERT_EQ(callback.done().size(), 1u);
  EXPECT_EQ(callback.done()[0].error, KVR_Error_DeviceDisconnected);
  clearError();
  EXPECT_FALSE(pipe->readVendorRequest(0x09, 0, 0, buffer, 4, nullptr, 100));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
  // open() on a pipe that is still open succeeds without touching the device, so the pipe is
  // closed first to force a real attempt.
  pipe->close();
  clearError();
  EXPECT_FALSE(pipe->open());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
}

}  // namespace

#endif  // KAVRONE_WITH_LIBUSB
