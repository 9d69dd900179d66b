#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/zel/models/pomel1/KVR_Pomel1A.h"
#include "runtime/KVR_Clock.h"
#include "sim/models/pomel1/SimPomel1A.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimBootloader.h"
#include "support/ManualClock.h"
#include "support/TestErrors.h"
#include "unit/zel/common/ModelOnBus.h"

namespace {

using Bytes = std::vector<uint8_t>;
using StateChange = std::pair<KVR_DeviceState, KVR_ErrorCode>;

// Every state the recording transition objects were given, with its error;
// it outlives the objects, which the bus may destroy at any time.
class StateRecord {
 public:
  void add(KVR_DeviceState state, KVR_ErrorCode error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changes.emplace_back(state, error);
  }
  std::vector<StateChange> changes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changes;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changes.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<StateChange> m_changes;
};

StateRecord& stateRecord() {
  static StateRecord record;
  return record;
}

// The transition class, telling the record the error of each state change.
class RecordingTransition : public KVR_Pomel1ATransition {
 public:
  __attribute__((noinline)) RecordingTransition(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
      : KVR_Object("RecordingTransition"), KVR_CsaForCsaDevices(this), KVR_Pomel1ATransition(transfer, bus) {}
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override {
    stateRecord().add(state, error);
    KVR_Pomel1ATransition::setDeviceState(state, error);
  }
};

constexpr uint16_t OldRelease = 0x8F;
constexpr uint16_t NewRelease = 0x93;
constexpr uint32_t ImageSize = 32404;
const std::string EntryText = "Enter in Bootloader";
const std::string WaitText = "Waiting for device to be restarted in Bootloader mode.";

// Calls the action set last on the first progress step the bootloader
// itself reports.
class OnBootloaderProgress : public KVR_FirmwareManagementInterface::CallBackOnProgress {
 public:
  void then(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_action = std::move(action);
  }
  void onFirmwareUpdatingProgress(KVR_Device*, int, int, const KVR_WString& text) override {
    const std::string step = text.toString();
    if (step == EntryText || step == WaitText) return;
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      action = std::exchange(m_action, nullptr);
    }
    if (action) action();
  }

 private:
  std::mutex m_mutex;
  std::function<void()> m_action;
};

// A Pomel1A of release 0x8F listed by a running bus as a recording
// transition object, a generated 0x93 image in the STABLE channel; fifty
// times faster than real time.
class Pomel1AHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KVR_Clock::setScalePerMille(20);
    stateRecord().clear();
    key[0] = 2;
    ASSERT_TRUE(KVR_FirmwareImageRegistry::getInstance().registerImageBytes(KVR_Pomel1A::FirmwareHolder,
                                                                            KVR_FirmwareChannel_Stable, image, key))
        << KVR_Object::getLastError();
    rig = std::make_unique<SimPomel1ARig>(OldRelease);
    transition = onBus.listAndOpen<RecordingTransition>(rig->host, rig->sim);
    ASSERT_NE(transition, nullptr);
    onBus.reports.clear();
    stateRecord().clear();
  }
  void TearDown() override {
    onBus.bus.reset();
    if (rig) {
      EXPECT_TRUE(rig->tearDown());
    }
    rig.reset();
    KVR_FirmwareImageRegistry::getInstance().unregisterImageBytes(KVR_Pomel1A::FirmwareHolder,
                                                                  KVR_FirmwareChannel_Stable);
    KVR_Clock::setScalePerMille(1000);
  }
  // Lets the host and the bus finish what the device's moves started.
  void settle() {
    EXPECT_TRUE(rig->host.waitIdle());
    EXPECT_TRUE(onBus.context.pool.waitForAllJobsDone(20000));
  }
  bool recorded(const StateChange& change) {
    for (const StateChange& seen : stateRecord().changes()) {
      if (seen == change) return true;
    }
    return false;
  }
  // Whether the bus reported a device of that type arriving.
  bool arrived(KVR_DeviceTypeId type) {
    for (const SimUsbBusReports::Report& report : onBus.reports.arrivalReports()) {
      if (report.device && report.device->getDeviceTypeId() == type) return true;
    }
    return false;
  }

  const Bytes image = simGeneratedBytes(ImageSize, 61);
  Bytes key = simGeneratedBytes(33, 62);
  // Only for releases below the current generation: the stock transition
  // class keeps them otherwise.
  // Before the bus: a device the bus still holds may tell it to the end.
  OnBootloaderProgress onBootloaderProgress;
  const KVR_UsbModelRegistration recording{KVR_Pomel1ATransition::ProductId, &KVR_BuildUsbModel<RecordingTransition>,
                                           OldRelease};
  SimModelBus onBus;
  std::unique_ptr<SimPomel1ARig> rig;
  RecordingTransition* transition = nullptr;
};

// The object closes itself as disconnected (10 with 14) once the image is
// in, and the bus builds the current class when the device is back.
TEST_F(Pomel1AHandOverTest, TheUpdateClosesTheObjectAsDisconnectedWith14) {
  std::shared_ptr<SimBootloader> loader = rig->withBootloader(NewRelease);
  EXPECT_TRUE(transition->updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
  EXPECT_EQ(loader->flashed(ImageSize), image);
  // Never open again once closed as disconnected; the bus may close it
  // further on its way out.
  const std::vector<StateChange> changes = stateRecord().changes();
  const auto closed = std::find(changes.begin(), changes.end(),
                                StateChange(KVR_DeviceState_ErrorDisconnected, KVR_Error_DeviceDisconnected));
  ASSERT_NE(closed, changes.end());
  EXPECT_EQ(std::find_if(closed, changes.end(), [](const StateChange& c) { return c.first == KVR_DeviceState_Open; }),
            changes.end());
  EXPECT_TRUE(onBus.reports.waitForArrivals(1));
  settle();
  EXPECT_NE(dynamic_cast<KVR_Pomel1A*>(onBus.bus->getDeviceByPath(rig->sim->path())), nullptr);
}

// A device that leaves its bootloader and never comes back: the update is
// done and the object closed all the same, nothing waits for it and the
// bus builds nothing.
TEST_F(Pomel1AHandOverTest, ADeviceThatNeverComesBackLeavesNothingWaiting) {
  std::shared_ptr<SimBootloader> loader = rig->withBootloader(NewRelease);
  onBootloaderProgress.then([this] {
    SimReenumeration never;
    never.never = true;
    rig->sim->setReenumeration(never);
  });
  transition->KVR_FirmwareManagementInterface::addCallBackOnProgress(&onBootloaderProgress);
  EXPECT_TRUE(transition->updateFirmware(KVR_FirmwareChannel_Stable)) << KVR_Object::getLastError();
  EXPECT_EQ(loader->flashed(ImageSize), image);
  EXPECT_TRUE(recorded({KVR_DeviceState_ErrorDisconnected, KVR_Error_DeviceDisconnected}));
  settle();
  EXPECT_FALSE(rig->sim->isPresent());
  EXPECT_FALSE(arrived(KVR_Pomel1A::TypeId));
}

// A device that never shows up in its bootloader: the update fails once the
// wait is over, with nothing flashed and nothing built.
TEST_F(Pomel1AHandOverTest, ABootloaderThatNeverAppearsFailsTheUpdate) {
  std::shared_ptr<SimBootloader> loader = rig->withBootloader(NewRelease);
  SimReenumeration never;
  never.never = true;
  rig->sim->setReenumeration(never);
  clearError();
  EXPECT_FALSE(transition->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
  settle();
  rig->sim->withFirmware([&](SimFirmware&) { EXPECT_TRUE(loader->keyBlocks.empty()); });
  EXPECT_FALSE(arrived(KVR_Pomel1A::TypeId));
}

// A bootloader that refuses a block: the update fails with its error and
// the object is not handed over.
TEST_F(Pomel1AHandOverTest, AFailedFlashIsNoHandOver) {
  std::shared_ptr<SimBootloader> loader = rig->withBootloader(NewRelease);
  rig->sim->withFirmware([&](SimFirmware&) { loader->blockLimit = 0x1000; });
  clearError();
  EXPECT_FALSE(transition->updateFirmware(KVR_FirmwareChannel_Stable));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds) << "the bootloader's refusal";
  EXPECT_TRUE(rig->sim->isInBootloader()) << "the device waits in its bootloader for another try";
  settle();
  EXPECT_FALSE(arrived(KVR_Pomel1A::TypeId));
}

// The device's half of the key agreement is not on the curve: the current
// class stops its open before the generation's initialisation.
TEST(Pomel1AKeyAgreementTest, AFailingAgreementStopsTheOpenBeforeTheGeneration) {
  ManualClock clock;
  SimPomel1ARig rig(NewRelease);
  rig.ecc.setKeyOffCurve(true);
  SimUsbTransfert* pipe = rig.pipe();
  ASSERT_NE(pipe, nullptr);
  {
    KVR_Pomel1A model(pipe, nullptr);
    pipe->releaseReference();
    rig.sim->log().clear();
    EXPECT_FALSE(model.open(true));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_InternalError);
    EXPECT_FALSE(model.isOpen());
    EXPECT_GT(rig.sim->log().count(simusb::in(0x21, 0, 0, 64)), 0u) << "the agreement was tried";
    EXPECT_EQ(rig.sim->log().count(simusb::in(0x25, 0, 0, 8)), 0u) << "no request of the generation";
    EXPECT_EQ(rig.sim->log().count(simusb::out(0x06, 2, 0)), 0u) << "no DMX mode";
  }
  EXPECT_TRUE(rig.tearDown());
}

}  // namespace
