/*
 * Drives the libusb transport, and the buses built on it, against simulated firmware in an
 * umockdev testbed. The fixture bridges the firmware to the testbed, finds the device through a
 * backend and opens one pipe on it, with an event object started for asynchronous work. The tests
 * steer the device side through firmware handlers and the bridge, and check results, errors and
 * completions on the library side. Tests that let a bus open the device close the fixture's pipe
 * first.
 */
#if defined(KAVRONE_WITH_LIBUSB) && defined(KAVRONE_WITH_UMOCKDEV)

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/linux/usb/KVR_LibUsbBackend.h"
#include "platform/linux/usb/KVR_LibUsbBus.h"
#include "platform/linux/usb/KVR_LibUsbEvents.h"
#include "platform/linux/usb/KVR_LibUsbSyncBus.h"
#include "platform/linux/usb/KVR_LibUsbTransfert.h"
#include "sim/usb/UmockdevUsbBridge.h"
#include "support/RecordingUsbCallback.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// Notices of departures from libusb's hot-plug reports.
class Departures : public KVR_UsbHotplugListener {
 public:
  void onUsbDeviceHotplug(const KVR_UsbDeviceInfo& info, bool arrived) override {
    // Arrivals are dropped, so that only a departure can end the wait in waitOne.
    if (arrived) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paths.push_back(KVR_UsbDevicePath(info));
    m_left.notify_all();
  }
  // Waits (in real time, bounded) for one departure; empty when none came.
  std::string waitOne() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before sleeping, so a departure stored before this call is not lost
    // and returns at once. The path stays in the list, and a second call would give the same one.
    m_left.wait_for(lock, std::chrono::seconds(5), [this] { return !m_paths.empty(); });
    return m_paths.empty() ? std::string() : m_paths.front();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_left;
  std::vector<std::string> m_paths;
};

// The libusb transport against a testbed device of the maker, 0x6244/0x0481
// release 0x0102, serial "000000A1B2C3", whose firmware is simulated.
class KVR_LibUsbUmockdevTest : public ::testing::Test {
 protected:
  // The order matters: the bridge must be attached before the backend lists devices, and the pipe
  // is built from the backend, the events and the listed device. A skip or failed assertion leaves
  // the later members null, and TearDown still runs then.
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
      GTEST_SKIP() << "runs under umockdev-wrapper (ctest libusb_over_umockdev)";
    }
    firmware = std::make_shared<SimFirmware>();
    firmware->onBulk(0x02, [](uint8_t, const uint8_t*, uint32_t) { return SimAnswer::ack(); });
    // Answers with ten bytes however many are asked for, which gives the tests a short read.
    firmware->onRequest(0x70, true, [](const SimControl&) { return SimAnswer::bytes(std::vector<uint8_t>(10, 0xA5)); });
    bridge = std::make_unique<UmockdevUsbBridge>(firmware);
    ASSERT_TRUE(bridge->isAttached());
    backend = KVR_LibUsbBackend::create();
    ASSERT_NE(backend, nullptr);
    events = std::make_unique<KVR_LibUsbEvents>(*backend);
    ASSERT_TRUE(events->start());
    std::vector<KVR_UsbDeviceInfo> devices;
    ASSERT_EQ(backend->listDevices(devices), KVR_UsbResult_Success);
    for (const KVR_UsbDeviceInfo& info : devices) {
      // Other USB devices may be listed too, so only those with the testbed's vendor id are kept.
      if (info.vendorId() == 0x6244) listed.push_back(info);
    }
    ASSERT_EQ(listed.size(), 1u);
    pipe = new KVR_LibUsbTransfert(*backend, events.get(), listed[0]);
    ASSERT_TRUE(pipe->open());
  }
  // Takes things down in the reverse order of SetUp: the pipe was given the backend and the
  // events, so it goes before them. The null check covers a SetUp that ended before the pipe was
  // made.
  void TearDown() override {
    if (pipe) pipe->releaseReference();
    listed.clear();  // libusb's device references go before its context
    events.reset();
    backend.reset();
    bridge.reset();
  }

  std::shared_ptr<SimFirmware> firmware;
  std::unique_ptr<UmockdevUsbBridge> bridge;
  std::unique_ptr<KVR_LibUsbBackend> backend;
  std::unique_ptr<KVR_LibUsbEvents> events;
  std::vector<KVR_UsbDeviceInfo> listed;
  // Held by reference count, so it is given up with releaseReference and not deleted.
  KVR_LibUsbTransfert* pipe = nullptr;
  // Asynchronous transfers use this memory after the starting call returns, so it lives in the
  // fixture and not in a test body. Concurrent reads take separate slices of it.
  uint8_t buffer[64] = {};
};

TEST_F(KVR_LibUsbUmockdevTest, ListedWithItsPathAndRelease) {
  EXPECT_EQ(pipe->getPath(), "USB#VID_6244&PID_0481#BUS001&PORT1.4&ADDR007");
  EXPECT_EQ(pipe->getProductId(), 0x0481u);
  EXPECT_EQ(pipe->getDeviceRelease(), 0x0102u);
  EXPECT_EQ(pipe->getSerialNumber(), "000000A1B2C3");
  EXPECT_EQ(pipe->getUsbDescriptorProductName(), "Sim Interface");
}

TEST_F(KVR_LibUsbUmockdevTest, VendorRequestsReachTheFirmware) {
  uint32_t transferred = 0;
  ASSERT_TRUE(pipe->readVendorRequest(0x09, 0, 0, buffer, 4, &transferred, 1000));
  EXPECT_EQ(transferred, 4u);
  std::vector<std::vector<uint8_t>> setups = bridge->setups();
  ASSERT_FALSE(setups.empty());
  // The eight bytes of a USB setup packet: 0xC0 marks a vendor request from device to host, then
  // come the request, value, index and length. The 16-bit fields are little-endian, so a length of
  // 4 reads 04 00.
  EXPECT_EQ(setups.back(), (std::vector<uint8_t>{0xC0, 0x09, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}));
  ASSERT_TRUE(pipe->readVendorRequest(0x70, 0, 0, buffer, 64, &transferred, 1000));
  EXPECT_EQ(transferred, 10u);  // a short answer
  EXPECT_EQ(buffer[9], 0xA5);
  // Clears the last error, so that the code checked below comes from the stalled request.
  clearError();
  EXPECT_FALSE(pipe->readVendorRequest(0x71, 0, 0, buffer, 4, &transferred, 1000));  // no handler: stalls
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbPipeError);
}

TEST_F(KVR_LibUsbUmockdevTest, AsynchronousBulkWriteCompletesOnTheEventThread) {
  RecordingCallback completions(*events);
  pipe->addAsynchronousTransferCallback(&completions);
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, buffer, 16, 1000));
  std::vector<RecordingCallback::Done> done = completions.waitFor(1);
  // Unregistered ahead of the assertions on the result: a failing ASSERT leaves the function and
  // destroys completions, whose address the pipe would otherwise still hold.
  pipe->removeAsynchronousTransferCallback(&completions);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].endpoint, 0x02);
  EXPECT_EQ(done[0].error, KVR_Error_NoError);
  EXPECT_EQ(done[0].transferred, 16u);
  EXPECT_TRUE(done[0].onEventThread);
  EXPECT_TRUE(pipe->waitForPendingTransfers(1000, true, true));
}

TEST_F(KVR_LibUsbUmockdevTest, AbortCancelsEachPendingReadThroughLibusb) {
  // Holding the IN endpoint keeps the reads unanswered, so there is something left to cancel.
  bridge->holdEndpoint(0x81);
  RecordingCallback completions(*events);
  pipe->addAsynchronousTransferCallback(&completions);
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, buffer, 32, 0));
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, buffer + 32, 32, 0));
  // Shows that both reads reached the testbed before the abort, so the two cancellations below are
  // of transfers really in flight.
  EXPECT_EQ(bridge->runningCount(), 2u);
  EXPECT_TRUE(pipe->abortTransfer(0x81));
  std::vector<RecordingCallback::Done> done = completions.waitFor(2);
  pipe->removeAsynchronousTransferCallback(&completions);
  ASSERT_EQ(done.size(), 2u);
  for (const RecordingCallback::Done& d : done) {
    EXPECT_EQ(d.error, KVR_Error_UsbTransferCanceled);
    EXPECT_TRUE(d.onEventThread);
  }
  EXPECT_FALSE(pipe->isEndpointBusy(0x81));
}

TEST_F(KVR_LibUsbUmockdevTest, CloseWithReadsInFlightEndsThemBeforeClosing) {
  bridge->holdEndpoint(0x81);
  RecordingCallback completions(*events);
  pipe->addAsynchronousTransferCallback(&completions);
  // The slices start at 0, 16 and 32 and end at 48, within the 64-byte buffer.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pipe->startAsynchronousTransfer(0x81, buffer + 16 * i, 16, 0));
  pipe->close();
  // The close came back after the three cancelled reads ended.
  std::vector<RecordingCallback::Done> done = completions.waitFor(0);
  pipe->removeAsynchronousTransferCallback(&completions);
  ASSERT_EQ(done.size(), 3u);
  for (const RecordingCallback::Done& d : done) EXPECT_EQ(d.error, KVR_Error_UsbTransferCanceled);
  EXPECT_EQ(bridge->runningCount(), 0u);
  // A closed pipe can be opened again, and the request shows that it works after the
  // cancellations.
  ASSERT_TRUE(pipe->open());
  EXPECT_TRUE(pipe->readVendorRequest(0x09, 0, 0, buffer, 4, nullptr, 1000));
}

TEST_F(KVR_LibUsbUmockdevTest, SerialLengthFollowsBLength) {
  struct Case {
    int bLength;
    // Two bytes of bLength are the descriptor's header and each UTF-16 character takes two more:
    // 10 leaves 8 bytes, the first four characters, and 2 leaves none.
    const char* serial;
  } const cases[] = {{10, "0000"}, {2, ""}};
  for (const Case& c : cases) {
    bridge->setString(3, usbStringDescriptor(u"000000A1B2C3", c.bLength));
    EXPECT_EQ(pipe->getSerialNumber(), c.serial) << "bLength " << c.bLength;
  }
}

TEST_F(KVR_LibUsbUmockdevTest, VanishedNodeFailsWithDeviceGone) {
  bridge->vanish(false);
  clearError();
  // No hot-plug listener is registered here, so the loss has to show in the transfer itself.
  EXPECT_FALSE(pipe->readVendorRequest(0x09, 0, 0, buffer, 4, nullptr, 1000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceDisconnected);
}

TEST_F(KVR_LibUsbUmockdevTest, RemovalUeventReachesTheHotplugListener) {
  if (!backend->hasHotplug()) GTEST_SKIP() << "libusb reports no hot-plug here";
  Departures departures;
  ASSERT_TRUE(events->registerHotplug(0x6244, &departures));
  // The path is kept before the close and the removal, to compare with the one reported.
  std::string path = pipe->getPath();
  pipe->close();
  bridge->vanish(true);
  std::string left = departures.waitOne();
  // Deregistered before the skip below can leave the function, because departures is a local
  // object that the events would still point to.
  events->deregisterHotplug();
  if (left.empty()) GTEST_SKIP() << "libusb does not see the testbed's uevents here";
  EXPECT_EQ(left, path);
}

TEST_F(KVR_LibUsbUmockdevTest, StubModelOpensThroughTheLibUsbBus) {
  const std::string path = pipe->getPath();
  // The bus opens the device itself, with a libusb context of its own.
  pipe->close();
  // The settings block declares the descriptor's serial number.
  const uint32_t serial = 0xA1B2C3;
  // Stored low byte first: C3, B2, A1, 00, which matches the descriptor's "000000A1B2C3".
  for (int i = 0; i < 4; ++i) firmware->settingsBlock[i] = static_cast<uint8_t>(serial >> (8 * i));
  // The registered models and the context are declared before the bus and so outlive it.
  SimUsbModelsRegistered models;
  SimUsbBusContext context;
  KVR_LibUsbBus bus;
  KVR_BusFactory::attachContext(bus, context);
  ASSERT_TRUE(bus.enumerate(false, false, false));
  KVR_Device* device = bus.getDeviceByPath(path);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getDeviceTypeId(), simmodels::Plain.typeId);
  ASSERT_TRUE(device->open(true));
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Open);
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
}

TEST_F(KVR_LibUsbUmockdevTest, SecondaryBusTakesTheDeviceOnlyWhenTheType0BusLeftIt) {
  const std::string path = pipe->getPath();
  pipe->close();
  const uint32_t serial = 0xA1B2C3;
  for (int i = 0; i < 4; ++i) firmware->settingsBlock[i] = static_cast<uint8_t>(serial >> (8 * i));
  SimUsbModelsRegistered models;
  SimUsbBusContext context;
  // Declared outside the block below, so that it outlives the primary bus. Both buses attach to
  // the same context.
  KVR_LibUsbSyncBus secondary;
  KVR_BusFactory::attachContext(secondary, context);
  {
    KVR_LibUsbBus primary;
    KVR_BusFactory::attachContext(primary, context);
    ASSERT_TRUE(primary.enumerate(false, false, false));
    ASSERT_NE(primary.getDeviceByPath(path), nullptr);
    ASSERT_TRUE(secondary.enumerate(false, false, false));
    // The enumeration succeeds but leaves out the device, which the primary bus still has.
    EXPECT_EQ(secondary.getDeviceByPath(path), nullptr);
  }
  // The type-0 bus is gone: the device is the secondary bus's, opened,
  // reset and opened again through libusb.
  ASSERT_TRUE(secondary.enumerate(false, false, false));
  KVR_Device* device = secondary.getDeviceByPath(path);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->open(true));
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Open);
  device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
}

}  // namespace

#endif
