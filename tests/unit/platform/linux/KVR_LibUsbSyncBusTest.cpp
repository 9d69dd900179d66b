/*
 * Tests the USB bus that works by blocking calls, first its pipe alone, then the bus, then the bus
 * inside the real library object. The pipe tests script the fake device's results and read the
 * backend's counters and control log. The bus tests enumerate, wait in settle() for the pool's
 * jobs and only then look devices up by path. An optional type 0 bus over the same backend shows
 * which devices each bus takes. Both fixtures drop their pipe or buses before they read the counts
 * of open handles and breaches.
 */
#ifdef KAVRONE_WITH_LIBUSB

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/KVR_BusFactory.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "platform/linux/usb/KVR_LibUsbBus.h"
#include "platform/linux/usb/KVR_LibUsbSyncBus.h"
#include "platform/linux/usb/KVR_LibUsbSyncTransfert.h"
#include "runtime/KVR_Clock.h"
#include "sim/usb/SimFirmware.h"
#include "support/FakeUsbBackend.h"
#include "support/HostDoubles.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// The fake backend's default place for a device: bus 1, ports 1.4, address 7. The second path
// differs only in its address, which is enough to make it another device.
const std::string PlainPath = "USB#VID_6244&PID_0481#BUS001&PORT1.4&ADDR007";
const std::string SecondPath = "USB#VID_6244&PID_0481#BUS001&PORT1.4&ADDR008";

// A closed pipe of the secondary bus to one device of the fake backend; the
// backend's breaches and open handles are checked at the end.
class LibUsbSyncTransfertTest : public ::testing::Test {
 protected:
  void TearDown() override {
    pipe.reset();
    EXPECT_EQ(backend.openHandles(), 0u);
    EXPECT_EQ(backend.breaches(), 0u);
  }

  // The pipe is reference counted, so the smart pointer gives its reference back instead of
  // deleting the object.
  struct PipeReleaser {
    void operator()(KVR_LibUsbSyncTransfert* transfer) const { transfer->releaseReference(); }
  };

  // The order of these members matters: the pipe is built from the backend and the device's info,
  // and is destroyed before both.
  FakeUsbBackend backend;
  std::shared_ptr<FakeUsbDevice> device = backend.addDevice(0x6244, 0x0481, 0x0102);
  std::unique_ptr<KVR_LibUsbSyncTransfert, PipeReleaser> pipe{new KVR_LibUsbSyncTransfert(backend, device->info)};
};

TEST_F(LibUsbSyncTransfertTest, IdentityComesFromTheDeviceDescriptor) {
  EXPECT_EQ(pipe->getVendorId(), 0x6244u);
  EXPECT_EQ(pipe->getProductId(), 0x481u);
  EXPECT_EQ(pipe->getDeviceRelease(), 0x102u);
  EXPECT_EQ(pipe->getPath(), PlainPath);
}

TEST_F(LibUsbSyncTransfertTest, OpenResetsTheDeviceAndOpensItAgain) {
  struct Case {
    const char* name;
    // Each open takes the next result. A refused first open needs only one entry, because neither
    // the reset nor the second open follows it.
    std::vector<int> openResults;  // the first and second open
    int resetResult;
    bool opened;
    KVR_ErrorCode error;
    size_t resets;
  };
  // The error comes from the open that failed, not from the reset. In the last case the reset
  // fails with NotFound, which is tolerated, and the second open's NoDevice then becomes
  // DeviceDisconnected.
  const Case cases[] = {
      {"both opens succeed",
       {KVR_UsbResult_Success, KVR_UsbResult_Success},
       KVR_UsbResult_Success,
       true,
       KVR_Error_NoError,
       1},
      {"a failed reset is not fatal",
       {KVR_UsbResult_Success, KVR_UsbResult_Success},
       KVR_UsbResult_Io,
       true,
       KVR_Error_NoError,
       1},
      {"the first open is refused",
       {KVR_UsbResult_Access},
       KVR_UsbResult_Success,
       false,
       KVR_Error_PermissionDenied,
       0},
      {"the device is gone after the reset",
       {KVR_UsbResult_Success, KVR_UsbResult_NoDevice},
       KVR_UsbResult_NotFound,
       false,
       KVR_Error_DeviceDisconnected,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The backend counts resets over the whole test, so each case measures its own by difference.
    const size_t resetsBefore = backend.resets();
    device->nextOpenResults.assign(c.openResults.begin(), c.openResults.end());
    device->resetResult = c.resetResult;
    clearError();
    EXPECT_EQ(pipe->open(), c.opened);
    EXPECT_EQ(pipe->isOpen(), c.opened);
    EXPECT_EQ(backend.resets() - resetsBefore, c.resets);
    if (!c.opened) {
      EXPECT_EQ(KVR_Object::getLastError(), c.error);
    }
    // One handle when open, none after a failure: the first one is closed.
    EXPECT_EQ(backend.openHandles(), c.opened ? 1u : 0u);
    // Also runs after a failed open. Each case has to start from a closed pipe.
    pipe->close();
  }
}

TEST_F(LibUsbSyncTransfertTest, VendorInReportsTheBytesTheDeviceSent) {
  // The device answers with 10 bytes although 64 are asked for, so the reported count must come
  // from the device and not from the request.
  device->onControl = [](const FakeUsbSetup&, uint8_t* data) {
    for (int i = 0; i < 10; ++i) data[i] = static_cast<uint8_t>(i + 1);
    return 10;
  };
  ASSERT_TRUE(pipe->open());
  uint8_t buffer[64] = {};
  uint32_t transferred = 0;
  ASSERT_TRUE(pipe->readVendorRequest(0x09, 0, 0, buffer, sizeof buffer, &transferred, 1000));
  EXPECT_EQ(transferred, 10u);
  EXPECT_EQ(buffer[9], 10);
  // A single entry also shows that open() sent no control request of its own.
  ASSERT_EQ(backend.controlLog().size(), 1u);
  // The setup packet as USB lays it out: 0xC0 for a vendor request to the device with data coming
  // in, the request 0x09, value and index 0, and the length 64 as a little-endian word. The pipe
  // adds the 0xC0 itself, since readVendorRequest() is not given it.
  EXPECT_EQ(backend.controlLog()[0].bytes(), (std::vector<uint8_t>{0xC0, 0x09, 0, 0, 0, 0, 64, 0}));
}

TEST_F(LibUsbSyncTransfertTest, RawControlAndAsynchronousCallsAreRefused) {
  // Opened first, so that the refusals below cannot come from a closed pipe.
  ASSERT_TRUE(pipe->open());
  uint8_t buffer[8] = {};
  // Starts at 99 so that the 0 expected below proves the refused call cleared it.
  uint32_t transferred = 99;
  clearError();
  EXPECT_FALSE(pipe->controlTransfer(0xC0, 0x09, 0, 0, buffer, sizeof buffer, &transferred, 1000));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(transferred, 0u);
  EXPECT_TRUE(backend.controlLog().empty());

  EXPECT_FALSE(pipe->isAsynchronousTransferSupported());
  clearError();
  EXPECT_FALSE(pipe->startAsynchronousTransfer(0x81, buffer, sizeof buffer, 0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  clearError();
  EXPECT_FALSE(pipe->abortTransfer(0x81));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(backend.submits(), 0u);
  EXPECT_FALSE(pipe->isEndpointBusy(0x81));
  EXPECT_FALSE(pipe->hasPendingTransfer(true, true));
}

// The secondary bus, and when asked a libusb bus of type 0, over one fake
// backend, with the stub models registered and a fast library clock.
class LibUsbSyncBusTest : public ::testing::Test {
 protected:
  // At 20 per mille a wait of 1000 ms on the library clock takes 20 ms. The scale is global, so
  // the teardown has to put 1000 back for the tests that follow.
  void SetUp() override { KVR_Clock::setScalePerMille(20); }
  void TearDown() override {
    bus.reset();
    primary.reset();
    EXPECT_EQ(backend->openHandles(), 0u);
    EXPECT_EQ(backend->breaches(), 0u);
    KVR_Clock::setScalePerMille(1000);
  }

  void makeBus() {
    bus = std::make_unique<KVR_LibUsbSyncBus>(backend);
    KVR_BusFactory::attachContext(*bus, context);
    bus->addCallBackOnDeviceFound(&reports);
  }
  // The context stands for the library the bus belongs to: passing the fixture's own puts both
  // buses in one library, another one keeps them apart.
  void makePrimary(KVR_BusContext& on) {
    primary = std::make_unique<KVR_LibUsbBus>(backend);
    KVR_BusFactory::attachContext(*primary, on);
  }

  std::shared_ptr<FakeUsbDevice> addModelDevice(uint8_t address = 7) {
    auto device = backend->addDevice(0x6244, 0x0481, 0x0102, 1, {1, 4}, address);
    auto firmware = std::make_shared<SimFirmware>();
    const uint32_t serial = 0xA1B2C3;
    // The settings block holds the serial with its lowest byte first, C3 B2 A1 00, and so agrees
    // with the serial string given to the device below.
    for (int i = 0; i < 4; ++i) firmware->settingsBlock[i] = static_cast<uint8_t>(serial >> (8 * i));
    fakeUsbDeviceRunsFirmware(*device, firmware, u"Sim Interface", u"000000A1B2C3");
    return device;
  }

  // Enumeration leaves the building of devices to jobs of the pool, so lookups made before this
  // returns could miss them.
  void settle(SimUsbBusContext& on) {
    ASSERT_TRUE(on.pool.waitForAllJobsDone(20000));
    ASSERT_TRUE(backend->waitIdle());
  }

  SimUsbModelsRegistered models;
  SimUsbBusContext context;
  SimUsbBusReports reports;
  std::shared_ptr<FakeUsbBackend> backend = std::make_shared<FakeUsbBackend>();
  std::unique_ptr<KVR_LibUsbBus> primary;
  std::unique_ptr<KVR_LibUsbSyncBus> bus;
};

TEST_F(LibUsbSyncBusTest, EnumeratedModelOpensOverBlockingCalls) {
  addModelDevice();
  // A device of a foreign vendor, which must not add to the device count of 1.
  backend->addDevice(0x1234, 0x0481, 0x0102, 2, {1}, 4);
  makeBus();
  EXPECT_EQ(bus->getBusType(), KVR_BusType_ZelUsbSecondary);
  EXPECT_FALSE(bus->isRemovalReported());
  ASSERT_TRUE(bus->enumerate(false, false, false));
  settle(context);

  ASSERT_EQ(bus->getDeviceCount(), 1u);
  auto* model = dynamic_cast<KVR_ZelUsbDevice*>(bus->getDeviceByPath(PlainPath));
  ASSERT_NE(model, nullptr);
  EXPECT_NE(dynamic_cast<KVR_LibUsbSyncTransfert*>(model->getUsbTransfert()), nullptr);
  EXPECT_TRUE(bus->checkCallingThread(model, false));
  ASSERT_TRUE(model->open(true));
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  // Opening the model exchanged data with the firmware without a single asynchronous submit.
  EXPECT_EQ(backend->submits(), 0u);
  // The destructor closes the open model: the teardown finds no handle left.
}

TEST_F(LibUsbSyncBusTest, LeavesAloneWhatTheType0BusOfTheSameLibraryDrives) {
  SimUsbBusContext otherLibrary;
  for (bool sameLibrary : {true, false}) {
    SCOPED_TRACE(sameLibrary ? "same library" : "another library");
    // A new backend for each round, or the devices of the first round would be listed again beside
    // the same addresses added here.
    backend = std::make_shared<FakeUsbBackend>();
    addModelDevice(7);
    SimUsbBusContext& primaryContext = sameLibrary ? context : otherLibrary;
    makePrimary(primaryContext);
    ASSERT_TRUE(primary->enumerate(false, false, false));
    settle(primaryContext);
    ASSERT_NE(primary->getDeviceByPath(PlainPath), nullptr);
    // Plugged in after the type-0 bus enumerated.
    addModelDevice(8);

    makeBus();
    ASSERT_TRUE(bus->enumerate(false, false, false));
    settle(context);
    // The device at address 7 is left out only when the type 0 bus that drives it shares this
    // bus's context. The one at address 8 is free in both rounds, because the type 0 bus never
    // enumerated it.
    EXPECT_EQ(bus->getDeviceByPath(PlainPath) != nullptr, !sameLibrary);
    EXPECT_NE(bus->getDeviceByPath(SecondPath), nullptr);

    // Both devices carry this serial, so the path tells which one the search settled on: the free
    // one in the same library, the first one otherwise.
    KVR_UsbTransfert* found = bus->findUsbTransfert(0x6244, 0x481, "000000A1B2C3");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getPath(), sameLibrary ? SecondPath : PlainPath);
    found->releaseReference();
    bus.reset();
    primary.reset();
    // Checked in each round because the teardown sees only the last backend.
    EXPECT_EQ(backend->openHandles(), 0u);
  }
}

TEST_F(LibUsbSyncBusTest, SearchComparesTheSerialOfTheOpenedDevice) {
  addModelDevice();
  makeBus();
  struct Case {
    const char* serial;
    bool found;
  };
  // The comparison ignores case and leading zeros: "a1b2c3" matches the device's "000000A1B2C3",
  // while "A1B2C4" differs in its last digit and finds nothing.
  const Case cases[] = {{"000000A1B2C3", true}, {"a1b2c3", true}, {"", true}, {"A1B2C4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    KVR_UsbTransfert* found = bus->findUsbTransfert(0x6244, 0x481, c.serial);
    EXPECT_EQ(found != nullptr, c.found);
    // Each candidate was closed again, the match included.
    EXPECT_EQ(backend->openHandles(), 0u);
    if (found) {
      EXPECT_FALSE(found->isOpen());
      // A pipe that was found comes with a reference the caller has to give back.
      found->releaseReference();
    }
  }
  EXPECT_EQ(bus->findUsbTransfert(0x6244, 0x482, ""), nullptr);
}

TEST(LibUsbSyncBusOnThisMachineTest, EnableBothUsbBusesEnumerateAndDisable) {
  KVR_Kavrone& library = KVR_Kavrone::getInstance();
  library.setSoftware(3, "Desk", new HostProfile({KVR_BusType_ZelUsb, KVR_BusType_ZelUsbSecondary}, true));
  ASSERT_TRUE(library.isBusEnabled(KVR_BusType_ZelUsbSecondary));
  const bool enumerated = library.enumerate(false, false, false);
  // No device of the maker here: none listed, or the secondary bus's
  // enumeration failed with its reason recorded.
  const KVR_ErrorCode status = library.getBusEnumerateStatus(KVR_BusType_ZelUsbSecondary);
  // Either outcome is accepted, as the machine may lack a usable USB stack, but a failure has to
  // leave an error status behind.
  if (enumerated && status == KVR_Error_NoError) {
    EXPECT_EQ(library.getDeviceCount(), 0u);
  } else {
    EXPECT_NE(status, KVR_Error_NoError);
    EXPECT_NE(status, -1);
  }
  library.disableBus(KVR_BusType_ZelUsbSecondary);
  library.disableBus(KVR_BusType_ZelUsb);
  EXPECT_FALSE(library.isBusEnabled(KVR_BusType_ZelUsbSecondary));
  // The library is a single shared instance, so it is destroyed here to keep its buses and profile
  // out of later tests.
  KVR_Kavrone::destroyInstance();
}

}  // namespace

#endif  // KAVRONE_WITH_LIBUSB
