#ifdef KAVRONE_WITH_LIBUSB

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/KVR_BusFactory.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "platform/linux/usb/KVR_LibUsbBus.h"
#include "runtime/KVR_Clock.h"
#include "sim/usb/SimFirmware.h"
#include "support/FakeUsbBackend.h"
#include "support/HostDoubles.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

const std::string PlainPath = "USB#VID_6244&PID_0481#BUS001&PORT1.4&ADDR007";

// The fake backend with a hook that runs right after each listing, while
// the enumeration holds the bus.
class HookedUsbBackend : public FakeUsbBackend {
 public:
  int listDevices(std::vector<KVR_UsbDeviceInfo>& devices) override {
    const int result = FakeUsbBackend::listDevices(devices);
    if (afterList) afterList();
    return result;
  }
  // Set before the bus lists.
  std::function<void()> afterList;
};

// A libusb bus over the fake backend, with the stub models registered and
// the library clock fifty times faster than real time.
class LibUsbBusTest : public ::testing::Test {
 protected:
  void SetUp() override { KVR_Clock::setScalePerMille(20); }
  void TearDown() override {
    bus.reset();
    // Everything the bus opened or submitted went back to the backend.
    EXPECT_EQ(backend->openHandles(), 0u);
    EXPECT_EQ(backend->unreleased(), 0u);
    EXPECT_EQ(backend->breaches(), 0u);
    KVR_Clock::setScalePerMille(1000);
  }

  void makeBus() {
    bus = std::make_unique<KVR_LibUsbBus>(backend);
    KVR_BusFactory::attachContext(*bus, context);
    bus->addCallBackOnDeviceFound(&reports);
    bus->addCallBackHotPlug(&reports);
  }

  // A device of the maker that runs the stub firmware; its settings block
  // declares the descriptor's serial number.
  std::shared_ptr<FakeUsbDevice> addModelDevice(uint16_t productId = 0x481, uint8_t address = 7,
                                                std::vector<uint8_t> ports = {1, 4}) {
    auto device = backend->addDevice(0x6244, productId, 0x0102, 1, std::move(ports), address);
    auto firmware = std::make_shared<SimFirmware>();
    const uint32_t serial = 0xA1B2C3;
    for (int i = 0; i < 4; ++i) firmware->settingsBlock[i] = static_cast<uint8_t>(serial >> (8 * i));
    fakeUsbDeviceRunsFirmware(*device, firmware, u"Sim Interface", u"000000A1B2C3");
    return device;
  }

  // Lets the notices reach the bus and its jobs run to their end.
  void settle() {
    ASSERT_TRUE(backend->waitIdle());
    int idleChecks = 0;
    for (int round = 0; round < 1000 && idleChecks < 2; ++round) {
      ASSERT_TRUE(context.pool.waitForAllJobsDone(20000));
      idleChecks = context.pool.getJobsCount() == 0 ? idleChecks + 1 : 0;
    }
    ASSERT_EQ(idleChecks, 2);
    ASSERT_TRUE(backend->waitIdle());
  }

  // The stub model on a device listed by an enumeration, opened.
  void openListedModel(KVR_ZelUsbDevice** model) {
    addModelDevice();
    makeBus();
    ASSERT_TRUE(bus->enumerate(false, false, false));
    settle();
    *model = dynamic_cast<KVR_ZelUsbDevice*>(bus->getDeviceByPath(PlainPath));
    ASSERT_NE(*model, nullptr);
    ASSERT_TRUE((*model)->open(true));
    ASSERT_EQ((*model)->getDeviceState(), KVR_DeviceState_Open);
  }

  size_t foundWith(const std::string& text) {
    size_t count = 0;
    for (const SimUsbBusReports::Report& report : reports.foundReports()) {
      if (report.description.find(text) != std::string::npos) ++count;
    }
    return count;
  }

  SimUsbModelsRegistered models;
  SimUsbBusContext context;
  SimUsbBusReports reports;
  std::shared_ptr<HookedUsbBackend> backend = std::make_shared<HookedUsbBackend>();
  std::unique_ptr<KVR_LibUsbBus> bus;
};

TEST_F(LibUsbBusTest, EnumerationListsTheMakersDevicesByBusPath) {
  addModelDevice();
  // The other listed vendor is reported, not built; a foreign one is
  // neither.
  backend->addDevice(0x0962, 0x1000, 0x0100, 2, {3}, 9);
  backend->addDevice(0x1234, 0x0481, 0x0102, 2, {1}, 4);
  makeBus();
  ASSERT_TRUE(bus->enumerate(false, false, false));
  settle();

  ASSERT_EQ(bus->getDeviceCount(), 1u);
  auto* device = dynamic_cast<KVR_ZelUsbDevice*>(bus->getDeviceByPath(PlainPath));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getDeviceTypeId(), simmodels::Plain.typeId);
  ASSERT_NE(device->getUsbTransfert(), nullptr);
  EXPECT_EQ(device->getUsbTransfert()->getDeviceRelease(), 0x102u);
  EXPECT_EQ(context.registered().size(), 1u);

  ASSERT_EQ(foundWith(PlainPath), 1u);
  EXPECT_EQ(reports.foundReports().size(), 2u);
  for (const SimUsbBusReports::Report& report : reports.foundReports()) {
    if (report.description.find(PlainPath) != std::string::npos) {
      EXPECT_EQ(report.status, 0);
    } else {
      EXPECT_NE(report.description.find("USB#VID_0962&PID_1000#BUS002&PORT3&ADDR009"), std::string::npos);
      EXPECT_EQ(report.status, 6);
    }
  }
  EXPECT_EQ(foundWith("VID_1234"), 0u);
}

TEST_F(LibUsbBusTest, SearchComparesTheSerialReadFromTheDevice) {
  addModelDevice();
  makeBus();
  struct Case {
    const char* serial;
    bool found;
  };
  const Case cases[] = {{"000000A1B2C3", true}, {"a1b2c3", true}, {"", true}, {"A1B2C4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    KVR_UsbTransfert* found = bus->findUsbTransfert(0x6244, 0x481, c.serial);
    EXPECT_EQ(found != nullptr, c.found);
    EXPECT_EQ(backend->openHandles(), 0u);  // every candidate closed again
    if (found) {
      EXPECT_EQ(found->getPath(), PlainPath);
      EXPECT_FALSE(found->isOpen());
      found->releaseReference();
    }
  }
  EXPECT_EQ(bus->findUsbTransfert(0x6244, 0x482, ""), nullptr);
}

TEST_F(LibUsbBusTest, ReportsRemovalsExactlyWhenTheHotplugRegistrationSucceeded) {
  for (bool supported : {true, false}) {
    backend->setHotplugSupported(supported);
    makeBus();
    EXPECT_EQ(bus->isRemovalReported(), supported);
    bus.reset();
  }
}

TEST_F(LibUsbBusTest, AnArrivalDuringEnumerationIsBuiltOnce) {
  auto device = addModelDevice();
  // The notice of the same device reaches the bus while the enumeration
  // holds it: its job meets the listed path.
  backend->afterList = [&] {
    backend->afterList = nullptr;
    backend->raiseHotplug(device, true);
    EXPECT_TRUE(backend->waitIdle());
  };
  makeBus();
  ASSERT_TRUE(bus->enumerate(false, false, false));
  settle();
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  EXPECT_EQ(context.registered().size(), 1u);
  EXPECT_EQ(foundWith(PlainPath), 1u);
  EXPECT_TRUE(reports.arrivalReports().empty());
}

TEST_F(LibUsbBusTest, HotplugNoticesBecomeArrivalAndRemovalJobs) {
  makeBus();
  ASSERT_TRUE(bus->enumerate(false, false, false));
  auto device = addModelDevice();
  backend->raiseHotplug(device, true);
  ASSERT_TRUE(reports.waitForArrivals(1));
  settle();
  ASSERT_EQ(reports.arrivalReports().size(), 1u);
  EXPECT_EQ(reports.arrivalReports()[0].status, 0);
  ASSERT_EQ(bus->getDeviceCount(), 1u);
  ASSERT_NE(bus->getDeviceByPath(PlainPath), nullptr);

  // The same device back at another address is another path.
  backend->removeDevice(device);
  backend->raiseHotplug(device, false);
  ASSERT_TRUE(reports.waitForDepartures(1));
  settle();
  EXPECT_EQ(bus->getDeviceByPath(PlainPath), nullptr);
  auto again = addModelDevice(0x481, 8);
  backend->raiseHotplug(again, true);
  ASSERT_TRUE(reports.waitForArrivals(2));
  settle();
  EXPECT_NE(bus->getDeviceByPath("USB#VID_6244&PID_0481#BUS001&PORT1.4&ADDR008"), nullptr);
  EXPECT_EQ(bus->getDeviceByPath(PlainPath), nullptr);
}

TEST_F(LibUsbBusTest, TheEventThreadIsRefusedWith63UnlessAllowed) {
  KVR_ZelUsbDevice* model = nullptr;
  ASSERT_NO_FATAL_FAILURE(openListedModel(&model));

  // A request of the model from a completion, as a host callback would ask.
  struct Probe : KVR_UsbTransfert::AsynchronousTransferCallback {
    KVR_LibUsbBus* bus = nullptr;
    KVR_ZelUsbDevice* model = nullptr;
    std::atomic<bool> done{false};
    std::atomic<bool> written{true};
    std::atomic<KVR_ErrorCode> error{KVR_Error_NoError};
    std::atomic<bool> allowed{false};
    void onAsynchronousTransferDone(uint8_t, KVR_ErrorCode, uint32_t) override {
      if (done.exchange(true)) return;
      const uint8_t block[64] = {};
      KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
      written = model->writeSettingsBlock(block, sizeof block);
      error = KVR_Object::getLastError();
      allowed = bus->checkCallingThread(model, true);
    }
  } probe;
  probe.bus = bus.get();
  probe.model = model;
  KVR_UsbTransfert* pipe = model->getUsbTransfert();
  pipe->addAsynchronousTransferCallback(&probe);
  // On this thread the checks pass.
  EXPECT_TRUE(bus->checkCallingThread(model, false));
  uint8_t frame[8] = {};
  ASSERT_TRUE(pipe->startAsynchronousTransfer(0x02, frame, sizeof frame, 1000));
  ASSERT_TRUE(backend->completeOldest());
  ASSERT_TRUE(backend->waitIdle());
  pipe->removeAsynchronousTransferCallback(&probe);
  ASSERT_TRUE(probe.done);
  EXPECT_FALSE(probe.written);
  EXPECT_EQ(probe.error, KVR_Error_WrongThread);
  EXPECT_TRUE(probe.allowed);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
}

TEST_F(LibUsbBusTest, ClosingTheBusWithTransfersInFlightFreesNothingEarly) {
  KVR_ZelUsbDevice* model = nullptr;
  ASSERT_NO_FATAL_FAILURE(openListedModel(&model));
  uint8_t frame[8] = {};
  ASSERT_TRUE(model->getUsbTransfert()->startAsynchronousTransfer(0x81, frame, sizeof frame, 0));
  EXPECT_EQ(backend->inFlight(), 1u);
  // The destruction cancels the transfer and waits for its end; the
  // backend counts any record released or handle closed while in flight.
  bus.reset();
  EXPECT_EQ(backend->inFlight(), 0u);
  EXPECT_GE(backend->cancels(), 1u);
}

TEST(LibUsbBusOnThisMachineTest, EnableEnumerateAndDisableReturn) {
  KVR_Kavrone& library = KVR_Kavrone::getInstance();
  // Builds the registered libusb bus, whatever the USB stack of the machine.
  library.setSoftware(3, "Desk", new HostProfile({KVR_BusType_ZelUsb}, true));
  ASSERT_TRUE(library.isBusEnabled(KVR_BusType_ZelUsb));
  const bool enumerated = library.enumerate(false, false, false);
  // No device of the maker here: none listed, or the bus's enumeration
  // failed with its reason recorded.
  const KVR_ErrorCode status = library.getBusEnumerateStatus(KVR_BusType_ZelUsb);
  if (enumerated && status == KVR_Error_NoError) {
    EXPECT_EQ(library.getDeviceCount(), 0u);
  } else {
    EXPECT_NE(status, KVR_Error_NoError);
    EXPECT_NE(status, -1);
  }
  library.disableBus(KVR_BusType_ZelUsb);
  EXPECT_FALSE(library.isBusEnabled(KVR_BusType_ZelUsb));
  KVR_Kavrone::destroyInstance();
}

}  // namespace

#endif  // KAVRONE_WITH_LIBUSB
