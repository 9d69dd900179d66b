#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7BUsb.h"
#include "sim/models/kelto7/SimKelto7B.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "sim/usb/models/SimBootloaderModels.h"
#include "support/FakeNetworks.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Universe = KVR_Kelto7BUsb::Kelto7BUsbDmxUnivers;
constexpr uint32_t Serial = 110000;
constexpr uint8_t RequestTiming = 0x20;

class Kelto7BUsbModelTest : public ::testing::Test {
 protected:
  void start(uint16_t firmware = KVR_Kelto7BUsb::FirmwareVersion, bool open = true,
             const std::string& descriptorSerial = "") {
    rig.reset();
    rig = std::make_unique<SimKelto7BRig>(firmware, Serial, descriptorSerial);
    ASSERT_TRUE(rig->start(open)) << KVR_Object::getLastError();
  }
  void TearDown() override {
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
  }
  KVR_Kelto7BUsb& model() { return *rig->model; }
  SimUsbLog& log() { return rig->sim->log(); }
  Universe* universe(unsigned int index) { return dynamic_cast<Universe*>(model().getDmxUniverse(index)); }
  static KVR_DmxSecuredBuffer numbered(unsigned int count) {
    KVR_DmxSecuredBuffer frame(count);
    for (unsigned int i = 0; i < count; ++i) frame.setValue(i, static_cast<uint8_t>(i + 1));
    return frame;
  }
  KVR_Variant value(uint32_t id) {
    KVR_Variant result;
    model().getSettingValue(id, result);
    return result;
  }

  ManualClock clock;
  std::unique_ptr<SimKelto7BRig> rig;
};

// Nine 64-byte packets, each enciphered on its own with the key data's AES
// key: the device deciphers packet k to k, three random bytes, then its
// share of the slots.
TEST_F(Kelto7BUsbModelTest, FramesAreNineAesPacketsTheDeviceDeciphers) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (unsigned int index = 0; index < KVR_Kelto7BUsb::UniverseCount; ++index) {
    SCOPED_TRACE(index);
    Universe* port = universe(index);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->getOutEndpoint(), 0x02 + 3 * index);
    EXPECT_EQ(port->getChannelsCount(), 512u);
    EXPECT_FALSE(port->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm));
    ASSERT_TRUE(port->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
    ASSERT_TRUE(port->sendDmx(numbered(512))) << KVR_Object::getLastError();
    ASSERT_TRUE(rig->host.waitIdle());
    const std::vector<Bytes> frames = rig->device.dmx->frames(index);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 9u * 64u);
    EXPECT_NE(rig->device.dmx->wireFrames(index)[0], frames[0]) << "enciphered on the wire";
    for (unsigned int k = 0; k < 9; ++k) {
      const uint8_t* packet = frames[0].data() + 64 * k;
      EXPECT_EQ(packet[0], k);
      EXPECT_EQ(packet[4], static_cast<uint8_t>(57 * k + 1)) << "packet " << k;
    }
  }
  clearError();
  EXPECT_EQ(model().pCreateDmxUniverse(3), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
}

// Transfer mode 2: a frame that finds the endpoint still busy is dropped.
TEST_F(Kelto7BUsbModelTest, ABusyEndpointDropsTheFrame) {
  ASSERT_NO_FATAL_FAILURE(start());
  Universe* port = universe(0);
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->setIoMode(KVR_DmxUniverse::IoMode_Output));
  rig->sim->addFault(SimFault::endpoint(0x02).hold());
  ASSERT_TRUE(port->sendDmx(numbered(10))) << KVR_Object::getLastError();
  clock.advanceMilliSeconds(30);
  clearError();
  EXPECT_FALSE(port->sendDmx(numbered(10)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_EQ(port->getDroppedFramesCount(), 1u);
  rig->host.releaseHeld();
  ASSERT_TRUE(rig->host.waitIdle());
  EXPECT_EQ(rig->device.dmx->frames(0).size(), 1u);
}

// The key set-up and the DMX mode belong to a full open only.
TEST_F(Kelto7BUsbModelTest, AFullOpenNeedsTheAesKeyData) {
  ASSERT_NO_FATAL_FAILURE(start(KVR_Kelto7BUsb::FirmwareVersion, false));
  rig->keys.unregister();
  clearError();
  EXPECT_FALSE(model().open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
  EXPECT_EQ(log().count(simusb::out(0x06, 2, 0)), 0u);
  ASSERT_TRUE(model().open(false)) << KVR_Object::getLastError();
  EXPECT_EQ(log().count(simusb::out(0x06, 2, 0)), 0u);
  Universe* port = universe(0);
  ASSERT_NE(port, nullptr);
  clearError();
  EXPECT_FALSE(port->sendDmx(numbered(10)));
  EXPECT_EQ(rig->device.dmx->frames(0).size(), 0u) << "nothing in the clear";
}

// Preset 1 at 24 units a microsecond; the set is made once per universe.
TEST_F(Kelto7BUsbModelTest, PresetsWriteTheRawTimingsAt24UnitsPerMicrosecond) {
  ASSERT_NO_FATAL_FAILURE(start());
  Universe* port = universe(1);
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->isDmxTuningSupported());
  KVR_DmxTuning* tuning = port->getTuning();
  ASSERT_NE(tuning, nullptr);
  EXPECT_EQ(port->getTuning(), tuning);
  ASSERT_TRUE(tuning->loadPreset(1)) << KVR_Object::getLastError();
  const uint16_t raw[4] = {1, 4224, 288, 96};
  for (uint16_t k = 0; k < 4; ++k) {
    EXPECT_EQ(log().count(simusb::out(RequestTiming, raw[k], static_cast<uint16_t>(1 << 8 | k))), 1u) << k;
  }
  unsigned short setting = 0;
  ASSERT_TRUE(tuning->getTiming1(setting));
  EXPECT_EQ(tuning->getTiming1Duration(setting), 1000u);
  ASSERT_TRUE(tuning->getTiming2(setting));
  EXPECT_EQ(tuning->getTiming2Duration(setting), 176u);
  ASSERT_TRUE(tuning->getTiming3(setting));
  EXPECT_EQ(tuning->getTiming3Duration(setting), 12u);
  ASSERT_TRUE(tuning->getTiming4(setting));
  EXPECT_EQ(tuning->getTiming4Duration(setting), 4u);
}

// 0x124 is the only firmware driven; a newer one is asked (0x31) and may
// refuse.
TEST_F(Kelto7BUsbModelTest, OnlyFirmware0x124IsCurrent) {
  struct Case {
    uint16_t firmware;
    bool opens;
    KVR_ErrorCode error;
    bool asked;
  } const cases[] = {{0x124, true, KVR_Error_NoError, true},
                     {0x125, false, KVR_Error_SoftwareTooOld, true},
                     {0x123, false, KVR_Error_FirmwareTooOld, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware, false));
    rig->sim->withFirmware([](SimFirmware& firmware) { firmware.backEndAnswer = 0; });
    clearError();
    EXPECT_EQ(model().open(true), c.opens);
    if (!c.opens) {
      EXPECT_EQ(KVR_Object::getLastError(), c.error);
    }
    EXPECT_EQ(simRequestsOf(log(), 0x31).size() > 0, c.asked);
  }
}

// One request of 256 bytes, zero-padded; nothing sent when it cannot be.
TEST_F(Kelto7BUsbModelTest, TheRawWriteIsOne256ByteRequest) {
  ASSERT_NO_FATAL_FAILURE(start());
  const Bytes block(112, 0xA5);
  ASSERT_TRUE(model().writeSettingsBlock(block.data(), 112)) << KVR_Object::getLastError();
  const std::vector<SimUsbLogEntry> writes = simRequestsOf(log(), 0x02);
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_EQ(writes[0].data.size(), 256u);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), writes[0].data.begin()));
  EXPECT_TRUE(std::all_of(writes[0].data.begin() + 112, writes[0].data.end(), [](uint8_t b) { return b == 0; }));

  log().clear();
  const Bytes tooLong(257, 1);
  clearError();
  EXPECT_FALSE(model().writeSettingsBlock(tooLong.data(), 257));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  model().close(KVR_DeviceState_Closed, KVR_Error_NoError);
  clearError();
  EXPECT_FALSE(model().writeSettingsBlock(block.data(), 112));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
  EXPECT_EQ(simRequestsOf(log(), 0x02).size(), 0u);
}

// The defaults go to the device with its identity and word 36; the copy
// takes them at once.
TEST_F(Kelto7BUsbModelTest, RestoreWritesTheDefaultsWithTheNetworkAndReadsThemBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(model().getName().toUtf8String(), "Stage");
  ASSERT_TRUE(model().restoreDefaultSettings(true)) << KVR_Object::getLastError();
  const Bytes stored = rig->deviceBlock();
  EXPECT_EQ(KVR_FamilyBlock::getU32(stored.data(), 0), Serial);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data() + 12)), "Kelto_7B");
  EXPECT_EQ(KVR_FamilyBlock::getU32(stored.data(), 36), SimKelto7BPersonality::Word36);
  EXPECT_EQ(Bytes(stored.begin() + 98, stored.begin() + 110),
            (Bytes{0xC0, 0xA8, 0x01, 0x14, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x01, 0x01}));
  EXPECT_EQ(static_cast<int32_t>(KVR_FamilyBlock::getU32(stored.data(), 48)), -300);
  EXPECT_EQ(rig->device.files->files()["Show1\\conf.ini"],
            Bytes(KVR_Kelto7B::defaultConfRecord(), KVR_Kelto7B::defaultConfRecord() + 13));
  EXPECT_EQ(model().getName().toUtf8String(), "Kelto_7B");
  EXPECT_TRUE(value(SUID_EthernetEnabled).toBool());
  EXPECT_TRUE(value(SUID_Dhcp).toBool());
  EXPECT_TRUE(value(SUID_Address) == KVR_Variant(KVR_HostAddress(192, 168, 1, 20)));
}

// A device whose descriptor serial differs cannot come back from a restart:
// only a store without one goes through.
TEST_F(Kelto7BUsbModelTest, ADifferingDescriptorSerialRefusesWhatMayRestart) {
  ASSERT_NO_FATAL_FAILURE(start(KVR_Kelto7BUsb::FirmwareVersion, true, "0001ADB1"));
  ASSERT_TRUE(model().setSettingValue(SUID_TimeZone, KVR_Variant(60)));
  log().clear();
  {
    LogCapture capture;
    clearError();
    EXPECT_FALSE(model().storeSettings(false));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
    EXPECT_NE(capture.errors.str().find(
                  "[KVR_Kelto7BUsb::storeSettings]Device has bug with SN usb descriptor cannot reloade Usb transfert"),
              std::string::npos);
  }
  EXPECT_EQ(simRequestsOf(log(), 0x02).size(), 0u);
  ASSERT_TRUE(model().storeSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(static_cast<int32_t>(KVR_FamilyBlock::getU32(rig->deviceBlock().data(), 48)), 60);
  EXPECT_EQ(simRequestsOf(log(), 0x01).size(), 0u) << "no restart";
  clearError();
  EXPECT_FALSE(model().restoreDefaultSettings(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

// Erased flash in the name and password records is kept and shown escaped.
TEST_F(Kelto7BUsbModelTest, ErasedNameBytesAreKeptAndShownEscaped) {
  rig = std::make_unique<SimKelto7BRig>(KVR_Kelto7BUsb::FirmwareVersion, Serial);
  rig->sim->withFirmware([](SimFirmware& firmware) {
    std::fill_n(firmware.settingsBlock.begin() + 12, 20, 0xFF);
    firmware.settingsBlock[32] = 0x34;
    firmware.settingsBlock[33] = 0x12;
  });
  ASSERT_TRUE(rig->start(true)) << KVR_Object::getLastError();
  const std::string name = model().getName().toUtf8String();
  EXPECT_EQ(name.substr(0, 8), "#255#255");
  EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; }));
  EXPECT_EQ(model().getBlockWord32(), 0x1234);
}

// The device tells no network status; the connection check closes and
// reopens an open device without a state report, and reports a reopening
// that fails.
TEST_F(Kelto7BUsbModelTest, EthernetStatusAndConnectionCheck) {
  ASSERT_NO_FATAL_FAILURE(start());
  KVR_EthernetInterface::NetworkStatus status = -1;
  clearError();
  EXPECT_TRUE(model().getNetworkStatus(status));
  EXPECT_EQ(status, KVR_EthernetInterface::NetworkStatus_NotSupported);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NoError);
  EXPECT_FALSE(model().isDhcpReleaseSupported());

  SimDeviceStateLog states;
  model().addDeviceStateChangeListener(&states);
  clearError();
  // The LAN search itself fails at once: no LAN.
  FakeNetworks noLan;
  noLan.set({}, FakeNetworks::Listing::Ok, false);
  EXPECT_FALSE(model().checkNetworkConnection(0));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NetworkUnreachable);
  EXPECT_TRUE(model().isOpen());
  EXPECT_TRUE(states.states().empty());
  // A reopening that fails reaches the listeners.
  rig->sim->addFault(SimFault::opening().busy(KVR_Error_PermissionDenied).always());
  EXPECT_FALSE(model().checkNetworkConnection(0));
  EXPECT_FALSE(model().isOpen());
  EXPECT_EQ(states.states(), std::vector<KVR_DeviceState>{KVR_DeviceState_Error});
  rig->sim->clearFaults();
  model().removeDeviceStateChangeListener(&states);
  model().close(KVR_DeviceState_Closed, KVR_Error_NoError);
  EXPECT_FALSE(model().checkNetworkConnection(0));
  EXPECT_FALSE(model().isOpen());
}

// Facets exist while Open; ids, images and the bootloader class.
TEST_F(Kelto7BUsbModelTest, FacetsFirmwareRecordsAndBootloader) {
  ASSERT_NO_FATAL_FAILURE(start(KVR_Kelto7BUsb::FirmwareVersion, false));
  for (KVR_InterfaceType type : {1, 3, 4, 5, 6, 8, 16}) {
    EXPECT_FALSE(model().isInterfaceSupported(type)) << type;
  }
  ASSERT_TRUE(model().open(true)) << KVR_Object::getLastError();
  for (KVR_InterfaceType type : {1, 3, 4, 5, 6, 8, 16}) {
    EXPECT_TRUE(model().isInterfaceSupported(type)) << type;
    EXPECT_NE(model().getInterface(type), nullptr) << type;
  }
  EXPECT_EQ(model().getInterface(5), model().getInterface(6));
  EXPECT_EQ(model().getFunctionName(2), "Zone");
  EXPECT_EQ(model().getFirmwareImageSize(KVR_FirmwareChannel_Stable), 82060u);
  EXPECT_EQ(model().getFirmwareImageSize(KVR_FirmwareChannel_Testing), 82100u);
  EXPECT_EQ(model().getLibraryFirmareDate(KVR_FirmwareChannel_Stable), 1569397132u);
  EXPECT_EQ(model().getFirmwareHeader(KVR_FirmwareChannel_Stable), nullptr);
  clearError();
  EXPECT_EQ(model().getFirmwareImageSize(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);

  KVR_Kelto7B_BL bootloader(nullptr, nullptr);
  EXPECT_EQ(bootloader.getProductId(), 0x530u);
  EXPECT_EQ(bootloader.getDeviceTypeId(), 13u);
  EXPECT_EQ(bootloader.getBootloaderModelNumber(), 8);
  EXPECT_EQ(bootloader.getFirmwareImageSize(KVR_FirmwareChannel_Beta), 82100u);
  EXPECT_EQ(bootloader.getLibraryFirmareVersion(KVR_FirmwareChannel_Testing), 0x124u);
  clearError();
  EXPECT_EQ(bootloader.getUserFirmwareChannelName(static_cast<KVR_FirmwareChannel>(3)), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
}

// On a bus: the model built for 0x531, its update through the 0x530
// bootloader (key block, then the image), and the same object open again.
class Kelto7BUsbModelBusTest : public SimUsbBusFixture {
 protected:
  void TearDown() override {
    bus.reset();
    if (sim && sim->isPresent()) host.unplug(sim);
    SimUsbBusFixture::TearDown();
  }

  SimKelto7BKeys keys;
  SimKelto7BPersonality device;
  std::shared_ptr<SimUsbDevice> sim;

  // The device listed and its model open.
  void listAndOpen() {
    sim = std::make_shared<SimUsbDevice>(0x6244, KVR_Kelto7BUsb::ProductId, 0x124, "Kelto7B", "0001ADB0");
    sim->withFirmware([&](SimFirmware& firmware) { device.install(firmware, Serial); });
    loader->serial = Serial;
    sim->setBootloader(loader, KVR_Kelto7B_BL::ProductId);
    makeBus();
    host.plug(sim);
    ASSERT_TRUE(reports.waitForArrivals(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    model = dynamic_cast<KVR_Kelto7BUsb*>(bus->getDeviceByPath(sim->path()));
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  }

  std::shared_ptr<SimBootloader> loader = std::make_shared<SimBootloader>(128);
  KVR_Kelto7BUsb* model = nullptr;
};

TEST_F(Kelto7BUsbModelBusTest, AnUpdateGoesThroughTheBootloaderAndBringsTheSameObjectBack) {
  SimKelto7BStandInImage image(5);
  ASSERT_TRUE(image.ok);
  ASSERT_NO_FATAL_FAILURE(listAndOpen());
  ASSERT_TRUE(model->updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
  ASSERT_EQ(loader->keyBlocks.size(), 1u);
  EXPECT_EQ(loader->keyBlocks[0], image.block);
  EXPECT_EQ(loader->flashed(82060), image.image);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(bus->getDeviceByPath(sim->path()), model);
}

// A restore that restarts the device (through its bootloader) reads the
// defaults back into the same object, open again.
TEST_F(Kelto7BUsbModelBusTest, ARestoreRestartsTheDeviceAndReadsTheDefaultsBack) {
  ASSERT_NO_FATAL_FAILURE(listAndOpen());
  ASSERT_EQ(model->getName().toUtf8String(), "Stage");
  sim->log().clear();
  ASSERT_TRUE(model->restoreDefaultSettings(false)) << KVR_Object::getLastError();
  EXPECT_GE(simRequestsOf(sim->log(), 0x01).size(), 1u) << "the restart passes through the bootloader";
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(model->getName().toUtf8String(), "Kelto_7B");
  KVR_Variant address;
  model->getSettingValue(SUID_Address, address);
  EXPECT_TRUE(address == KVR_Variant(KVR_HostAddress(192, 168, 1, 20)));
}

}  // namespace
