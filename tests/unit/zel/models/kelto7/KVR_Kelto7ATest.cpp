#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7A.h"
#include "kavrone/zel/models/kelto7/KVR_Kelto7B.h"
#include "sim/models/kelto7/SimKelto7A.h"
#include "support/HostDoubles.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

using Bytes = std::vector<uint8_t>;
using block = KVR_FamilyBlock;
using K7 = KVR_Kelto7B;
constexpr uint32_t Serial = 100123;
constexpr const char* ConfFile = "Show1\\conf.ini";
constexpr size_t WireFrameSize = 576;

// A Kelto7A on the simulator; the host program is the one the model is
// granted to unless a test says otherwise. Library time passes only by the
// code's waits and the test's steps.
class Kelto7ATest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
    rig.reset();
    KVR_Kavrone::destroyInstance();
  }
  static void runAs(KVR_SoftwareCode code) {
    KVR_Kavrone::destroyInstance();
    KVR_Kavrone::getInstance().setSoftware(code, "Host", new HostProfile({}, true));
  }
  // A new rig, opened in full by default; the settings read again after the
  // open's device mode marked them changed.
  void start(uint16_t firmware = 0x120, bool open = true, bool keyData = true) {
    rig.reset();
    rig = std::make_unique<SimKelto7ARig>(firmware, Serial, keyData);
    ASSERT_TRUE(rig->start(open)) << KVR_Object::getLastError();
    if (open) {
      ASSERT_TRUE(model().reloadSettings()) << KVR_Object::getLastError();
      log().clear();
    }
  }
  KVR_Kelto7A& model() { return *rig->model; }
  SimUsbLog& log() { return rig->sim->log(); }
  size_t count(const SimUsbMatch& match) { return log().count(match); }
  KVR_SettingItem& item(uint32_t id) {
    model().ensureSettingItems();
    KVR_SettingItem* found = model().getSettingItemByUID(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
  }
  KVR_Variant value(uint32_t id) {
    KVR_Variant read;
    model().getSettingValue(id, read);
    return read;
  }
  size_t blockWrites() { return count(simusb::out(0x02, 0, 0)); }
  bool hasFile(const std::string& name) { return rig->files.files().count(name) > 0; }
  Bytes file(const std::string& name) { return rig->files.files()[name]; }

  ManualClock clock;
  std::unique_ptr<SimKelto7ARig> rig;
};

TEST_F(Kelto7ATest, FramesAreNinePacketsThatOpenSslDeciphers) {
  runAs(1);
  ASSERT_NO_FATAL_FAILURE(start());
  for (unsigned int index = 0; index < KVR_Kelto7A::UniverseCount; ++index) {
    SCOPED_TRACE(index);
    KVR_DmxUniverse* universe = model().getDmxUniverse(index);
    ASSERT_NE(universe, nullptr);
    EXPECT_TRUE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input));
    EXPECT_TRUE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Output));
    EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_EventInput));
    EXPECT_FALSE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm));
    ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
    KVR_DmxSecuredBuffer frame(512);
    for (unsigned int slot = 0; slot < 512; ++slot) frame.setValue(slot, static_cast<uint8_t>(slot + index));
    ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
    // The frame is an overlapped write.
    ASSERT_TRUE(rig->host.waitIdle());
    const std::vector<Bytes> frames = rig->dmx->frames(index);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), WireFrameSize);
    EXPECT_NE(rig->dmx->wireFrames(index)[0], frames[0]) << "packets travel enciphered";
    for (unsigned int k = 0; k < 9; ++k) {
      const uint8_t* packet = frames[0].data() + 64 * k;
      EXPECT_EQ(packet[0], k);
      EXPECT_EQ(packet[4], static_cast<uint8_t>(57 * k + index)) << "packet " << k;
    }
  }
  // Overlapped writes: a frame that finds the endpoint busy is dropped.
  EXPECT_EQ(model().getDmxOutTransferMode(), 2u);
  KVR_DmxUniverse* first = model().getDmxUniverse(0);
  const unsigned long long dropped = first->getDroppedFramesCount();
  rig->sim->addFault(SimFault::endpoint(0x02).hold());
  clock.advanceMilliSeconds(30);
  ASSERT_TRUE(first->sendDmx(KVR_DmxSecuredBuffer(512))) << KVR_Object::getLastError();
  clock.advanceMilliSeconds(30);
  clearError();
  EXPECT_FALSE(first->sendDmx(KVR_DmxSecuredBuffer(512)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_TryAgain);
  EXPECT_EQ(first->getDroppedFramesCount(), dropped + 1);
  rig->host.releaseHeld();
  ASSERT_TRUE(rig->host.waitIdle());
  EXPECT_EQ(rig->dmx->frames(0).size(), 2u);

  clearError();
  EXPECT_EQ(model().pCreateDmxUniverse(3), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
}

// A full open needs a host program the model is granted to and the key
// data; a partial open needs neither.
TEST_F(Kelto7ATest, AFullOpenNeedsTheGrantedHostProgramAndTheKeyData) {
  struct Case {
    KVR_SoftwareCode software;
    bool keyData;
    bool full;
    bool opens;
    const char* text;
  } const cases[] = {
      {1, true, true, true, nullptr},
      {10, true, true, true, nullptr},
      {3, true, true, false, "Kelto7A, is no more supported after KVR 1.7.8"},
      {3, true, false, true, nullptr},
      {1, false, true, false, "AES_KEY"},
      {1, false, false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.software) + (c.keyData ? " key" : " no key") + (c.full ? " full" : " partial"));
    runAs(c.software);
    ASSERT_NO_FATAL_FAILURE(start(0x120, false, c.keyData));
    clearError();
    EXPECT_EQ(model().open(c.full), c.opens);
    if (c.opens) {
      EXPECT_EQ(model().getDeviceState(), c.full ? KVR_DeviceState_Open : KVR_DeviceState_OpenPartial);
    } else {
      EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
      EXPECT_NE(KVR_Object::getLastErrorDescription().find(c.text), std::string::npos)
          << KVR_Object::getLastErrorDescription();
      EXPECT_EQ(count(simusb::out(0x06, 2, 0)), 0u) << "no device mode without the open";
    }
    EXPECT_TRUE(rig->tearDown());
  }
}

TEST_F(Kelto7ATest, PresetOneWritesTheRawTimingsAndReadsThemBackConverted) {
  runAs(10);
  ASSERT_NO_FATAL_FAILURE(start());
  KVR_DmxUniverse* universe = model().getDmxUniverse(1);
  ASSERT_NE(universe, nullptr);
  EXPECT_TRUE(universe->isDmxTuningSupported());
  KVR_DmxTuning* tuning = universe->getTuning();
  ASSERT_NE(tuning, nullptr);
  EXPECT_EQ(universe->getTuning(), tuning);
  EXPECT_NE(model().getDmxUniverse(0)->getTuning(), tuning);
  ASSERT_TRUE(tuning->loadPreset(1)) << KVR_Object::getLastError();
  const uint16_t raw[4] = {1, 2052, 96, 48};
  for (uint16_t k = 0; k < 4; ++k) {
    EXPECT_EQ(count(simusb::out(0x20, raw[k], static_cast<uint16_t>(1 << 8 | k))), 1u) << "timing " << k + 1;
  }
  unsigned short settings[4] = {};
  ASSERT_TRUE(tuning->getTiming1(settings[0]) && tuning->getTiming2(settings[1]) && tuning->getTiming3(settings[2]) &&
              tuning->getTiming4(settings[3]));
  EXPECT_EQ(tuning->getTiming1Duration(settings[0]), 1000u);
  EXPECT_EQ(tuning->getTiming2Duration(settings[1]), 176u);
  EXPECT_EQ(tuning->getTiming3Duration(settings[2]), 12u);
  EXPECT_EQ(tuning->getTiming4Duration(settings[3]), 4u);
}

// 0x120 is the library's own, 0x121 the end of the range; a newer one is
// asked (request 0x31) and refuses here.
TEST_F(Kelto7ATest, FirmwareVersionsAgainstTheLibrarysImages) {
  struct Case {
    uint16_t firmware;
    int32_t status;
    bool asked;
  } const cases[] = {{0x120, KVR_ZelDevice::FirmwareIsLibraryVersion, false},
                     {0x121, KVR_ZelDevice::FirmwareInRange, true},
                     {0x122, KVR_ZelDevice::FirmwareNewerRefused, true},
                     {0x11F, KVR_ZelDevice::FirmwareOlder, false}};
  runAs(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware, false));
    rig->sim->withFirmware([](SimFirmware& firmware) { firmware.backEndAnswer = 0; });
    const bool compatible = c.status <= KVR_ZelDevice::FirmwareInRange;
    EXPECT_EQ(model().open(true), compatible);
    EXPECT_EQ(model().getFirmwareCompatibilityStatus(), c.status);
    EXPECT_EQ(count(simusb::in(0x31, KVR_ZelUsbConstantes::BackEndVersion, 0, 4)) > 0, c.asked);
    EXPECT_TRUE(rig->tearDown());
  }
}

TEST_F(Kelto7ATest, FirmwareImagesOfTheModelAndItsBootloader) {
  KVR_Kelto7A model(nullptr, nullptr);
  KVR_Kelto7A_BL bootloader(nullptr, nullptr);
  const uint32_t sizes[] = {79116, 79116, 72192};
  const unsigned int versions[] = {0x120, 0x120, 0x124};
  for (int channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    const auto c = static_cast<KVR_FirmwareChannel>(channel);
    EXPECT_EQ(model.getFirmwareImageSize(c), sizes[channel]);
    EXPECT_EQ(bootloader.getFirmwareImageSize(c), sizes[channel]);
    EXPECT_EQ(model.getLibraryFirmareVersion(c), versions[channel]);
    EXPECT_EQ(bootloader.getLibraryFirmareVersion(c), versions[channel]);
    EXPECT_EQ(model.getFirmwareHeader(c), nullptr);
  }
  EXPECT_EQ(model.getLibraryFirmareDate(KVR_FirmwareChannel_Testing), 1495607464u);
  clearError();
  EXPECT_EQ(model.getFirmwareImageSize(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  clearError();
  EXPECT_EQ(bootloader.getUserFirmwareChannelName(static_cast<KVR_FirmwareChannel>(3)), "");
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(bootloader.getDeviceTypeId(), 11u);
  EXPECT_EQ(bootloader.getBootloaderModelNumber(), -1);
  clearError();
  EXPECT_FALSE(bootloader.writeFlashProductionBuffer(nullptr, Bytes(16, 0)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
}

TEST_F(Kelto7ATest, TheBlockIsReadInTwoPiecesAtTheirByteOffsets) {
  runAs(1);
  rig = std::make_unique<SimKelto7ARig>(0x120, Serial);
  ASSERT_TRUE(rig->start(false));
  ASSERT_TRUE(model().open(false)) << KVR_Object::getLastError();
  EXPECT_EQ(count(simusb::in(0x02, 0, 0, 64)), 1u) << log().dump();
  EXPECT_EQ(count(simusb::in(0x02, 64, 0, 32)), 1u);
  EXPECT_EQ(model().getSerialNumber(), Serial);
  EXPECT_EQ(model().getName().toUtf8String(), "Stage");
  EXPECT_EQ(value(SUID_TimeZone).toInt(), 60);

  Bytes imported = simKelto7ABlock(Serial);
  std::copy_n("Other", 5, imported.begin() + KVR_ZelDevice::NameOffset);
  imported.resize(95);
  clearError();
  EXPECT_FALSE(model().applyConfigurationBlock(imported));
  EXPECT_EQ(model().getName().toUtf8String(), "Stage");
  imported.push_back(0);
  model().pSettingsChanged();
  ASSERT_TRUE(model().applyConfigurationBlock(imported));
  EXPECT_EQ(model().getName().toUtf8String(), "Other");
  EXPECT_TRUE(model().areSettingsSynchronized(false));
}

TEST_F(Kelto7ATest, WithoutConfIniTheItemsReadTheDefaultsAndAStoreWritesNothing) {
  runAs(1);
  ASSERT_NO_FATAL_FAILURE(start());
  struct Case {
    uint32_t id;
    bool on;
  } const flags[] = {{K7::SUID_StartingSceneEnabled, true},
                     {K7::SUID_SceneFadeEnabled, true},
                     {K7::SUID_DimmerEnabled, true},
                     {K7::SUID_TimeCalendarTriggering, true},
                     {K7::SUID_PortsTriggering, true},
                     {K7::SUID_ForceSceneFadeTime, false},
                     {K7::SUID_SimulateLastDateTimeTrigger, false},
                     {K7::SUID_PortsReplay, false},
                     {K7::SUID_PortsBinary, true},
                     {K7::SUID_StartOnLastScene, false}};
  for (const Case& c : flags) EXPECT_EQ(value(c.id).toBool(), c.on) << c.id;
  EXPECT_EQ(value(K7::SUID_StartingSceneNumber).toInt(), 1);
  EXPECT_EQ(value(K7::SUID_IrTriggering).toInt(), KVR_TesminSettings::IrDisabled);
  EXPECT_EQ(value(K7::SUID_PagesPriority).toInt(), 0);
  EXPECT_EQ(value(K7::SUID_ForceSceneFadeTimeDuration).toInt(), 0);
  EXPECT_FALSE(item(K7::SUID_ForceSceneFadeTimeDuration).isEnabled());
  ASSERT_TRUE(model().storeSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(blockWrites(), 0u);
  EXPECT_TRUE(rig->files.files().empty());
}

TEST_F(Kelto7ATest, TheForcedFadeTimeHoldsWholeTwentyFifthsUpTo2621Seconds) {
  runAs(1);
  ASSERT_NO_FATAL_FAILURE(start());
  item(K7::SUID_ForceSceneFadeTime).setValue(KVR_Variant(true), false);
  EXPECT_TRUE(item(K7::SUID_ForceSceneFadeTimeDuration).isEnabled());
  EXPECT_EQ(value(K7::SUID_ForceSceneFadeTimeDuration).toInt(), 1);
  ASSERT_TRUE(model().storeSettings(true)) << KVR_Object::getLastError();
  ASSERT_TRUE(hasFile(ConfFile));
  EXPECT_EQ(file(ConfFile), (Bytes{1, 1, 1, 1, 0, 1, 0x19, 0x00, 0, 0, 1, 0, 0}));

  EXPECT_TRUE(model().setSettingValue(K7::SUID_ForceSceneFadeTimeDuration, KVR_Variant(100)));
  EXPECT_EQ(value(K7::SUID_ForceSceneFadeTimeDuration).toInt(), 100);
  clearError();
  EXPECT_FALSE(model().setSettingValue(K7::SUID_ForceSceneFadeTimeDuration, KVR_Variant(2622)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  EXPECT_EQ(value(K7::SUID_ForceSceneFadeTimeDuration).toInt(), 100) << "nothing changed";
  EXPECT_EQ(item(K7::SUID_ForceSceneFadeTimeDuration).getMaxValue().toInt(), 2621);
  ASSERT_TRUE(model().storeSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(file(ConfFile)[6], 0xC4);
  EXPECT_EQ(file(ConfFile)[7], 0x09);

  item(K7::SUID_ForceSceneFadeTime).setValue(KVR_Variant(false), false);
  EXPECT_FALSE(item(K7::SUID_ForceSceneFadeTimeDuration).isEnabled());
  EXPECT_EQ(value(K7::SUID_ForceSceneFadeTimeDuration).toInt(), 0);
}

// A custom infrared configuration has nothing to write; a return to the
// built-in one writes its table.
TEST_F(Kelto7ATest, TheInfraredChoiceDecidesWhetherIrIniIsWritten) {
  struct Case {
    int choice;
    bool written;
  } const cases[] = {{KVR_TesminSettings::IrCustomConfiguration, false},
                     {KVR_TesminSettings::IrDefaultConfiguration, true}};
  runAs(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    ASSERT_NO_FATAL_FAILURE(start());
    model().setSettingValue(K7::SUID_IrTriggering, KVR_Variant(c.choice));
    ASSERT_TRUE(model().storeSettings(true)) << KVR_Object::getLastError();
    ASSERT_TRUE(hasFile(ConfFile));
    EXPECT_EQ(file(ConfFile)[4], 1);
    EXPECT_EQ(hasFile(KVR_TesminSettings::IrFileName), c.written);
    EXPECT_EQ(value(K7::SUID_IrTriggering).toInt(), c.choice);
    EXPECT_TRUE(rig->tearDown());
  }
}

// The block goes only while it is not the device's, the configuration only
// when one of its settings changed.
TEST_F(Kelto7ATest, AStoreWritesOnlyWhatChanged) {
  runAs(1);
  ASSERT_NO_FATAL_FAILURE(start());
  model().setSettingValue(SUID_TimeZone, KVR_Variant(-120));
  ASSERT_TRUE(model().storeSettings(true)) << KVR_Object::getLastError();
  for (uint16_t offset : {0, 64, 128, 192}) EXPECT_EQ(count(simusb::out(0x02, offset, 0)), 1u) << offset;
  EXPECT_FALSE(hasFile(ConfFile));
  Bytes device = rig->deviceBlock();
  EXPECT_EQ(static_cast<int32_t>(block::getU32(device.data(), 48)), -120);
  EXPECT_EQ(block::getU32(device.data(), KVR_Kelto7A::Word36Offset), 0x11223344u);
  EXPECT_EQ(count(simusb::out(0x32, 0, 0)) + count(simusb::out(0x01, 0, 0)), 0u) << "no restart";

  log().clear();
  model().setSettingValue(K7::SUID_PortsReplay, KVR_Variant(true));
  ASSERT_TRUE(model().storeSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(blockWrites(), 0u);
  ASSERT_TRUE(hasFile(ConfFile));
  EXPECT_EQ(file(ConfFile)[9], 1);
}

TEST_F(Kelto7ATest, UniverseTimingsGoIntoTheBlockAndAFourthUniverseIsRefused) {
  runAs(1);
  ASSERT_NO_FATAL_FAILURE(start());
  const unsigned short timings[4] = {2, 1020, 48, 12};
  ASSERT_TRUE(model().setUniverseTimings(2, timings));
  clearError();
  EXPECT_FALSE(model().setUniverseTimings(3, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  ASSERT_TRUE(model().storeSettings(true)) << KVR_Object::getLastError();
  Bytes device = rig->deviceBlock();
  EXPECT_EQ(block::getU16(device.data(), 88), 2);
  EXPECT_EQ(block::getU16(device.data(), 94), 12);
  EXPECT_EQ(Bytes(device.begin() + 96, device.end()), Bytes(device.size() - 96, 0)) << "nothing past the block";
}

// The defaults with the device's identity and word 36; memory shows them at
// once.
TEST_F(Kelto7ATest, RestoreWritesTheDefaultsAndTheCopyTakesThem) {
  runAs(1);
  LogCapture logs;
  ASSERT_NO_FATAL_FAILURE(start());
  model().setSettingValue(K7::SUID_PortsReplay, KVR_Variant(true));
  ASSERT_TRUE(model().restoreDefaultSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(model().getName().toUtf8String(), "Kelto_7B");
  Bytes device = rig->deviceBlock();
  EXPECT_EQ(block::getU32(device.data(), 0), Serial);
  EXPECT_EQ(block::getText(device.data(), KVR_ZelDevice::NameOffset, 10), "Kelto_7B");
  EXPECT_EQ(block::getU32(device.data(), KVR_Kelto7A::Word36Offset), 0x11223344u);
  EXPECT_EQ(Bytes(device.begin() + 40, device.begin() + 44), (Bytes{25, 3, 30, 10}));
  EXPECT_EQ(static_cast<int32_t>(block::getU32(device.data(), 48)), -300);
  EXPECT_DOUBLE_EQ(block::getDouble(device.data(), 56), 40.75);
  EXPECT_DOUBLE_EQ(block::getDouble(device.data(), 64), -73.95);
  for (uint32_t u = 0; u < 3; ++u) {
    const uint32_t at = KVR_Kelto7A::TimingsOffset + 8 * u;
    EXPECT_EQ((Bytes(device.begin() + at, device.begin() + at + 8)), (Bytes{1, 0, 0x04, 0x08, 96, 0, 0, 0})) << u;
  }
  EXPECT_EQ(file(ConfFile), (Bytes{1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_FALSE(value(K7::SUID_PortsReplay).toBool());
  EXPECT_EQ(value(SUID_TimeZone).toInt(), -300);
  // Neither block nor configuration shows in the log.
  for (const std::string& text : {logs.errors.str(), logs.infos.str(), logs.warnings.str()}) {
    EXPECT_EQ(text.find("Stage"), std::string::npos) << text;
    EXPECT_EQ(text.find("Kelto_7B"), std::string::npos) << text;
  }
}

TEST_F(Kelto7ATest, PortsAreTwoInvertedBytesWithThreeNamedFunctions) {
  runAs(1);
  ASSERT_NO_FATAL_FAILURE(start());
  rig->setPortState({0xFE, 0xFB});
  uint32_t ports = 0;
  ASSERT_TRUE(model().getInputStates(ports)) << KVR_Object::getLastError();
  EXPECT_EQ(ports, 0x01u);
  bool active = false;
  ASSERT_TRUE(model().getFunctionState(2, active));
  EXPECT_TRUE(active);
  EXPECT_EQ(model().getFunctionName(2), "Zone");
  EXPECT_EQ(model().getFunctionName(3), "");
  EXPECT_EQ(model().getInterface(KVR_InterfaceType_DmxComputedStandAlone),
            model().getInterface(KVR_InterfaceType_DmxSampledStandAlone));
  EXPECT_TRUE(model().isInterfaceSupported(KVR_InterfaceType_FileManager));
}

}  // namespace
