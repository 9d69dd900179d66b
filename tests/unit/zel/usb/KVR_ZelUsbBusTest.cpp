/*
 * Checks how the bus sorts USB ids, which device class its factory builds, and what an enumeration
 * lists and reports. The classification is a static call and is tested without a bus; the factory
 * is called directly with a pipe to a simulated device; the remaining tests go through enumerate
 * or probeDevice. For an enumeration the devices are plugged in before the bus is made, so that
 * they are found by the search and not as arrivals. Results are read from the bus's lists, from
 * the registrations in context and from the found reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kavrone/runtime/KVR_Object.h"
#include "sim/usb/SimUsbTransfert.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// Expected for ids of vendor 0x6244 that the bus passes over, such as 0x999, for which the
// enumeration test below sees no report.
constexpr uint32_t Ignored = 0xFFFFFFFFu;

// The expected values show their meaning in the enumeration tests: 0x481, classed 0, is built;
// 0x551, classed 6, is reported as not driven; 0x1234 of vendor 0x0962, classed 11, is not
// reported.
struct ClassCase {
  uint32_t vendorId;
  uint32_t productId;
  uint32_t expected;
};

// Vendor and product count together: 0x481 gives 0 under vendor 0x6244, but 11 under 0x0962 and
// 0x1234.
TEST(ZelUsbBusClassifyTest, TellsWhatTheBusDoesWithEachId) {
  const ClassCase cases[] = {
      {0x6244, 0x481, 0},  {0x6244, 0x500, 0},       {0x6244, 0x101, 0},       {0x6244, 0x611, 0},
      {0x6244, 0x541, 0},  {0x6244, 0x551, 6},       {0x6244, 0x550, 6},       {0x6244, 0x300, 6},
      {0x6244, 0x8613, 6}, {0x6244, 0x540, 0},       {0x6244, 0x571, 0},       {0x6244, 0x561, 6},
      {0x0962, 0x1000, 6}, {0x0962, 0x2001, 6},      {0x0962, 0x3001, 6},      {0x0962, 0x1234, 11},
      {0x0962, 0x481, 11}, {0x6244, 0x999, Ignored}, {0x6244, 0x102, Ignored}, {0x1234, 0x481, 11},
      {0x1234, 0x551, 11},
  };
  for (const ClassCase& c : cases) {
    EXPECT_EQ(KVR_ZelUsbBus::classifyUsbDevice(c.vendorId, c.productId), c.expected)
        << std::hex << c.vendorId << "/" << c.productId;
  }
}

class ZelUsbBusFactoryTest : public SimUsbBusFixture {
 protected:
  // The factory's result for a device of that identity, and its error.
  struct Outcome {
    // The factory hands over a device that is in no list, so the outcome owns it and deletes it.
    std::unique_ptr<KVR_Device> device;
    KVR_ErrorCode error;
  };
  // Plugs the device in, builds from a pipe to it and unplugs it again, so that one test can build
  // several devices in turn.
  Outcome build(const std::shared_ptr<SimUsbDevice>& device) {
    host.plug(device);
    SimUsbTransfert* pipe = pipeTo(device);
    EXPECT_NE(pipe, nullptr);
    // Resets the last error, so that a refusal that sets none shows as NotSet and not as the error
    // of the case before.
    KVR_Object::setErrorD(KVR_Error_NotSet, "", false, __FILE__, __LINE__);
    // The members in a braced list are evaluated from left to right, so the factory has run before
    // its error is read. With the two swapped, the error would be the reset one.
    Outcome outcome{std::unique_ptr<KVR_Device>(bus->factoryUsbDevice(pipe)), KVR_Object::getLastError()};
    pipe->releaseReference();
    host.unplug(device);
    return outcome;
  }
};

TEST_F(ZelUsbBusFactoryTest, AppliesTheVendorSerialAndReleaseRules) {
  makeBus();
  struct Case {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t release;
    const char* serial;
    KVR_DeviceTypeId type;  // -1: nothing built
    KVR_ErrorCode error;    // for nothing built
  };
  // Serials are read as hexadecimal: 3E7 is 999 and one short of the limit, 3E8 is exactly 1000.
  // An empty serial, or 12G4 with its G, cannot be read as a number and gives a different error
  // from one that is too low. Releases 0x8F and 0x90 lie on either side of their limit.
  const Case cases[] = {
      // Another vendor: refused without an error of its own.
      {0x0962, 0x481, 0x210, "00012A", -1, KVR_Error_NotSet},
      {0x6244, 0x481, 0x210, "00012A", simmodels::Plain.typeId, 0},
      // 0x401 needs a serial number of at least 1000.
      {0x6244, 0x401, 0x210, "3E7", -1, KVR_Error_NotSupported},
      {0x6244, 0x401, 0x210, "3E8", simmodels::SerialRule.typeId, 0},
      {0x6244, 0x401, 0x210, "", -1, KVR_Error_UnsupportedSerialNumber},
      {0x6244, 0x401, 0x210, "12G4", -1, KVR_Error_UnsupportedSerialNumber},
      // 0x541: the transition class below release 0x90.
      {0x6244, 0x541, 0x8F, "00012A", simmodels::Transition.typeId, 0},
      {0x6244, 0x541, 0x90, "00012A", simmodels::Release90.typeId, 0},
      {0x6244, 0x541, 0x210, "00012A", simmodels::Release90.typeId, 0},
      // Listed by the classification but no model registered.
      {0x6244, 0x490, 0x210, "00012A", -1, KVR_Error_InternalError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.productId << " release " << c.release << " serial " << c.serial);
    Outcome outcome = build(makeDevice(c.productId, c.release, c.serial, c.vendorId));
    // The error is compared only when nothing was built; for a built device the type alone counts.
    if (c.type < 0) {
      EXPECT_EQ(outcome.device, nullptr);
      EXPECT_EQ(outcome.error, c.error);
    } else {
      ASSERT_NE(outcome.device, nullptr);
      EXPECT_EQ(outcome.device->getDeviceTypeId(), c.type);
    }
  }
}

TEST_F(ZelUsbBusFactoryTest, AnUnknownProductIsNamedInTheError) {
  makeBus();
  Outcome outcome = build(makeDevice(0x490));
  EXPECT_EQ(outcome.device, nullptr);
  EXPECT_EQ(outcome.error, KVR_Error_InternalError);
  // The error code alone is shared with other failures, so the text is checked as well.
  EXPECT_NE(KVR_Object::getLastErrorDescription().find("unknown PID:VID"), std::string::npos);
}

TEST_F(ZelUsbBusFactoryTest, TheTransitionReleaseBuildsTheTransitionClass) {
  makeBus();
  Outcome below = build(makeDevice(0x541, 0x8F));
  Outcome from = build(makeDevice(0x541, 0x90));
  EXPECT_NE(dynamic_cast<SimUsbTransitionModel*>(below.device.get()), nullptr);
  // A cast of a null pointer gives null too, so without this check the next line would pass when
  // nothing was built.
  ASSERT_NE(from.device, nullptr);
  EXPECT_EQ(dynamic_cast<SimUsbTransitionModel*>(from.device.get()), nullptr);
}

using ZelUsbBusEnumerationTest = SimUsbBusFixture;

// Of the five devices one is built and reported as usable, two are only reported as not driven,
// and the last two leave no trace in reports or lists.
TEST_F(ZelUsbBusEnumerationTest, BuildsTheDrivenDeviceAndReportsTheListedOnes) {
  auto plain = makeDevice(0x481);
  auto listed = makeDevice(0x491, 0x210, "00012B", 0x6244, "Listed Interface");
  auto otherListed = makeDevice(0x2001, 0x100, "", 0x0962, "Other Listed");
  auto otherIgnored = makeDevice(0x1234, 0x100, "", 0x0962, "Other Ignored");
  auto unknown = makeDevice(0x999, 0x100, "00012C", 0x6244, "Unknown Product");
  for (const auto& device : {plain, listed, otherListed, otherIgnored, unknown}) host.plug(device);
  ASSERT_TRUE(host.waitIdle());
  makeBus();

  ASSERT_TRUE(bus->enumerate(false, false, false));
  ASSERT_EQ(bus->getDeviceCount(), 1u);
  KVR_Device* device = bus->getDevice(0u);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getDeviceTypeId(), simmodels::Plain.typeId);
  EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_Closed);
  // The first index past the end gives null, so a caller may ask without checking the count first.
  EXPECT_EQ(bus->getDevice(bus->getDeviceCount()), nullptr);
  EXPECT_TRUE(bus->isValidDevice(device));
  EXPECT_EQ(bus->getDeviceByPath(plain->path()), device);
  EXPECT_EQ(bus->getDeviceByTransportKey(plain->path()), device);
  EXPECT_EQ(bus->getDeviceByPath(listed->path()), nullptr);
  EXPECT_EQ(context.registered(), std::vector<KVR_Device*>{device});

  std::vector<SimUsbBusReports::Report> found = reports.foundReports();
  ASSERT_EQ(found.size(), 3u);
  // Looks a report up by its path, so the test does not depend on the order in which the devices
  // are found. The result points into found, which must stay unchanged while it is used.
  auto reportFor = [&](const std::string& path) -> const SimUsbBusReports::Report* {
    for (const auto& report : found) {
      if (report.description == "USB device: " + path) return &report;
    }
    return nullptr;
  };
  const auto* plainReport = reportFor(plain->path());
  const auto* listedReport = reportFor(listed->path());
  const auto* otherReport = reportFor(otherListed->path());
  ASSERT_TRUE(plainReport && listedReport && otherReport);
  EXPECT_EQ(plainReport->status, KVR_ZelBus::FoundUsable);
  // A built device is named by its type, while those not driven carry the product string they were
  // plugged in with.
  EXPECT_EQ(plainReport->name, device->getDeviceTypeName());
  EXPECT_EQ(listedReport->status, KVR_ZelBus::FoundNotDriven);
  EXPECT_EQ(listedReport->name, "Listed Interface");
  EXPECT_EQ(otherReport->status, KVR_ZelBus::FoundNotDriven);
  EXPECT_EQ(otherReport->name, "Other Listed");
}

// The Kelto7C and its bootloader are reported by their product string and
// never built: no vendor request reaches them.
TEST_F(ZelUsbBusEnumerationTest, TheKelto7CIsReportedFoundAndNotBuilt) {
  auto model = makeDevice(0x551, 0x100, "0001D4C0", 0x6244, "Kelto7C Interface");
  auto loader = makeDevice(0x550, 0x100, "0001D4C0", 0x6244, "Kelto7C Loader");
  for (const auto& device : {model, loader}) host.plug(device);
  ASSERT_TRUE(host.waitIdle());
  makeBus();

  ASSERT_TRUE(bus->enumerate(false, false, false));
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  EXPECT_TRUE(context.registered().empty());
  std::vector<SimUsbBusReports::Report> found = reports.foundReports();
  ASSERT_EQ(found.size(), 2u);
  for (const auto& [device, name] : {std::pair{model, "Kelto7C Interface"}, std::pair{loader, "Kelto7C Loader"}}) {
    SCOPED_TRACE(name);
    // Both devices have the same serial number, so only the path tells their reports apart.
    auto report = std::find_if(found.begin(), found.end(),
                               [&](const auto& r) { return r.description == "USB device: " + device->path(); });
    ASSERT_NE(report, found.end());
    EXPECT_EQ(report->status, KVR_ZelBus::FoundNotDriven);
    EXPECT_EQ(report->name, name);
    EXPECT_TRUE(device->log().controls().empty()) << device->log().dump();
  }
}

TEST_F(ZelUsbBusEnumerationTest, WithNothingPresentTheListsStayEmpty) {
  makeBus();
  // Finding nothing is a success, not an error.
  EXPECT_TRUE(bus->enumerate(false, false, false));
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  EXPECT_EQ(bus->getDevice(0u), nullptr);
  EXPECT_TRUE(reports.foundReports().empty());
}

TEST_F(ZelUsbBusEnumerationTest, ASecondEnumerationKeepsTheListedDevice) {
  auto plain = makeDevice(0x481);
  host.plug(plain);
  ASSERT_TRUE(host.waitIdle());
  makeBus();
  ASSERT_TRUE(bus->enumerate(false, false, false));
  KVR_Device* device = bus->getDevice(0u);
  ASSERT_NE(device, nullptr);
  // Owned, so that the purge in the second enumeration spares it. A closed device without an owner
  // would be dropped and could not be compared.
  ASSERT_TRUE(device->takeOwnerShip());

  ASSERT_TRUE(bus->enumerate(false, false, false));
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  EXPECT_EQ(bus->getDevice(0u), device);
  // Still the one report from the first enumeration: a device already listed is not reported
  // again.
  EXPECT_EQ(reports.foundReports().size(), 1u);
  EXPECT_EQ(context.registered().size(), 1u);
}

// Either an owner or being open is enough to keep a device: 000101 is owned but closed, 000102
// open but not owned. Only 000103, with neither, goes.
TEST_F(ZelUsbBusEnumerationTest, PurgeDropsTheUnusedDevicesOnly) {
  auto owned = makeDevice(0x481, 0x210, "000101");
  auto open = makeDevice(0x481, 0x210, "000102");
  auto closed = makeDevice(0x481, 0x210, "000103");
  for (const auto& device : {owned, open, closed}) host.plug(device);
  ASSERT_TRUE(host.waitIdle());
  makeBus();
  ASSERT_TRUE(bus->enumerate(false, false, false));
  ASSERT_EQ(bus->getDeviceCount(), 3u);
  KVR_Device* ownedDevice = bus->getDeviceByPath(owned->path());
  KVR_Device* openDevice = bus->getDeviceByPath(open->path());
  ASSERT_TRUE(ownedDevice && openDevice);
  ASSERT_TRUE(ownedDevice->takeOwnerShip());
  ASSERT_TRUE(openDevice->open(true));

  bus->purgeUnusedDevices();
  EXPECT_EQ(bus->getDeviceCount(), 2u);
  EXPECT_EQ(bus->getDeviceByPath(owned->path()), ownedDevice);
  EXPECT_EQ(bus->getDeviceByPath(open->path()), openDevice);
  EXPECT_EQ(bus->getDeviceByPath(closed->path()), nullptr);
  EXPECT_EQ(context.registered().size(), 2u);
  // The purged device waits in the bus's destroyed list; the lists stay
  // aligned.
  for (unsigned int i = 0; i < bus->getDeviceCount(); ++i) EXPECT_NE(bus->getDevice(i), nullptr);
}

TEST_F(ZelUsbBusEnumerationTest, AFailedEnumerationKeepsWhatItFound) {
  for (const char* serial : {"000101", "000102"}) host.plug(makeDevice(0x481, 0x210, serial));
  ASSERT_TRUE(host.waitIdle());
  makeBus();
  // Two devices are present and one ends up listed, so the failure comes in the middle of the
  // search. A false result therefore does not mean that the list is empty.
  bus->failFillWith(KVR_Error_IoError);
  EXPECT_FALSE(bus->enumerate(false, false, false));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_IoError);
  EXPECT_EQ(bus->getDeviceCount(), 1u);
  EXPECT_NE(bus->getDevice(0u), nullptr);
}

TEST_F(ZelUsbBusEnumerationTest, CloseAndCleanEmptiesTheLists) {
  host.plug(makeDevice(0x481));
  ASSERT_TRUE(host.waitIdle());
  makeBus();
  ASSERT_TRUE(bus->enumerate(false, false, false));
  KVR_Device* device = bus->getDevice(0u);
  ASSERT_NE(device, nullptr);
  // Being open would save the device from a purge; closeAndCleanDeviceList drops it all the same.
  ASSERT_TRUE(device->open(true));
  bus->closeAndCleanDeviceList();
  EXPECT_EQ(bus->getDeviceCount(), 0u);
  EXPECT_FALSE(bus->isValidDevice(device));
  EXPECT_TRUE(context.registered().empty());
}

// How the outcome of the probe shows in the found report and the lists.
struct ProbeCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* label;
  uint16_t release;
  // Left empty when the device is to behave normally.
  std::function<void(SimUsbDevice&)> fault;
  // The two keep flags go to enumerate as its first and second argument.
  bool keepTooOld;
  bool keepTooNew;
  int status;
  // Whether the device stays in the list, which the status alone does not tell: a too old device
  // may be kept or dropped, depending on the flag.
  bool listed;
};

class ZelUsbBusProbeTest : public SimUsbBusFixture, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ZelUsbBusProbeTest, ReportsTheStatusAndKeepsOrDrops) {
  const ProbeCase& c = GetParam();
  auto device = makeDevice(0x481, c.release);
  // Calling an empty std::function throws, so the cases without a fault skip this. The fault has
  // to be in place before the enumeration opens the device.
  if (c.fault) c.fault(*device);
  host.plug(device);
  ASSERT_TRUE(host.waitIdle());
  makeBus();
  ASSERT_TRUE(bus->enumerate(c.keepTooOld, c.keepTooNew, false));
  std::vector<SimUsbBusReports::Report> found = reports.foundReports();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].status, c.status);
  EXPECT_EQ(found[0].description, "USB device: " + device->path());
  EXPECT_EQ(bus->getDeviceCount(), c.listed ? 1u : 0u);
  // Dropped devices leave index 0 empty and skip the check. A kept one must be closed, so the
  // probe may not leave it open.
  if (KVR_Device* listed = bus->getDevice(0u)) {
    EXPECT_EQ(listed->getDeviceState(), KVR_DeviceState_Closed);
  }
  // A failure for another reason than access is named by the descriptor.
  if (c.status == KVR_ZelBus::FoundFailed) {
    EXPECT_EQ(found[0].name, "Sim Interface");
  }
}

// Each flag covers its own side only: TooNewDropped sets keepTooOld and the device still goes.
// AccessRefused and UsedElsewhere differ only in the error of the opening, yet the first is
// dropped and the second stays listed, as it may become free later.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ZelUsbBusProbeTest,
    testing::Values(ProbeCase{"Opens", 0x210, nullptr, false, false, KVR_ZelBus::FoundUsable, true},
                    ProbeCase{"TooOldDropped", 0x050, nullptr, false, false, KVR_ZelBus::FoundFirmwareTooOld, false},
                    ProbeCase{"TooOldKept", 0x050, nullptr, true, false, KVR_ZelBus::FoundFirmwareTooOld, true},
                    ProbeCase{"TooNewDropped", 0x400, nullptr, true, false, KVR_ZelBus::FoundFirmwareTooNew, false},
                    ProbeCase{"TooNewKept", 0x400, nullptr, false, true, KVR_ZelBus::FoundFirmwareTooNew, true},
                    ProbeCase{"AccessRefused", 0x210,
                              [](SimUsbDevice& d) {
                                d.addFault(SimFault::opening().busy(KVR_Error_PermissionDenied).always());
                              },
                              false, false, KVR_ZelBus::FoundRefused, false},
                    ProbeCase{"UsedElsewhere", 0x210,
                              [](SimUsbDevice& d) {
                                d.addFault(SimFault::opening().busy(KVR_Error_DeviceUsedByAnotherProgram).always());
                              },
                              false, false, KVR_ZelBus::FoundUsedElsewhere, true},
                    ProbeCase{"SettingsTimeOut", 0x210,
                              [](SimUsbDevice& d) { d.addFault(SimFault::requestIn(0x02).timeout().always()); }, false,
                              false, KVR_ZelBus::FoundFailed, false}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.label); });

// The status is written even when the call fails for lack of a device, so a caller can read it in
// either case.
TEST_F(ZelUsbBusEnumerationTest, ProbingNoDeviceIsAnInternalError) {
  makeBus();
  KVR_DeviceState state = 0;
  EXPECT_FALSE(bus->probeDevice(nullptr, &state, false, true, true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_EQ(state, KVR_ZelBus::FoundFailed);
}

}  // namespace
