#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/brane5/KVR_Brane5AUsb.h"
#include "sim/SimEsp82xxModule.h"
#include "sim/models/brane5/SimBrane5AUsbRig.h"
#include "sim/models/brane5/SimFamilyBrane5A.h"
#include "sim/usb/SimUsbBus.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/TestErrors.h"

namespace {

constexpr uint32_t Serial = 600123;

// The model with its initialisation callable again while open.
class ReinitializableBrane5A : public KVR_Brane5AUsb {
 public:
  explicit ReinitializableBrane5A(KVR_UsbTransfert* transfer)
      : KVR_Object("ReinitializableBrane5A"),
        KVR_CsaForCsaDevices(this),
        KVR_ZelRtc(this),
        KVR_WifiInterface(this),
        KVR_Brane5AUsb(transfer, nullptr) {}
  bool initializeAgain() { return initialize(true); }
};

// A Brane5A on the simulator with the module answering its probe; module
// and library time pass only by the code's waits.
class Brane5AUsbModelTest : public ::testing::Test {
 protected:
  void start(uint16_t firmware, bool open = true, bool asynchronous = true) {
    // The rig before goes first: it takes the device key with it.
    rig.reset();
    rig = std::make_unique<SimBrane5AUsbRig>(firmware, Serial);
    rig->module->script().on("AT\r\n", "\r\nOK\r\n");
    ASSERT_TRUE(rig->start(open, asynchronous)) << KVR_Object::getLastError();
  }
  void TearDown() override {
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
  }
  KVR_Brane5AUsb& model() { return *rig->model; }
  SimUsbLog& log() { return rig->sim->log(); }
  size_t blockReads() {
    SimUsbMatch match;
    match.requestType = 0xC0;
    match.request = 0x02;
    return log().count(match);
  }
  long firstIndex(const SimUsbMatch& match) {
    std::vector<SimUsbLogEntry> entries = log().entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (match.matches(entries[i])) return static_cast<long>(i);
    }
    return -1;
  }

  ScaledWifiClock clock{1000};
  std::unique_ptr<SimBrane5AUsbRig> rig;
};

TEST_F(Brane5AUsbModelTest, BothUniversesSendEncipheredFramesOnTheirOwnEndpoints) {
  ASSERT_NO_FATAL_FAILURE(start(0x21));
  EXPECT_EQ(model().getDeviceTypeId(), 55u);
  struct Case {
    unsigned int index;
    uint8_t out;
    uint8_t in;
    uint8_t value;
  } const cases[] = {{0, 0x02, 0x82, 0x11}, {1, 0x05, 0x85, 0x22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto* universe =
        dynamic_cast<KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse*>(model().getDmxUniverse(c.index));
    ASSERT_NE(universe, nullptr);
    EXPECT_EQ(universe->getOutEndpoint(), c.out);
    EXPECT_EQ(universe->getInEndpoint(), c.in);
    EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
    KVR_DmxSecuredBuffer frame(512);
    for (unsigned int i = 0; i < 512; ++i) frame.setValue(i, c.value);
    ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
    ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
    const std::vector<std::vector<uint8_t>> received = rig->frames(c.out);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::vector<uint8_t>(512, c.value));
  }
  clearError();
  EXPECT_EQ(model().pCreateDmxUniverse(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
}

TEST_F(Brane5AUsbModelTest, WhatFirmware0x10Brings) {
  struct Case {
    uint16_t firmware;
    bool network;
  } const cases[] = {{0x0F, false}, {0x10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware));
    KVR_DmxUniverse* universe = model().getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    EXPECT_TRUE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Output));
    EXPECT_EQ(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm), c.network);
    EXPECT_EQ(model().isInterfaceSupported(KVR_InterfaceType_Internet), c.network);
    EXPECT_TRUE(model().isInterfaceSupported(KVR_InterfaceType_Wifi));
    rig->module->script().on("AT+GMR\r\n",
                             "AT version:1.2.0.0(Jul  1 2016 20:04:45)\r\nSDK version:2.0.0(656edbf)\r\n"
                             "compile time:Mar 14 2017 09:30:00\r\nQMTR user code version: 0.1.0\r\nOK\r\n");
    EXPECT_EQ(model().isUpnpIgdSupported(), c.network);
    clearError();
    log().clear();
    rig->module->setModuleState(2);
    EXPECT_EQ(model().getModuleState(), c.network ? 2u : 0u);
    if (!c.network) {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
      // Below 0x10 the module restarts with the device: built without a
      // bus, that restart is refused before the module is touched.
      EXPECT_FALSE(model().reInitWifi());
      EXPECT_EQ(log().count(simusb::out(0x48, 0, 1)), 0u);
      EXPECT_TRUE(model().isAtStarted());
    }
    EXPECT_TRUE(rig->tearDown());
    rig.reset();
  }
}

TEST_F(Brane5AUsbModelTest, TheReadyQueryExistsFromFirmware0x20) {
  struct Case {
    uint16_t firmware;
    uint8_t state;
    bool ready;
    size_t queries;
  } const cases[] = {{0x1F, 0, true, 0}, {0x20, 2, true, 1}, {0x20, 1, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware));
    rig->setReadyState(c.state);
    EXPECT_EQ(model().isDeviceReady(false), c.ready);
    // The touch-key controller needs an update exactly while the device
    // reads ready.
    EXPECT_EQ(model().needUpdatePeripheral(1), c.ready);
    EXPECT_EQ(log().count(simusb::in(0x55, 0, 0, 1)), 2 * c.queries);
    EXPECT_TRUE(rig->tearDown());
    rig.reset();
  }
}

TEST_F(Brane5AUsbModelTest, OnASyncOnlyPipeTheNetworkFacetsAreMissing) {
  ASSERT_NO_FATAL_FAILURE(start(0x21, true, false));
  for (KVR_InterfaceType type :
       {KVR_InterfaceType_Ethernet, KVR_InterfaceType_Internet, KVR_InterfaceType_Wifi, KVR_InterfaceType_At}) {
    EXPECT_FALSE(model().isInterfaceSupported(type)) << type;
  }
  for (KVR_InterfaceType type :
       {KVR_InterfaceType_DmxIo, KVR_InterfaceType_IoPort, KVR_InterfaceType_DmxComputedStandAlone}) {
    EXPECT_TRUE(model().isInterfaceSupported(type)) << type;
    EXPECT_NE(model().getInterface(type), nullptr) << type;
  }
}

TEST_F(Brane5AUsbModelTest, PortFunctionsAndTheWheelComeFromSixBytesReadOncePerPeriod) {
  ASSERT_NO_FATAL_FAILURE(start(0x21));
  // Inputs bit 0, functions 2 and 10 active, no wheel function.
  rig->setPortState({0xFE, 0xFB, 0xFB, 0xFF, 0x29, 0x05});
  uint32_t inputs = 0;
  ASSERT_TRUE(model().getInputStates(inputs));
  EXPECT_EQ(inputs, 0x01u);
  for (unsigned int index : {0u, 2u, 10u, 11u, 23u}) {
    bool active = !(index == 2 || index == 10);
    ASSERT_TRUE(model().getFunctionState(index, active)) << index;
    EXPECT_EQ(active, index == 2 || index == 10) << index;
  }
  bool present = true;
  uint32_t version = 0;
  ASSERT_TRUE(model().getIoPeripheralState(0, present, version));
  EXPECT_FALSE(present);
  EXPECT_EQ(version, 0x0529u);
  EXPECT_EQ(log().count(simusb::in(8, 0, 0, 6)), 1u) << "every question within 10 ms";

  clock.advance(KVR_Brane5AUsb::IoRefreshPeriodMs);
  rig->setPortState({0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x01});
  ASSERT_TRUE(model().getIoPeripheralState(0, present, version));
  EXPECT_TRUE(present) << "function 23 is a wheel function";
  EXPECT_EQ(version, 0x0100u);
  EXPECT_EQ(log().count(simusb::in(8, 0, 0, 6)), 2u);

  EXPECT_EQ(model().getFunctionCount(), 24u);
  EXPECT_EQ(model().getFunctionName(0), "On/Off");
  EXPECT_EQ(model().getFunctionName(11), "Dim +");
  EXPECT_EQ(model().getFunctionName(23), "Wheel 11");
  EXPECT_EQ(model().getIoPeripheralName(0), "Color-Wheel");
  EXPECT_EQ(model().getIoPeripheralFirmwareVersion(0), 1529u);
}

TEST_F(Brane5AUsbModelTest, IndexesPastThePortOrThePeripheralsGive23) {
  ASSERT_NO_FATAL_FAILURE(start(0x21));
  bool active = true;
  bool present = true;
  uint32_t value = 7;
  const std::vector<std::pair<std::string, std::function<bool()>>> calls = {
      {"function state 24", [&] { return model().getFunctionState(24, active); }},
      {"function name 24", [&] { return !model().getFunctionName(24).empty(); }},
      {"port peripheral name 1", [&] { return !model().getIoPeripheralName(1).empty(); }},
      {"port peripheral version 1", [&] { return model().getIoPeripheralFirmwareVersion(1) != 0; }},
      {"port peripheral state 1", [&] { return model().getIoPeripheralState(1, present, value); }},
      {"can update 2", [&] { return model().canUpdatePeripheral(2); }},
      {"need update 2", [&] { return model().needUpdatePeripheral(2); }},
      {"update 2", [&] { return model().updatePeripheral(2); }},
  };
  for (const auto& [name, call] : calls) {
    clearError();
    EXPECT_FALSE(call()) << name;
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds) << name;
  }
  EXPECT_TRUE(active);
  EXPECT_TRUE(model().canUpdatePeripheral(0));
  EXPECT_TRUE(model().canUpdatePeripheral(1));
  EXPECT_EQ(model().getPeripheralName(1), "Capsens");
}

TEST_F(Brane5AUsbModelTest, AnotherInitialisationReadsTheBlockOnlyAfterAChangeTheDeviceMustTell) {
  rig = std::make_unique<SimBrane5AUsbRig>(0x21, Serial);
  rig->module->script().on("AT\r\n", "\r\nOK\r\n");
  rig->makeModel = [](KVR_UsbTransfert* transfer) { return std::make_unique<ReinitializableBrane5A>(transfer); };
  ASSERT_TRUE(rig->start(true)) << KVR_Object::getLastError();
  auto* reinit = dynamic_cast<ReinitializableBrane5A*>(rig->model.get());
  ASSERT_NE(reinit, nullptr);
  const auto again = [&] {
    log().clear();
    return reinit->initializeAgain();
  };
  ASSERT_TRUE(again()) << KVR_Object::getLastError();
  EXPECT_EQ(blockReads(), 0u) << "the block is known";

  const unsigned short timings[4] = {100, 12, 0, 0};
  ASSERT_TRUE(model().setUniverseTimings(1, timings)) << KVR_Object::getLastError();
  ASSERT_TRUE(again()) << KVR_Object::getLastError();
  EXPECT_EQ(blockReads(), 4u) << "after a universe configuration: 208 bytes in 64-byte pieces";

  EXPECT_TRUE(model().setSettingValue(17, KVR_Variant(std::string("Net"))));
  ASSERT_TRUE(again()) << KVR_Object::getLastError();
  EXPECT_EQ(blockReads(), 4u) << "after a Wi-Fi item";
}

TEST_F(Brane5AUsbModelTest, TheModuleStartsAfterTheModeAndStopsOnCloseAndBootloaderEntry) {
  ASSERT_NO_FATAL_FAILURE(start(0x21, false));
  ASSERT_TRUE(model().open(true)) << KVR_Object::getLastError();
  const long mode = firstIndex(simusb::out(0x06, 2, 0));
  const long status = firstIndex(simusb::in(0x49, 0, 0, 4));
  ASSERT_GE(mode, 0);
  EXPECT_GT(status, mode) << "the module starts after the device mode";
  EXPECT_TRUE(model().isAtStarted());

  model().close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(model().isAtStarted());

  ASSERT_TRUE(model().open(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(model().isAtStarted());
  log().clear();
  model().enterBootloaderMode(false);
  const long entry = firstIndex(simusb::out(0x01, 0, 0));
  const long bridgeOff = firstIndex(simusb::out(0x48, 0, 2));
  ASSERT_GE(entry, 0);
  ASSERT_GE(bridgeOff, 0);
  EXPECT_LT(bridgeOff, entry);
}

TEST_F(Brane5AUsbModelTest, ASilentModuleDoesNotFailTheOpen) {
  rig = std::make_unique<SimBrane5AUsbRig>(0x21, Serial);
  rig->module->setNetworkStatuses({0});
  ASSERT_TRUE(rig->start(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(model().isOpen());
}

TEST_F(Brane5AUsbModelTest, AFullOpenWithoutAValidDeviceKeyFails) {
  rig = std::make_unique<SimBrane5AUsbRig>(0x21, Serial);
  KVR_ModelKeyData::getInstance().unregisterItem(KVR_Brane5AUsb::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
  ASSERT_TRUE(rig->start(false));
  EXPECT_FALSE(model().open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
}

TEST_F(Brane5AUsbModelTest, FirmwareImagesFollowTheChannels) {
  ASSERT_NO_FATAL_FAILURE(start(0x21));
  EXPECT_EQ(model().getFirmwareImageSize(KVR_FirmwareChannel_Stable), 126984u);
  EXPECT_EQ(model().getLibraryFirmareVersion(KVR_FirmwareChannel_Beta), 0x02u);
  EXPECT_EQ(model().getLibraryFirmareDate(KVR_FirmwareChannel_Testing), 1574067751u);
  EXPECT_EQ(model().getUserFirmwareChannelName(KVR_FirmwareChannel_Testing), "TESTING");
  EXPECT_FALSE(model().canRestart());
}

// The family's test variant borrows the product id while it is registered;
// the model is built again once it is gone.
TEST(Brane5AUsbBusTest, TheBusBuildsTheModelUnlessTheFamilyVariantBorrowsItsId) {
  SimUsbHost host;
  SimUsbBus bus(host);
  const auto build = [&]() -> std::unique_ptr<KVR_Device> {
    auto sim = std::make_shared<SimUsbDevice>(0x6244, KVR_Brane5AUsb::ProductId, 0x21, "Brane5A", "000927BB");
    host.plug(sim);
    EXPECT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    if (!pipe) return nullptr;
    std::unique_ptr<KVR_Device> device(bus.factoryUsbDevice(pipe));
    pipe->releaseReference();
    host.unplug(sim);
    return device;
  };
  {
    SimBrane5ARegistered borrowed;
    std::unique_ptr<KVR_Device> device = build();
    EXPECT_NE(dynamic_cast<SimBrane5AUsb*>(device.get()), nullptr);
  }
  std::unique_ptr<KVR_Device> device = build();
  ASSERT_NE(dynamic_cast<KVR_Brane5AUsb*>(device.get()), nullptr);
  EXPECT_EQ(device->getDeviceTypeId(), KVR_Brane5AUsb::TypeId);
  device.reset();
  EXPECT_TRUE(host.waitIdle());
}

}  // namespace
