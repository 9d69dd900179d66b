#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/models/kelto10/KVR_Kelto10AUsb.h"
#include "sim/SimEsp82xxModule.h"
#include "sim/models/kelto10/SimKelto10A.h"
#include "sim/usb/SimUsbBus.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "support/DefaultPasswords.h"
#include "support/LogCapture.h"
#include "support/TestErrors.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t Serial = 179001;

// A Kelto10A on the simulator with the module answering its probe; module
// and library time pass only by the code's waits.
class Kelto10AUsbModelTest : public ::testing::Test {
 protected:
  void start(uint16_t firmware, uint32_t serial = Serial, bool open = true) {
    // The rig before goes first: it takes the device key with it.
    rig.reset();
    rig = std::make_unique<SimKelto10ARig>(firmware, serial);
    rig->module->script().on("AT\r\n", "\r\nOK\r\n");
    ASSERT_TRUE(rig->start(open)) << KVR_Object::getLastError();
  }
  void TearDown() override {
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
  }
  KVR_Kelto10AUsb& model() { return *rig->model; }
  SimUsbLog& log() { return rig->sim->log(); }
  // The position of the first log entry that matches, or -1.
  long firstIndex(const SimUsbMatch& match) {
    std::vector<SimUsbLogEntry> entries = log().entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (match.matches(entries[i])) return static_cast<long>(i);
    }
    return -1;
  }
  static KVR_DmxSecuredBuffer slots(unsigned int count, uint8_t value) {
    KVR_DmxSecuredBuffer frame(count);
    for (unsigned int i = 0; i < count; ++i) frame.setValue(i, value);
    return frame;
  }

  ScaledWifiClock clock{1000};
  std::unique_ptr<SimKelto10ARig> rig;
};

TEST_F(Kelto10AUsbModelTest, BothUniversesSendEncipheredFramesOnTheirOwnEndpoints) {
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  EXPECT_TRUE(model().isOpen());
  struct Case {
    unsigned int index;
    uint8_t out;
    uint8_t in;
    uint8_t value;
  } const cases[] = {{0, 0x01, 0x81, 0x11}, {1, 0x02, 0x82, 0x22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto* universe =
        dynamic_cast<KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse*>(model().getDmxUniverse(c.index));
    ASSERT_NE(universe, nullptr);
    EXPECT_EQ(universe->getOutEndpoint(), c.out);
    EXPECT_EQ(universe->getInEndpoint(), c.in);
    EXPECT_EQ(model().getDmxUniverse(c.index), universe);
    ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
    ASSERT_TRUE(universe->sendDmx(slots(512, c.value))) << KVR_Object::getLastError();
    ASSERT_EQ(rig->frames(c.out).size(), 1u);
    EXPECT_EQ(rig->frames(c.out)[0], Bytes(512, c.value)) << "deciphered by the device's stream";
  }
  std::vector<SimUsbLogEntry> bulk = log().entries();
  for (const SimUsbLogEntry& entry : bulk) {
    if (entry.kind == SimUsbLogEntry::Bulk && entry.endpoint == 0x01) {
      EXPECT_NE(entry.data, Bytes(512, 0x11)) << "frames travel enciphered";
    }
  }
  clearError();
  EXPECT_EQ(model().pCreateDmxUniverse(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
}

TEST_F(Kelto10AUsbModelTest, AFullOpenWithoutAValidDeviceKeyFails) {
  rig = std::make_unique<SimKelto10ARig>(0x22, Serial);
  KVR_ModelKeyData::getInstance().unregisterItem(KVR_Kelto10AUsb::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
  ASSERT_TRUE(rig->start(false));
  EXPECT_FALSE(model().open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_EQ(log().count(simusb::in(0x21, 0, 0, 64)), 0u) << "no agreement without the key";
}

TEST_F(Kelto10AUsbModelTest, AfterAPartialOpenAFrameIsRefusedAndNothingSent) {
  ASSERT_NO_FATAL_FAILURE(start(0x22, Serial, false));
  ASSERT_TRUE(model().open(false)) << KVR_Object::getLastError();
  KVR_DmxUniverse* universe = model().getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  clearError();
  EXPECT_FALSE(universe->sendDmx(slots(512, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(log().count(simusb::bulk(0x01)), 0u);
}

TEST_F(Kelto10AUsbModelTest, FacetsThatNeedFirmware0x10) {
  struct Case {
    uint16_t firmware;
    bool network;
  } const cases[] = {{0x0F, false}, {0x10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware));
    EXPECT_EQ(model().isInterfaceSupported(KVR_InterfaceType_Rtc), c.network);
    EXPECT_EQ(model().isInterfaceSupported(KVR_InterfaceType_Internet), c.network);
    EXPECT_EQ(model().getInterface(KVR_InterfaceType_Rtc) != nullptr, c.network);
    EXPECT_TRUE(model().isInterfaceSupported(KVR_InterfaceType_Wifi));
    KVR_DmxUniverse* universe = model().getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    EXPECT_EQ(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm), c.network);
    clearError();
    log().clear();
    rig->module->setModuleState(2);
    EXPECT_EQ(model().getModuleState(), c.network ? 2u : 0u);
    EXPECT_EQ(log().count(simusb::in(0x48, 0, 4, 1)), c.network ? 1u : 0u);
    if (!c.network) {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
    }
    EXPECT_TRUE(rig->tearDown());
    rig.reset();
  }
}

TEST_F(Kelto10AUsbModelTest, TheClockIsTheDevicesFromFirmware0x10) {
  ASSERT_NO_FATAL_FAILURE(start(0x10));
  rig->deviceClock.setBytes({5, 4, 3, 2, 1, 6, 20, 0});
  auto* clock = dynamic_cast<KVR_RtcInterface*>(model().getInterface(KVR_InterfaceType_Rtc));
  ASSERT_NE(clock, nullptr);
  KVR_RtcInterface::RtcData time;
  ASSERT_TRUE(clock->getRtc(time)) << KVR_Object::getLastError();
  EXPECT_EQ(time.second, 5);
  EXPECT_EQ(time.hour, 3);
  EXPECT_EQ(time.month, 6);
  EXPECT_EQ(time.year, 2020);
}

TEST_F(Kelto10AUsbModelTest, BelowFirmware0x10TheChannelCountStaysAndReInitWifiRestartsTheDevice) {
  ASSERT_NO_FATAL_FAILURE(start(0x0F));
  KVR_DmxUniverse* universe = model().getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  const unsigned int before = universe->getChannelsCount();
  EXPECT_TRUE(universe->setChannelsCount(100));
  EXPECT_EQ(universe->getChannelsCount(), before);
  EXPECT_EQ(log().count(simusb::out(0x20, 100, 6)), 0u);
  // Built without a bus, the device cannot come back from a restart: the
  // restart path refuses before anything is sent, the module is not touched.
  log().clear();
  clearError();
  EXPECT_FALSE(model().reInitWifi());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_EQ(log().count(simusb::out(0x48, 0, 1)), 0u);
  EXPECT_TRUE(model().isAtStarted());
}

TEST_F(Kelto10AUsbModelTest, WithoutAsynchronousTransfersTheNetworkFacetsDoNotExist) {
  rig = std::make_unique<SimKelto10ARig>(0x22, Serial);
  rig->host.plug(rig->sim);
  ASSERT_TRUE(rig->host.waitIdle());
  SimUsbTransfert* pipe = rig->host.createTransfert(rig->sim->path());
  ASSERT_NE(pipe, nullptr);
  pipe->setAsynchronous(false);
  rig->model = std::make_unique<KVR_Kelto10AUsb>(pipe, nullptr);
  pipe->releaseReference();
  ASSERT_TRUE(model().open(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(model().isOpen());
  for (KVR_InterfaceType type :
       {KVR_InterfaceType_Ethernet, KVR_InterfaceType_Internet, KVR_InterfaceType_Wifi, KVR_InterfaceType_At}) {
    EXPECT_FALSE(model().isInterfaceSupported(type)) << type;
  }
  EXPECT_TRUE(model().isInterfaceSupported(KVR_InterfaceType_DmxIo));
}

TEST_F(Kelto10AUsbModelTest, PortsAreInvertedBitsAndABurstOfQuestionsReadsOnce) {
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  rig->setPortState({0xFE, 0xFF, 0xF7});
  uint32_t ports = 0;
  ASSERT_TRUE(model().getInputStates(ports));
  EXPECT_EQ(ports, 0x0001u);
  bool active = false;
  ASSERT_TRUE(model().getFunctionState(3, active));
  EXPECT_TRUE(active);
  ASSERT_TRUE(model().getFunctionState(2, active));
  EXPECT_FALSE(active);
  EXPECT_EQ(log().count(simusb::in(8, 0, 0, 3)), 1u) << "three questions within 10 ms";
  clock.advance(KVR_Kelto10AUsb::IoRefreshPeriodMs);
  rig->setPortState({0xFF, 0x7F, 0xFF});
  ASSERT_TRUE(model().getInputStates(ports));
  EXPECT_EQ(ports, 0x8000u);
  EXPECT_EQ(log().count(simusb::in(8, 0, 0, 3)), 2u);
  EXPECT_EQ(model().getFunctionName(3), "Func");
  EXPECT_EQ(model().getFunctionName(4), "");
}

TEST_F(Kelto10AUsbModelTest, ABusyFlagThatNeverClearsEndsTheWaitWith17) {
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  rig->sim->withFirmware([](SimFirmware& firmware) {
    firmware.busyPolls = 1000000;
    firmware.markReconfigured();
  });
  const uint64_t started = clock.getElapsedMilliSeconds();
  EXPECT_FALSE(model().waitWhileBusy());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_GE(clock.getElapsedMilliSeconds() - started, KVR_Kelto10AUsb::BusyLimitMs);
  rig->sim->withFirmware([](SimFirmware& firmware) {
    firmware.busyPolls = 2;
    firmware.markReconfigured();
  });
  EXPECT_TRUE(model().waitWhileBusy());
}

TEST_F(Kelto10AUsbModelTest, TheModuleStartsAtTheEndOfAFullOpenAndStopsWithTheDevice) {
  ASSERT_NO_FATAL_FAILURE(start(0x22, Serial, false));
  ASSERT_TRUE(model().open(true)) << KVR_Object::getLastError();
  const long mode = firstIndex(simusb::out(0x06, 2, 0));
  const long status = firstIndex(simusb::in(0x49, 0, 0, 4));
  ASSERT_GE(mode, 0);
  EXPECT_GT(status, mode) << "the module starts after the device mode";
  EXPECT_TRUE(model().isAtStarted());
}

// Closed, Open not initialised, Error, Error Disconnected and Restarting stop
// the module and put RDM universes back to output; Open leaves the module.
TEST_F(Kelto10AUsbModelTest, LeavingOperationStopsTheModuleAndRdm) {
  struct Case {
    KVR_DeviceState state;
    bool stops;
  } const cases[] = {{KVR_DeviceState_Closed, true},     {KVR_DeviceState_OpenNotInitialised, true},
                     {KVR_DeviceState_Error, true},      {KVR_DeviceState_ErrorDisconnected, true},
                     {KVR_DeviceState_Restarting, true}, {KVR_DeviceState_Open, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ASSERT_NO_FATAL_FAILURE(start(0x22));
    // The RDM replies never come: the read stays armed.
    rig->sim->addFault(SimFault::endpoint(0x81).hold().always());
    KVR_DmxUniverse* universe = model().getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Rdm)) << KVR_Object::getLastError();
    model().setDeviceState(c.state, KVR_Error_NoError);
    EXPECT_EQ(model().isAtStarted(), !c.stops);
    // A disconnection then leaves every mode unset on top.
    if (c.stops) {
      EXPECT_NE(universe->getIoMode(), KVR_DmxUniverse::IoMode_Rdm);
    }
    EXPECT_TRUE(rig->tearDown());
    rig.reset();
  }
}

TEST_F(Kelto10AUsbModelTest, ASilentModuleDoesNotFailTheOpen) {
  rig = std::make_unique<SimKelto10ARig>(0x22, Serial);
  rig->module->setNetworkStatuses({0});
  ASSERT_TRUE(rig->start(true)) << KVR_Object::getLastError();
  EXPECT_TRUE(model().isOpen());
}

TEST_F(Kelto10AUsbModelTest, TheModuleStopsBeforeTheBootloaderEntry) {
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  ASSERT_TRUE(model().isAtStarted());
  model().enterBootloaderMode(false);
  const long entry = firstIndex(simusb::out(0x01, 0, 0));
  const long bridgeOff = firstIndex(simusb::out(0x48, 0, 2));
  ASSERT_GE(entry, 0);
  ASSERT_GE(bridgeOff, 0);
  EXPECT_LT(bridgeOff, entry);
}

TEST_F(Kelto10AUsbModelTest, TheDefaultWifiPasswordDependsOnTheSerialNumberAndIsNeverLogged) {
  LogCapture logs;
  ASSERT_NO_FATAL_FAILURE(start(0x22, Serial - 1));
  const std::string generic = model().getDefaultPassword();
  EXPECT_TRUE(rig->tearDown());
  ASSERT_NO_FATAL_FAILURE(start(0x22, Serial));
  const std::string own = model().getDefaultPassword();
  EXPECT_EQ(generic, testpasswords::WifiAccessPoint);
  EXPECT_EQ(own, testpasswords::Kelto10AWifi);
  {
    // A build without the model's own password.
    testpasswords::Missing missing(KVR_DefaultPasswords::Kelto10AWifi);
    EXPECT_EQ(model().getDefaultPassword(), "");
    EXPECT_TRUE(testpasswords::failedForMissing(KVR_DefaultPasswords::Kelto10AWifi));
  }
  for (const std::string& text : {logs.errors.str(), logs.infos.str(), logs.warnings.str()}) {
    EXPECT_EQ(text.find(own), std::string::npos);
    EXPECT_EQ(text.find(generic), std::string::npos);
  }
}

TEST_F(Kelto10AUsbModelTest, SettingsRoundTripThroughTheFamilyBlock) {
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  EXPECT_EQ(model().getSerialNumber(), Serial);
  EXPECT_EQ(model().getName().toUtf8String(), "Stage");
  // The device mode set at the open marks the settings changed: read again.
  ASSERT_TRUE(model().updateParameters(true));
  ASSERT_TRUE(model().areSettingsSynchronized(false));
  model().setSettingValue(12, KVR_Variant(std::string("192.168.1.2")));
  EXPECT_TRUE(model().areSettingsSynchronized(false)) << "the Ethernet items go to the module";
  model().setSettingValue(18, KVR_Variant(true));
  EXPECT_FALSE(model().areSettingsSynchronized(false));
  const unsigned short timings[4] = {120, 20, 3, 2};
  ASSERT_TRUE(model().setUniverseTimings(1, timings));
  clearError();
  EXPECT_FALSE(model().setUniverseTimings(3, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  ASSERT_TRUE(model().storeSettings(true)) << KVR_Object::getLastError();
  Bytes written = rig->sim->withFirmware([](SimFirmware& firmware) { return firmware.settingsBlock; });
  ASSERT_GE(written.size(), KVR_Kelto10A::BlockSize);
  EXPECT_EQ(written[44], 120);
  EXPECT_EQ(written[46], 20);
  EXPECT_EQ(KVR_FamilyBlock::getU32(written.data(), 0), Serial);
}

TEST_F(Kelto10AUsbModelTest, FirmwareImagesPeripheralsAndBootloader) {
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  EXPECT_EQ(model().getFirmwareImageSize(KVR_FirmwareChannel_Beta), 107672u);
  EXPECT_EQ(model().getLibraryFirmareVersion(KVR_FirmwareChannel_Testing), 0x23u);
  EXPECT_EQ(model().getUserFirmwareChannelName(KVR_FirmwareChannel_Stable), "STABLE");
  clearError();
  EXPECT_EQ(model().getFirmwareImageSize(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(model().getPeripheralName(0), "ESP82xx");
  EXPECT_TRUE(model().canUpdatePeripheral(0));
  for (unsigned int index : {1u, 2u}) {
    clearError();
    EXPECT_FALSE(model().needUpdatePeripheral(index));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
    clearError();
    EXPECT_FALSE(model().updatePeripheral(index));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  }
  KVR_Kelto10A_BL bootloader(nullptr, nullptr);
  EXPECT_EQ(bootloader.getProductId(), 0x610u);
  EXPECT_EQ(bootloader.getDeviceTypeId(), 56u);
  EXPECT_EQ(bootloader.getBootloaderModelNumber(), 14);
  EXPECT_EQ(bootloader.getFirmwareImageSize(KVR_FirmwareChannel_Stable), 107576u);
  EXPECT_EQ(bootloader.getLibraryFirmareVersion(KVR_FirmwareChannel_Beta), 0x21u);
}

}  // namespace

namespace {

TEST_F(Kelto10AUsbModelTest, TheStableImageIsTheNewestFirmwareDriven) {
  struct Case {
    uint16_t firmware;
    bool compatible;
  } const cases[] = {{0x21, true}, {0x22, true}, {0x23, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware, Serial, false));
    // The device itself would accept any back-end: the range decides.
    rig->sim->withFirmware([](SimFirmware& firmware) { firmware.backEndAnswer = 0; });
    model().open(true);
    bool compatible = !c.compatible;
    EXPECT_TRUE(model().isDeviceFirmwareCompatible(compatible)) << KVR_Object::getLastError();
    EXPECT_EQ(compatible, c.compatible);
    EXPECT_EQ(model().isOpen(), c.compatible) << model().getDeviceStateName();
  }
}

// UPnP needs firmware 0x10 and a module whose own code is 0.1.0 or newer.
TEST_F(Kelto10AUsbModelTest, UpnpNeedsFirmware0x10AndARecentModule) {
  struct Case {
    uint16_t firmware;
    const char* userCode;  // null: the module tells none
    bool supported;
  } const cases[] = {{0x10, "0.1.0", true}, {0x10, "0.0.9", false}, {0x10, nullptr, false}, {0x0F, "0.1.0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.firmware) + (c.userCode ? c.userCode : "-"));
    ASSERT_NO_FATAL_FAILURE(start(c.firmware));
    std::string reply =
        "AT version:1.2.0.0(Jul  1 2016 20:04:45)\r\nSDK version:2.0.0(656edbf)\r\n"
        "compile time:Mar 14 2017 09:30:00\r\n";
    if (c.userCode) reply += std::string("QMTR user code version: ") + c.userCode + "\r\n";
    rig->module->script().on("AT+GMR\r\n", reply + "OK\r\n");
    EXPECT_EQ(model().isUpnpIgdSupported(), c.supported);
    EXPECT_TRUE(rig->tearDown());
    rig.reset();
  }
}

// The family's items with the module's Ethernet items; the Internet items
// from firmware 0x10. The model goes with its items built.
TEST_F(Kelto10AUsbModelTest, TheItemListFollowsTheFirmware) {
  for (uint16_t firmware : {uint16_t{0x0F}, uint16_t{0x10}}) {
    SCOPED_TRACE(firmware);
    ASSERT_NO_FATAL_FAILURE(start(firmware));
    model().ensureSettingItems();
    EXPECT_NE(model().getSettingItemByUID(SUID_Name), nullptr);
    EXPECT_NE(model().getSettingItemByUID(12), nullptr);
    EXPECT_EQ(model().getSettingItemByUID(18) != nullptr, firmware >= 0x10);
    EXPECT_TRUE(rig->tearDown());
    rig.reset();
  }
}

// The bootloader takes the channel's 33-byte key block, then its image.
TEST_F(Kelto10AUsbModelTest, TheBootloaderFlashesTheKeyBlockThenTheImage) {
  Bytes image(107576);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  Bytes block(33, 0x5C);
  KVR_FirmwareImageRegistry& registry = KVR_FirmwareImageRegistry::getInstance();
  ASSERT_TRUE(registry.registerImageBytes(KVR_Kelto10AUsb::FirmwareHolder, KVR_FirmwareChannel_Stable, image, block))
      << KVR_Object::getLastError();
  SimUsbHost host;
  auto sim = std::make_shared<SimUsbDevice>(0x6244, KVR_Kelto10A_BL::ProductId, 0x100, "Kelto10A BL", "0002BB39",
                                            std::make_shared<SimBootloader>(33));
  host.plug(sim);
  ASSERT_TRUE(host.waitIdle());
  SimUsbTransfert* pipe = host.createTransfert(sim->path());
  ASSERT_NE(pipe, nullptr);
  {
    KVR_Kelto10A_BL bootloader(pipe, nullptr);
    pipe->releaseReference();
    ASSERT_TRUE(bootloader.open(true)) << KVR_Object::getLastError();
    EXPECT_TRUE(bootloader.updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
    simWithBootloader(*sim, [&](SimBootloader& device) {
      ASSERT_EQ(device.keyBlocks.size(), 1u);
      EXPECT_EQ(device.keyBlocks[0], block);
      EXPECT_EQ(device.flashed(static_cast<uint32_t>(image.size())), image);
    });
    bootloader.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
  registry.unregisterImageBytes(KVR_Kelto10AUsb::FirmwareHolder, KVR_FirmwareChannel_Stable);
  host.unplug(sim);
  EXPECT_TRUE(host.waitIdle());
  EXPECT_EQ(host.livePipes(), 0);
}

// Peripheral 0 is reflashed through the module's ROM loader; the item list
// is dropped, to be built again on next use.
TEST_F(Kelto10AUsbModelTest, UpdatingTheModuleRebuildsTheItemList) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kavrone-kelto10a-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "firmware");
  const std::vector<std::pair<const char*, Bytes>> images = {{"Esp82xx-boot.bin", Bytes(200, 0x11)},
                                                             {"Esp82xx-user1.bin", Bytes(700, 0x22)},
                                                             {"esp_init_data_default.bin", Bytes(128, 0x33)}};
  for (const auto& [name, bytes] : images) {
    std::ofstream(folder / "firmware" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  KVR_FirmwareImageRegistry::setResourcesPath(folder.string());
  ASSERT_NO_FATAL_FAILURE(start(0x22));
  model().ensureSettingItems();
  const KVR_ZelSettingsInterface& settings = model();
  ASSERT_GT(settings.getSettingsCount(), 0u);
  EXPECT_TRUE(model().updatePeripheral(0)) << KVR_Object::getLastError();
  EXPECT_EQ(settings.getSettingsCount(), 0u) << "dropped until next use";
  const std::vector<uint8_t> flash = rig->module->loader().flash();
  ASSERT_GE(flash.size(), 0x01000u + 700u);
  EXPECT_TRUE(std::equal(images[1].second.begin(), images[1].second.end(), flash.begin() + 0x01000));
  EXPECT_TRUE(model().isAtStarted());
  KVR_FirmwareImageRegistry::setResourcesPath("");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

TEST_F(Kelto10AUsbModelTest, TheBusBuildsTheModelAndItsBootloaderByProductId) {
  SimUsbHost host;
  SimUsbBus bus(host);
  for (uint16_t productId : {KVR_Kelto10AUsb::ProductId, KVR_Kelto10A_BL::ProductId}) {
    SCOPED_TRACE(productId);
    auto sim = std::make_shared<SimUsbDevice>(0x6244, productId, 0x22, "Kelto10A", "0002BB39");
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    std::unique_ptr<KVR_Device> device(bus.factoryUsbDevice(pipe));
    pipe->releaseReference();
    ASSERT_NE(device, nullptr);
    if (productId == KVR_Kelto10AUsb::ProductId) {
      EXPECT_NE(dynamic_cast<KVR_Kelto10AUsb*>(device.get()), nullptr);
      EXPECT_EQ(device->getDeviceTypeId(), KVR_Kelto10AUsb::TypeId);
    } else {
      EXPECT_NE(dynamic_cast<KVR_Kelto10A_BL*>(device.get()), nullptr);
      EXPECT_EQ(device->getDeviceTypeId(), KVR_Kelto10A_BL::TypeId);
    }
    device.reset();
    host.unplug(sim);
    ASSERT_TRUE(host.waitIdle());
  }
}

}  // namespace
