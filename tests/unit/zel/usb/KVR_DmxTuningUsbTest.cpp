// The line timings of the maker's USB devices against a simulated device
// that keeps the universe parameters of request 0x20 and a busy flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/zel/usb/KVR_DmxTuningKelto7A.h"
#include "kavrone/zel/usb/KVR_DmxTuningLpc15xx.h"
#include "kavrone/zel/usb/KVR_DmxTuningTesmin.h"
#include "kavrone/zel/usb/KVR_DmxTuningV1.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbModels.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimTuningRegisters.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"

namespace {

constexpr uint8_t Parameters = 0x20;
constexpr uint8_t BusyFlag = 0x26;
constexpr uint8_t Universe = 1;

enum class Kind { Tesmin24, Kelto7A, Lpc15xx, V1 };

// A universe whose channel count follows its frames through its tuning, as
// the second generation's universes call it before each frame.
class FollowingUniverse : public KVR_DmxUniverse {
 public:
  FollowingUniverse(KVR_Device* owner, KVR_DmxTuning* tuning)
      : KVR_Object("FollowingUniverse"),
        KVR_DmxUniverse(KVR_DmxUniverseConfiguration(512, false, true, false), owner, Universe, true),
        m_tuning(tuning) {}
  int getPortGender() override { return -1; }
  unsigned int getFrameChannelsCount() override { return 512; }
  KVR_DmxTuning* getTuning() override { return m_tuning; }

 private:
  KVR_DmxTuning* m_tuning;
};

// The stub model, open, on a simulated device with the 0x20 parameters;
// its busy wait polls the busy flag (request 0x26).
class DmxTuningUsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_shared<SimUsbDevice>(0x6244, 0x0481, 0x0210, "Sim Interface", "00012a");
    registers = sim->withFirmware([](SimFirmware& firmware) {
      std::vector<uint8_t> serial = simLittleEndian(0x12A, 4);
      std::copy(serial.begin(), serial.end(), firmware.settingsBlock.begin());
      return simAddTuningRegisters(firmware);
    });
    host.plug(sim);
    ASSERT_TRUE(host.waitIdle());
    SimUsbTransfert* pipe = host.createTransfert(sim->path());
    ASSERT_NE(pipe, nullptr);
    model = std::make_unique<SimUsbModel>(simmodels::Plain, pipe, nullptr);
    pipe->releaseReference();
    model->pollsBusyFlag = true;
    ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
    sim->log().clear();
  }
  void TearDown() override {
    model.reset();
    host.unplug(sim);
    EXPECT_TRUE(host.waitIdle());
    EXPECT_EQ(host.livePipes(), 0);
  }

  std::unique_ptr<KVR_DmxTuningUsb> make(Kind kind, bool canModify = false) {
    switch (kind) {
      case Kind::Tesmin24:
        return std::make_unique<KVR_DmxTuningTesmin>(model.get(), Universe, 512, 24);
      case Kind::Kelto7A:
        return std::make_unique<KVR_DmxTuningKelto7A>(model.get(), Universe, 512);
      case Kind::Lpc15xx:
        return std::make_unique<KVR_DmxTuningLpc15xx>(model.get(), Universe, canModify, 512);
      case Kind::V1:
        return std::make_unique<KVR_DmxTuningV1>(model.get(), Universe, canModify, 512);
    }
    return nullptr;
  }

  // The parameter requests and busy polls, in order.
  std::vector<SimUsbLogEntry> traffic() {
    std::vector<SimUsbLogEntry> found;
    for (const SimUsbLogEntry& entry : sim->log().controls()) {
      if (entry.request() == Parameters || entry.request() == BusyFlag) found.push_back(entry);
    }
    return found;
  }
  void expectTraffic(const std::vector<SimUsbMatch>& expected) {
    std::vector<SimUsbLogEntry> sent = traffic();
    ASSERT_EQ(sent.size(), expected.size()) << sim->log().dump();
    for (size_t i = 0; i < sent.size(); ++i)
      EXPECT_TRUE(expected[i].matches(sent[i])) << i << ": " << sent[i].toString();
  }
  uint16_t registerValue(uint8_t parameter) {
    return sim->withFirmware(
        [&](SimFirmware&) { return registers->values[SimTuningRegisters::key(Universe, parameter)]; });
  }
  void setRegisters(const std::vector<std::pair<uint8_t, uint16_t>>& values) {
    sim->withFirmware([&](SimFirmware&) {
      for (auto [parameter, value] : values) registers->values[SimTuningRegisters::key(Universe, parameter)] = value;
    });
  }

  ManualClock clock;
  SimUsbHost host;
  std::shared_ptr<SimUsbDevice> sim;
  std::shared_ptr<SimTuningRegisters> registers;
  std::unique_ptr<SimUsbModel> model;
};

uint16_t index(uint8_t parameter) {
  return SimTuningRegisters::key(Universe, parameter);
}

TEST_F(DmxTuningUsbTest, PresetsWriteTheirSettingsInOrderAndGiveTheirFrameRate) {
  struct Case {
    Kind kind;
    unsigned int preset;
    std::vector<uint16_t> settings;
    float frameRate;  // at 512 channels
  } const cases[] = {
      {Kind::Tesmin24, 0, {0, 2160, 192, 0}, 44.1f},
      {Kind::Tesmin24, 1, {1, 4224, 288, 96}, 38.7f},
      {Kind::Tesmin24, 2, {12, 4224, 720, 336}, 23.8f},
      {Kind::Kelto7A, 0, {0, 1020, 48, 0}, 44.1f},
      {Kind::Kelto7A, 1, {1, 2052, 96, 48}, 38.7f},
      {Kind::Kelto7A, 2, {12, 2052, 312, 168}, 23.8f},
      {Kind::Lpc15xx, 0, {0, 9, 1, 0}, 44.1f},
      {Kind::Lpc15xx, 1, {100, 18, 2, 1}, 34.6f},
      {Kind::Lpc15xx, 2, {1200, 18, 3, 2}, 22.2f},
      {Kind::V1, 0, {0, 9, 1, 0}, 44.1f},
      {Kind::V1, 1, {100, 18, 2, 1}, 38.7f},
      {Kind::V1, 2, {1200, 18, 3, 3}, 23.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " preset " << c.preset);
    std::unique_ptr<KVR_DmxTuningUsb> tuning = make(c.kind);
    sim->log().clear();
    ASSERT_TRUE(tuning->loadPreset(c.preset)) << KVR_Object::getLastError();
    // The first generation sends one data byte 0; the second none, and
    // waits for the device after each write.
    const bool firstGeneration = c.kind == Kind::Tesmin24 || c.kind == Kind::Kelto7A;
    std::vector<SimUsbMatch> expected;
    for (uint8_t parameter = 0; parameter < 4; ++parameter) {
      if (firstGeneration) {
        expected.push_back(simusb::out(Parameters, c.settings[parameter], index(parameter), {0}));
      } else {
        expected.push_back(simusb::out(Parameters, c.settings[parameter], index(parameter), {}));
        expected.push_back(simusb::in(BusyFlag, 0, 0, 1));
      }
    }
    ASSERT_NO_FATAL_FAILURE(expectTraffic(expected));
    for (uint8_t parameter = 0; parameter < 4; ++parameter) {
      EXPECT_EQ(registerValue(parameter), c.settings[parameter]);
    }
    sim->log().clear();
    unsigned int active = 99;
    ASSERT_TRUE(tuning->getActivePreset(active));
    EXPECT_EQ(active, c.preset);
    EXPECT_NEAR(tuning->getFrameRate(), c.frameRate, 0.05f);
    EXPECT_TRUE(traffic().empty()) << "the written settings are known without a read";
  }
}

TEST_F(DmxTuningUsbTest, SettingsConvertToMicroseconds) {
  struct Case {
    Kind kind;
    int timing;
    unsigned short setting;
    unsigned int microseconds;
  } const cases[] = {
      {Kind::Tesmin24, 1, 2, 2000}, {Kind::Tesmin24, 2, 23, 0}, {Kind::Tesmin24, 4, 48, 2}, {Kind::Kelto7A, 1, 3, 3000},
      {Kind::Kelto7A, 2, 0, 5},     {Kind::Kelto7A, 3, 11, 4},  {Kind::Kelto7A, 4, 24, 2},  {Kind::Lpc15xx, 1, 7, 70},
      {Kind::Lpc15xx, 4, 5, 50},    {Kind::V1, 4, 5, 24},       {Kind::V1, 4, 3, 14},       {Kind::V1, 4, 4, 20},
      {Kind::V1, 3, 5, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " timing " << c.timing);
    std::unique_ptr<KVR_DmxTuningUsb> tuning = make(c.kind);
    unsigned int (KVR_DmxTuning::*duration[4])(unsigned short) = {
        &KVR_DmxTuning::getTiming1Duration, &KVR_DmxTuning::getTiming2Duration, &KVR_DmxTuning::getTiming3Duration,
        &KVR_DmxTuning::getTiming4Duration};
    EXPECT_EQ((tuning.get()->*duration[c.timing - 1])(c.setting), c.microseconds);
  }
}

TEST_F(DmxTuningUsbTest, NamesAndFixedChannelCounts) {
  struct Case {
    Kind kind;
    bool canModify;
    const char* name;
    bool modifiable;
  } const cases[] = {
      {Kind::Tesmin24, false, "KVR_DmxTuningTesmin", false},
      {Kind::Kelto7A, false, "KVR_Kelto7A::Kelto7ADmxTuning", false},
      {Kind::Lpc15xx, true, "KVR_DmxTuningLpc15xx", true},
      {Kind::V1, true, "KVR_DmxTuningV1", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<KVR_DmxTuningUsb> tuning = make(c.kind, c.canModify);
    EXPECT_EQ(tuning->getClassName(), c.name);
    EXPECT_EQ(tuning->canModifyChannelCount(), c.modifiable) << c.name;
  }
}

TEST_F(DmxTuningUsbTest, EachTimingIsReadOnceFromItsParameter) {
  setRegisters({{0, 11}, {1, 0x1234}, {2, 33}, {3, 44}});
  std::unique_ptr<KVR_DmxTuningUsb> tuning = make(Kind::V1);
  for (int round = 0; round < 2; ++round) {
    unsigned short values[4] = {};
    ASSERT_TRUE(tuning->getTiming1(values[0]) && tuning->getTiming2(values[1]) && tuning->getTiming3(values[2]) &&
                tuning->getTiming4(values[3]));
    EXPECT_EQ(std::vector<unsigned short>(values, values + 4), (std::vector<unsigned short>{11, 0x1234, 33, 44}));
  }
  ASSERT_NO_FATAL_FAILURE(
      expectTraffic({simusb::in(Parameters, 0, index(0), 2), simusb::in(Parameters, 0, index(1), 2),
                     simusb::in(Parameters, 0, index(2), 2), simusb::in(Parameters, 0, index(3), 2)}));
}

TEST_F(DmxTuningUsbTest, ARefusedTuningOrAClosedDeviceSendsNothing) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<KVR_DmxTuningUsb>(SimUsbModel*)> build;
    KVR_ErrorCode constructionError;
    bool closeFirst;
    KVR_ErrorCode error;
  } const cases[] = {
      {"divisor 0", [](SimUsbModel* m) { return std::make_unique<KVR_DmxTuningTesmin>(m, Universe, 512, 0); },
       KVR_Error_InvalidArgument, false, KVR_Error_InvalidArgument},
      {"no device", [](SimUsbModel*) { return std::make_unique<KVR_DmxTuningV1>(nullptr, Universe, false, 512); },
       KVR_Error_InvalidArgument, false, KVR_Error_InvalidArgument},
      {"universe 256", [](SimUsbModel* m) { return std::make_unique<KVR_DmxTuningLpc15xx>(m, 256, true, 512); },
       KVR_Error_InvalidArgument, false, KVR_Error_InvalidArgument},
      {"closed device", [](SimUsbModel* m) { return std::make_unique<KVR_DmxTuningKelto7A>(m, Universe, 512); },
       KVR_Error_NoError, true, KVR_Error_DeviceNotOpened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearError();
    std::unique_ptr<KVR_DmxTuningUsb> tuning = c.build(model.get());
    EXPECT_EQ(KVR_Object::getLastError(), c.constructionError);
    if (c.closeFirst) model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    sim->log().clear();
    unsigned short setting = 0;
    clearError();
    EXPECT_FALSE(tuning->loadPreset(1));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    clearError();
    EXPECT_FALSE(tuning->getTiming2(setting));
    EXPECT_EQ(KVR_Object::getLastError(), c.error);
    EXPECT_EQ(tuning->getFrameRate(), 0.0f);
    EXPECT_TRUE(traffic().empty()) << sim->log().dump();
  }
}

TEST_F(DmxTuningUsbTest, AFailedWriteOrBusyWaitKeepsTheKnownSetting) {
  struct Case {
    const char* what;
    bool stall;
    uint32_t busyPolls;
    uint16_t deviceAfter;  // timing 1 on the device after the write
  } const cases[] = {
      {"stalled write", true, 0, 7},
      {"device stays busy", false, 1000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setRegisters({{0, 7}});
    std::unique_ptr<KVR_DmxTuningUsb> tuning = make(Kind::Lpc15xx);
    unsigned short setting = 0;
    ASSERT_TRUE(tuning->getTiming1(setting));
    sim->withFirmware([&](SimFirmware& firmware) {
      firmware.busyPolls = c.busyPolls;
      if (c.stall) registers->stalled.insert(index(0));
    });
    EXPECT_FALSE(tuning->loadPreset(1));
    EXPECT_EQ(sim->log().count(simusb::out(Parameters, 200, index(1))), 0u) << "the preset stops at the failure";
    EXPECT_EQ(registerValue(0), c.deviceAfter);
    sim->log().clear();
    ASSERT_TRUE(tuning->getTiming1(setting));
    EXPECT_EQ(setting, 7);
    EXPECT_TRUE(traffic().empty());
    EXPECT_TRUE(model->isOpen());
    sim->withFirmware([&](SimFirmware& firmware) {
      firmware.busyPolls = 0;
      registers->stalled.clear();
    });
  }
}

TEST_F(DmxTuningUsbTest, AShortAnswerFailsWith18AndGoesToTheErrorHandler) {
  sim->withFirmware([&](SimFirmware&) { registers->answerLength = 1; });
  std::unique_ptr<KVR_DmxTuningUsb> tuning = make(Kind::Tesmin24);
  unsigned short setting = 0;
  clearError();
  EXPECT_FALSE(tuning->getTiming3(setting));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalUsbError);
  EXPECT_EQ(model->getDeviceState(), KVR_DeviceState_Error);
}

TEST_F(DmxTuningUsbTest, ACountFollowingTheFramesIsWrittenOnlyWhenItChanges) {
  setRegisters({{KVR_DmxTuningUsb::ParameterChannelsCount, 512}});
  std::unique_ptr<KVR_DmxTuningUsb> tuning = make(Kind::Lpc15xx, true);
  FollowingUniverse universe(model.get(), tuning.get());
  for (unsigned int slots : {100u, 200u, 200u}) ASSERT_TRUE(universe.setChannelsCount(slots));
  const uint16_t count = index(KVR_DmxTuningUsb::ParameterChannelsCount);
  ASSERT_NO_FATAL_FAILURE(expectTraffic({simusb::in(Parameters, 0, count, 2), simusb::out(Parameters, 100, count, {}),
                                         simusb::in(BusyFlag, 0, 0, 1), simusb::out(Parameters, 200, count, {}),
                                         simusb::in(BusyFlag, 0, 0, 1)}));
  unsigned short known = 0;
  ASSERT_TRUE(tuning->getChannelsCount(known));
  EXPECT_EQ(known, 200);
  EXPECT_EQ(traffic().size(), 5u);
}

TEST_F(DmxTuningUsbTest, AFixedCountAcceptsOnlyItselfWithoutARequest) {
  for (Kind kind : {Kind::Lpc15xx, Kind::V1}) {
    std::unique_ptr<KVR_DmxTuningUsb> tuning = make(kind, false);
    FollowingUniverse universe(model.get(), tuning.get());
    EXPECT_TRUE(universe.setChannelsCount(512));
    clearError();
    EXPECT_FALSE(universe.setChannelsCount(100));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NotSupported);
    unsigned short known = 0;
    ASSERT_TRUE(tuning->getChannelsCount(known));
    EXPECT_EQ(known, 512);
  }
  EXPECT_TRUE(traffic().empty());
}

}  // namespace
