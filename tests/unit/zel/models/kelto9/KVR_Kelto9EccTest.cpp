#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9M.h"
#include "kavrone/zel/models/kelto9/KVR_Kelto9S.h"
#include "sim/models/kelto9/SimKelto9M.h"
#include "sim/usb/SimUsbTransfert.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/common/ModelOnBus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What tells the two models apart in these tests.
template <class Model>
struct Kelto9Traits;

template <>
struct Kelto9Traits<KVR_Kelto9M> {
  using Boot = KVR_Kelto9M_BL;
  static constexpr uint32_t PortBytes = 3;
  static constexpr uint32_t Serial = 771500;
  static constexpr unsigned int BetaVersion = 0x02;
  static constexpr uint32_t StableSize = 36308;
  static constexpr int BootNumber = 13;
  static constexpr uint32_t Scenes = 99;
};

template <>
struct Kelto9Traits<KVR_Kelto9S> {
  using Boot = KVR_Kelto9S_BL;
  static constexpr uint32_t PortBytes = 2;
  static constexpr uint32_t Serial = 379500;
  static constexpr unsigned int BetaVersion = 0x01;
  static constexpr uint32_t StableSize = 34432;
  static constexpr int BootNumber = 12;
  static constexpr uint32_t Scenes = 255;
};

uint16_t u16At(const Bytes& block, size_t offset) {
  return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8);
}

// A Kelto9M or Kelto9S on the simulator, built directly on a pipe; the
// library clock moves only by the code's own waits.
template <class Model>
class Kelto9EccTest : public ::testing::Test {
 protected:
  using Traits = Kelto9Traits<Model>;

  void TearDown() override {
    if (model) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    model.reset();
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
  }

  // A new device of that firmware and a model on it, opened in full when
  // open is set; the traffic log is cleared after it.
  void start(uint16_t firmware, bool open = true) {
    TearDown();
    rig.reset();
    rig = std::make_unique<SimKelto9EccRig>(Model::ProductId, Model::KeyHolder, Traits::PortBytes, firmware,
                                            Traits::Serial);
    SimUsbTransfert* pipe = rig->pipe();
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<Model>(pipe, nullptr);
    pipe->releaseReference();
    if (open) {
      ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    }
    rig->sim->log().clear();
  }
  SimUsbLog& log() { return rig->sim->log(); }
  static KVR_DmxSecuredBuffer slots(unsigned int count, uint8_t value) {
    KVR_DmxSecuredBuffer frame(count);
    for (unsigned int i = 0; i < count; ++i) frame.setValue(i, value);
    return frame;
  }
  // Universe 0 in RDM, whose replies never come (the read stays armed).
  KVR_DmxUniverse* rdmUniverse() {
    rig->sim->addFault(SimFault::endpoint(0x82).hold().always());
    KVR_DmxUniverse* universe = model->getDmxUniverse(0);
    if (universe && !universe->setIoMode(KVR_DmxUniverse::IoMode_Rdm)) return nullptr;
    return universe;
  }
  long firstIndex(const SimUsbMatch& match) { return simFirstIndex(rig->sim->log(), match); }
  // The start-scene choices as the model offers them.
  std::vector<KVR_Variant> choices() { return model->KVR_ZelVarlowNxpDevice::getStartSceneChoices(); }

  ManualClock clock;
  std::unique_ptr<SimKelto9EccRig> rig;
  std::unique_ptr<Model> model;
};

using Models = ::testing::Types<KVR_Kelto9M, KVR_Kelto9S>;
class ModelNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, KVR_Kelto9M> ? "Kelto9M" : "Kelto9S";
  }
};
TYPED_TEST_SUITE(Kelto9EccTest, Models, ModelNames);

TYPED_TEST(Kelto9EccTest, FramesGoEncipheredOnEndpoint0x02) {
  ASSERT_NO_FATAL_FAILURE(this->start(0x10));
  KVR_DmxUniverse* universe = this->model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  EXPECT_EQ(this->model->getDmxUniverse(0), universe);
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
  for (uint8_t value : {uint8_t(0x11), uint8_t(0x22)}) {
    ASSERT_TRUE(universe->sendDmx(this->slots(512, value))) << KVR_Object::getLastError();
  }
  const std::vector<Bytes> frames = this->rig->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], Bytes(512, 0x11)) << "deciphered by the device's stream";
  EXPECT_EQ(frames[1], Bytes(512, 0x22)) << "the stream goes on from frame to frame";
  for (const SimUsbLogEntry& entry : this->log().entries()) {
    if (entry.kind == SimUsbLogEntry::Bulk && entry.endpoint == 0x02) {
      EXPECT_NE(entry.data, Bytes(512, 0x11)) << "frames travel enciphered";
    }
  }
  // The channel count stays: the timing set has no count of its own.
  const unsigned int before = universe->getChannelsCount();
  EXPECT_TRUE(universe->setChannelsCount(100));
  EXPECT_EQ(universe->getChannelsCount(), before);
  clearError();
  EXPECT_EQ(this->model->pCreateDmxUniverse(1), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
}

TYPED_TEST(Kelto9EccTest, AfterAPartialOpenAFrameIsRefusedAndNothingSent) {
  ASSERT_NO_FATAL_FAILURE(this->start(0x10, false));
  ASSERT_TRUE(this->model->open(false)) << KVR_Object::getLastError();
  EXPECT_EQ(this->log().count(simusb::in(0x21, 0, 0, 64)), 0u) << "no key agreement";
  KVR_DmxUniverse* universe = this->model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  clearError();
  EXPECT_FALSE(universe->sendDmx(this->slots(512, 1)));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_EQ(this->log().count(simusb::bulk(0x02)), 0u);
}

TYPED_TEST(Kelto9EccTest, AFullOpenWithoutAValidDeviceKeyFails) {
  ASSERT_NO_FATAL_FAILURE(this->start(0x10, false));
  KVR_ModelKeyData::getInstance().unregisterItem(TypeParam::KeyHolder, KVR_ModelKeyData::EccDeviceKey);
  EXPECT_FALSE(this->model->open(true));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
  EXPECT_EQ(this->log().count(simusb::in(0x21, 0, 0, 64)), 0u) << "no agreement without the key";
}

// The choices are the show's scenes (no clock, so no "Last scene played");
// the block holds the chosen index minus one.
TYPED_TEST(Kelto9EccTest, TheStartSceneIsTheChoiceIndexMinusOneAt84) {
  ASSERT_NO_FATAL_FAILURE(this->start(0x10));
  const std::vector<KVR_Variant> choices = this->choices();
  ASSERT_EQ(choices.size(), TestFixture::Traits::Scenes);
  KVR_Variant value;
  this->model->getSettingValue(28, value);
  EXPECT_EQ(value, choices[2]) << "the device's 1 is the third choice";

  this->model->setSettingValue(28, choices[0]);
  EXPECT_FALSE(this->model->areSettingsSynchronized(false));
  const auto chosen = this->model->getSettingsBlockCopy();
  EXPECT_EQ(u16At(Bytes(chosen.begin(), chosen.end()), 84), 0xFFFF);
  ASSERT_TRUE(this->model->storeSettings(true)) << KVR_Object::getLastError();
  Bytes written = this->rig->block();
  EXPECT_EQ(written[84], 0xFF);
  EXPECT_EQ(written[85], 0xFF);
  ASSERT_TRUE(this->model->reloadSettings()) << KVR_Object::getLastError();
  KVR_Variant back;
  this->model->getSettingValue(28, back);
  EXPECT_EQ(back, choices[0]);

  this->model->setSettingValue(28, KVR_Variant(std::string("no such scene")));
  EXPECT_EQ(this->model->getSettingsBlockCopy()[84], 0xFE);
  EXPECT_EQ(this->model->getSettingsBlockCopy()[85], 0xFF);
  this->model->getSettingValue(28, back);
  EXPECT_EQ(back, choices[0]);
}

TYPED_TEST(Kelto9EccTest, TheNameItemIsDisabledAndItsHintNamesNoAddress) {
  ASSERT_NO_FATAL_FAILURE(this->start(0x10));
  this->model->ensureSettingItems();
  KVR_SettingItem* name = this->model->getSettingItemByUID(SUID_Name);
  ASSERT_NE(name, nullptr);
  EXPECT_FALSE(name->isEnabled());
  EXPECT_FALSE(name->getHint().empty());
  for (const char* address : {"http", "www", ".com"}) {
    EXPECT_EQ(name->getHint().find(address), std::string::npos) << address;
  }
  EXPECT_EQ(name->getValue(), KVR_Variant(this->model->getName()));
  KVR_SettingItem* scene = this->model->getSettingItemByUID(28);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->getName(), "Starting Scene");
  EXPECT_EQ(scene->getAllowedValues().size(), TestFixture::Traits::Scenes);
}

TYPED_TEST(Kelto9EccTest, RestoringWritesTheDefaultBlockAndReadsItBack) {
  ASSERT_NO_FATAL_FAILURE(this->start(0x10));
  this->model->setName("Changed");
  ASSERT_TRUE(this->model->restoreDefaultSettings(true)) << KVR_Object::getLastError();
  const Bytes written = this->rig->block();
  ASSERT_EQ(written.size(), 90u);
  EXPECT_EQ(written[0] | written[1] << 8 | written[2] << 16 | written[3] << 24, int(TestFixture::Traits::Serial));
  EXPECT_EQ(std::string(written.begin() + 12, written.begin() + 22), std::string("DEFAULT\0\0\0", 10));
  EXPECT_EQ(Bytes(written.begin() + 22, written.begin() + 32), Bytes(10, 0)) << "no password";
  EXPECT_EQ(Bytes(written.begin() + 32, written.begin() + 36), (Bytes{31, 3, 27, 10}));
  for (int universe = 0; universe < 3; ++universe) {
    EXPECT_EQ(u16At(written, 36 + 8 * universe), 100);
    EXPECT_EQ(u16At(written, 42 + 8 * universe), 1);
  }
  EXPECT_EQ(written[64], 60);
  EXPECT_EQ(u16At(written, 84), 0xFFFF);
  EXPECT_EQ(u16At(written, 86), 1);
  EXPECT_TRUE(this->model->areSettingsSynchronized(false));
  EXPECT_EQ(this->model->getName().toUtf8String(), "DEFAULT") << "read back from the device";
  const auto copy = this->model->getSettingsBlockCopy();
  EXPECT_EQ(Bytes(copy.begin(), copy.end()), written);
}

TYPED_TEST(Kelto9EccTest, AShortImportChangesNothingAndImportKeepsIdentityWord2) {
  ASSERT_NO_FATAL_FAILURE(this->start(0x10));
  const auto before = this->model->getSettingsBlockCopy();
  Bytes imported(before.begin(), before.end());
  imported[8] = 0x77;
  std::copy_n("Imported", 8, imported.begin() + 12);
  imported[84] = 0x05;
  this->model->setSettingValue(28, KVR_Variant(std::string("x")));
  EXPECT_FALSE(this->model->importSettingsBlock(Bytes(imported.begin(), imported.begin() + 89)));
  EXPECT_FALSE(this->model->areSettingsSynchronized(false)) << "the flag stays as it was";
  EXPECT_EQ(this->model->getName().toUtf8String(), "Stage");
  EXPECT_EQ(this->model->getSettingsBlockCopy()[84], 0xFE);

  ASSERT_TRUE(this->model->importSettingsBlock(imported));
  EXPECT_TRUE(this->model->areSettingsSynchronized(false));
  EXPECT_EQ(this->model->getName().toUtf8String(), "Imported");
  EXPECT_EQ(this->model->getSettingsBlockCopy()[84], 0x05);
  // The defaults carry the device object's word 2, which the import kept.
  ASSERT_TRUE(this->model->restoreDefaultSettings(true)) << KVR_Object::getLastError();
  EXPECT_EQ(this->rig->block()[8], before[8]);
}

TYPED_TEST(Kelto9EccTest, TimingsGoToTheirRecordAndOnlyThreeExist) {
  ASSERT_NO_FATAL_FAILURE(this->start(0x10));
  const unsigned short timings[4] = {120, 20, 3, 2};
  ASSERT_TRUE(this->model->setUniverseTimings(2, timings));
  EXPECT_FALSE(this->model->areSettingsSynchronized(false));
  clearError();
  EXPECT_FALSE(this->model->setUniverseTimings(3, timings));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
  ASSERT_TRUE(this->model->storeSettings(true)) << KVR_Object::getLastError();
  const Bytes written = this->rig->block();
  EXPECT_EQ(u16At(written, 52), 120);
  EXPECT_EQ(u16At(written, 58), 2);
  EXPECT_EQ(u16At(written, 36), 0) << "universe 0's record untouched";
}

TYPED_TEST(Kelto9EccTest, RdmFromFirmware0x10) {
  for (uint16_t firmware : {uint16_t{0x0F}, uint16_t{0x10}}) {
    SCOPED_TRACE(firmware);
    ASSERT_NO_FATAL_FAILURE(this->start(firmware));
    KVR_DmxUniverse* universe = this->model->getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    EXPECT_EQ(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm), firmware >= 0x10);
    EXPECT_TRUE(universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Output));
  }
}

// Closed, Open not initialised, Error, Error Disconnected and Restarting put
// an RDM universe back to output.
TYPED_TEST(Kelto9EccTest, LeavingOperationPutsRdmBackToOutput) {
  for (KVR_DeviceState state : {KVR_DeviceState_Closed, KVR_DeviceState_OpenNotInitialised, KVR_DeviceState_Error,
                                KVR_DeviceState_ErrorDisconnected, KVR_DeviceState_Restarting}) {
    SCOPED_TRACE(state);
    ASSERT_NO_FATAL_FAILURE(this->start(0x10));
    KVR_DmxUniverse* universe = this->rdmUniverse();
    ASSERT_NE(universe, nullptr) << KVR_Object::getLastError();
    this->model->setDeviceState(state, KVR_Error_NoError);
    EXPECT_NE(universe->getIoMode(), KVR_DmxUniverse::IoMode_Rdm);
    if (state == KVR_DeviceState_Closed) {
      EXPECT_EQ(this->rig->ioMode(), KVR_DmxUniverse::IoMode_Output) << "the device was told while it could hear";
    }
  }
}

TYPED_TEST(Kelto9EccTest, ABusyFlagThatNeverClearsEndsTheWaitWith17) {
  ASSERT_NO_FATAL_FAILURE(this->start(0x10));
  this->rig->sim->withFirmware([](SimFirmware& firmware) {
    firmware.busyPolls = 1000000;
    firmware.markReconfigured();
  });
  const uint64_t started = this->clock.getElapsedMilliSeconds();
  EXPECT_FALSE(this->model->waitWhileBusy());
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  EXPECT_GE(this->clock.getElapsedMilliSeconds() - started, KVR_PomelSettings::BusyLimitMs);
  this->rig->sim->withFirmware([](SimFirmware& firmware) {
    firmware.busyPolls = 2;
    firmware.markReconfigured();
  });
  EXPECT_TRUE(this->model->waitWhileBusy());
  this->model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  this->log().clear();
  EXPECT_FALSE(this->model->waitWhileBusy());
  EXPECT_EQ(this->log().count(simusb::in(0x26, 0, 0, 1)), 0u) << "a closed device is not asked";
}

TYPED_TEST(Kelto9EccTest, ImagesAndBootloaderIdentity) {
  ASSERT_NO_FATAL_FAILURE(this->start(0x10, false));
  TypeParam& model = *this->model;
  EXPECT_EQ(model.getLibraryFirmareVersion(KVR_FirmwareChannel_Beta), TestFixture::Traits::BetaVersion);
  EXPECT_EQ(model.getLibraryFirmareVersion(KVR_FirmwareChannel_Stable), 0x10u);
  EXPECT_EQ(model.getFirmwareImageSize(KVR_FirmwareChannel_Stable), TestFixture::Traits::StableSize);
  EXPECT_EQ(model.getUserFirmwareChannelName(KVR_FirmwareChannel_Testing), "TESTING");
  clearError();
  EXPECT_EQ(model.getFirmwareImageSize(static_cast<KVR_FirmwareChannel>(3)), 0u);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InvalidArgument);
  EXPECT_EQ(model.getPeripheralFirmwareCount(), 0u);
  typename TestFixture::Traits::Boot bootloader(nullptr, nullptr);
  EXPECT_EQ(bootloader.getProductId(), TypeParam::BootloaderProductId);
  EXPECT_EQ(bootloader.getDeviceTypeId(), TypeParam::TypeId - 1);
  EXPECT_EQ(bootloader.getBootloaderModelNumber(), TestFixture::Traits::BootNumber);
  EXPECT_EQ(bootloader.getFirmwareImageSize(KVR_FirmwareChannel_Stable), TestFixture::Traits::StableSize);
  EXPECT_EQ(bootloader.getLibraryFirmareVersion(KVR_FirmwareChannel_Beta), TestFixture::Traits::BetaVersion);
  EXPECT_EQ(bootloader.getLibraryFirmareDate(KVR_FirmwareChannel_Beta),
            model.getLibraryFirmareDate(KVR_FirmwareChannel_Beta));
}

// The bootloader takes the channel's 33-byte key block, then its image.
TYPED_TEST(Kelto9EccTest, TheBootloaderFlashesTheKeyBlockThenTheImage) {
  simExpectKeyBlockThenImage<typename TestFixture::Traits::Boot>(
      TypeParam::BootloaderProductId, TypeParam::FirmwareHolder, TestFixture::Traits::StableSize);
}

TYPED_TEST(Kelto9EccTest, TheBusBuildsTheModelAndItsBootloaderByProductId) {
  simExpectBuiltByProductId<TypeParam>(TypeParam::ProductId, TypeParam::TypeId);
  simExpectBuiltByProductId<typename TestFixture::Traits::Boot>(TypeParam::BootloaderProductId,
                                                                TestFixture::Traits::Boot::TypeId);
}

// The port answers of each model; a burst of questions within 10 ms makes
// one request 8.
TEST(Kelto9EccPortsTest, PortsAreInvertedBitsOfTheModelsBytes) {
  ManualClock clock;
  {
    SimKelto9EccRig rig(KVR_Kelto9M::ProductId, KVR_Kelto9M::KeyHolder, 3, 0x10, 771500);
    SimUsbTransfert* pipe = rig.pipe();
    ASSERT_NE(pipe, nullptr);
    KVR_Kelto9M model(pipe, nullptr);
    pipe->releaseReference();
    ASSERT_TRUE(model.open(true)) << KVR_Object::getLastError();
    rig.setPortState({0xFE, 0xFF, 0x00});
    uint32_t ports = 0;
    ASSERT_TRUE(model.getInputStates(ports));
    EXPECT_EQ(ports, 0x0001u);
    bool active = false;
    ASSERT_TRUE(model.getFunctionState(2, active));
    EXPECT_TRUE(active) << "byte 2 holds the functions";
    EXPECT_EQ(rig.sim->log().count(simusb::in(8, 0, 0, 3)), 1u);
    EXPECT_EQ(model.getInputMask(), 0xFFFFu);
    EXPECT_EQ(model.getFunctionCount(), 3u);
    EXPECT_EQ(model.getFunctionName(2), "Dimmer");
    EXPECT_EQ(model.getFunctionName(3), "");
    model.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
  {
    SimKelto9EccRig rig(KVR_Kelto9S::ProductId, KVR_Kelto9S::KeyHolder, 2, 0x10, 379500);
    SimUsbTransfert* pipe = rig.pipe();
    ASSERT_NE(pipe, nullptr);
    KVR_Kelto9S model(pipe, nullptr);
    pipe->releaseReference();
    ASSERT_TRUE(model.open(true)) << KVR_Object::getLastError();
    rig.setPortState({0xFE, 0xF7});
    uint32_t ports = 0;
    ASSERT_TRUE(model.getInputStates(ports));
    EXPECT_EQ(ports, 0x01u);
    bool active = false;
    ASSERT_TRUE(model.getFunctionState(3, active));
    EXPECT_TRUE(active);
    ASSERT_TRUE(model.getFunctionState(2, active));
    EXPECT_FALSE(active);
    EXPECT_EQ(rig.sim->log().count(simusb::in(8, 0, 0, 2)), 1u) << "three questions within 10 ms";
    clock.advanceMilliSeconds(KVR_Kelto9S::IoRefreshPeriodMs);
    rig.setPortState({0x7F, 0xFF});
    ASSERT_TRUE(model.getInputStates(ports));
    EXPECT_EQ(ports, 0x80u);
    EXPECT_EQ(model.getInputMask(), 0xFFu);
    EXPECT_EQ(model.getFunctionName(3), "Func");
    model.close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
}

// The model built and listed by a running bus; the clock runs fifty times
// faster than real time, so the bus's waits keep their counts.
template <class Model>
class Kelto9EccBusTest : public ::testing::Test {
 protected:
  using Traits = Kelto9Traits<Model>;

  void SetUp() override { KVR_Clock::setScalePerMille(20); }
  void TearDown() override {
    onBus.bus.reset();
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
    rig.reset();
    KVR_Clock::setScalePerMille(1000);
  }
  void start() {
    rig =
        std::make_unique<SimKelto9EccRig>(Model::ProductId, Model::KeyHolder, Traits::PortBytes, 0x10, Traits::Serial);
    model = onBus.listAndOpen<Model>(rig->host, rig->sim);
    ASSERT_NE(model, nullptr);
  }
  long firstIndex(const SimUsbMatch& match) { return simFirstIndex(rig->sim->log(), match); }

  SimModelBus onBus;
  std::unique_ptr<SimKelto9EccRig> rig;
  Model* model = nullptr;
};
TYPED_TEST_SUITE(Kelto9EccBusTest, Models, ModelNames);

// On a bus that reports the removal, a restart never passes through the
// Restarting state: the universe still leaves RDM, before the restart
// request, and the device comes back open.
TYPED_TEST(Kelto9EccBusTest, ARestartLeavesRdmFirst) {
  ASSERT_NO_FATAL_FAILURE(this->start());
  this->rig->sim->addFault(SimFault::endpoint(0x82).hold().always());
  KVR_DmxUniverse* universe = this->model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Rdm)) << KVR_Object::getLastError();
  this->rig->sim->log().clear();
  ASSERT_TRUE(this->model->restart(false, true)) << KVR_Object::getLastError();
  const long output = this->firstIndex(simusb::out(0x30, 0, KVR_DmxUniverse::IoMode_Output));
  const long restart = this->firstIndex(simusb::out(0x32, 0, 0));
  ASSERT_GE(output, 0);
  EXPECT_LT(output, restart);
  EXPECT_EQ(this->model->getDeviceState(), KVR_DeviceState_Open);
  EXPECT_EQ(universe->getIoMode(), KVR_DmxUniverse::IoMode_Output);
}

}  // namespace
