#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/zel/models/brane5/KVR_Brane5ANet.h"
#include "sim/models/brane5/SimZelNetBrane5A.h"
#include "support/LogCapture.h"
#include "unit/zel/common/ZelNetWifiModelFixture.h"

namespace {

using RC = KVR_RemoteControlInterface;
using Universe = KVR_DmxUniverse;

// The (name, value) changes a listener heard, in order.
class StatusListener : public RC::StateListener {
 public:
  void onPropertyChange(const std::string& name, int value) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heard.push_back(name + "=" + std::to_string(value));
  }
  void onConnexionClosed(KVR_ErrorCode code) override { closed = code; }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> heard;
    heard.swap(m_heard);
    return heard;
  }
  std::atomic<KVR_ErrorCode> closed{-1};

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_heard;
};

class Brane5ANetTest : public ZelNetWifiModelFixture<KVR_Brane5ANet, SimZelNetBrane5A> {
 protected:
  Brane5ANetTest() : ZelNetWifiModelFixture(161, 21, 600100) {}
  static std::array<uint8_t, KVR_Brane5ANet::StatusRecordSize> status(uint8_t leds, uint32_t color) {
    std::array<uint8_t, KVR_Brane5ANet::StatusRecordSize> record{};
    std::memcpy(record.data(), "Brane_5A", 8);
    KVR_ZelNetConstant::writeU16(record.data() + 8, 35);
    record[10] = 1;
    record[11] = 0x02;
    record[12] = 1;
    record[13] = leds;
    record[14] = static_cast<uint8_t>(color);
    record[15] = static_cast<uint8_t>(color >> 8);
    record[16] = static_cast<uint8_t>(color >> 16);
    return record;
  }
};

TEST_F(Brane5ANetTest, TheModelAnswersItsConstants) {
  manualModel();
  EXPECT_EQ(model->getDeviceTypeId(), 55);
  EXPECT_EQ(model->getClassName(), "KVR_Brane5ANet");
  EXPECT_EQ(model->getFamilyIndex(), 6);
  EXPECT_EQ(model->getMinSerialNumber(), 600001u);
  EXPECT_EQ(model->getMaxSerialNumber(), 610000u);
  EXPECT_EQ(model->getMinFirmwareVersion(), 0x02u);
  EXPECT_EQ(model->getMaxFirmwareVersion(), 0x21u);
  EXPECT_EQ(model->getSettingsBlockSize(), 208u);
  EXPECT_EQ(model->getPeripheralFirmwareCount(), 2u);
  EXPECT_EQ(model->getPeripheralName(1), "Capsens");
  EXPECT_EQ(model->getLibraryFirmareVersion(KVR_FirmwareChannel_Stable), 0x10u);
  EXPECT_EQ(model->getLibraryFirmareVersion(KVR_FirmwareChannel_Beta), 0x02u);
  EXPECT_EQ(model->getLibraryFirmareVersion(KVR_FirmwareChannel_Testing), 0x21u);
  // 44 at every firmware, the generic password at every serial number.
  EXPECT_EQ(model->getAliveRequestSize(), 44u);
  KVR_ZelNetConstant::Record record = sim->device.record();
  KVR_ZelNetConstant::writeU16(record.data() + C::RecordField::Firmware, 9);
  model->pTakeRecord(record);
  EXPECT_EQ(model->getAliveRequestSize(), 44u);
  EXPECT_EQ(model->getDefaultPassword(), model->KVR_WifiInterface::getDefaultPassword());

  EXPECT_EQ(model->getSupportedProperties().size(), 9u);
  EXPECT_EQ(model->getSupportedEvent().size(), 13u);
  using Set = std::set<RC::EventType>;
  EXPECT_EQ(model->getSupportedEventType("Slider"),
            (Set{RC::EventType1, RC::EventType2, RC::EventType3, RC::EventType8}));
  EXPECT_EQ(model->getSupportedEventType("Dim -"), (Set{RC::EventType1, RC::EventType2, RC::EventType3}));
  EXPECT_EQ(model->getSupportedEventType("Hand"), (Set{RC::EventType1}));
  EXPECT_EQ(model->getSupportedEventType("Scene 3"), (Set{RC::EventType1, RC::EventType5}));
  EXPECT_EQ(model->getSupportedEventType("Nothing"), (Set{RC::EventType1, RC::EventType5}));
}

TEST_F(Brane5ANetTest, UniversesTakeNoInput) {
  manualModel();
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  Universe* universe = model->getDmxUniverse(0);
  ASSERT_NE(universe, nullptr);
  EXPECT_EQ(universe->getIoMode(), Universe::IoMode_NotSet);
  EXPECT_FALSE(universe->isIoModeSupported(Universe::IoMode_Input));
  EXPECT_TRUE(universe->isIoModeSupported(Universe::IoMode_Output));
  KVR_DmxSecuredBuffer frame(512);
  clearError();
  EXPECT_FALSE(dynamic_cast<KVR_DmxInEvent*>(universe)->receiveDmx(frame));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  clearError();
  EXPECT_EQ(model->getDmxUniverse(2), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_OutOfBounds);
}

TEST_F(Brane5ANetTest, EventsNeedRemoteControlAndAKnownKey) {
  manualModel();
  clearError();
  EXPECT_FALSE(model->sendEvent("Dim +", RC::EventType3, uint16_t{300}));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);

  ASSERT_TRUE(model->startRemoteControlling(RC::RemoteControlProtocol_Udp)) << KVR_Object::getLastError();
  ASSERT_TRUE(model->sendEvent("Dim +", RC::EventType3, uint16_t{300})) << KVR_Object::getLastError();
  const std::vector<uint8_t> expected = {'B', 'r', 'a', 'n', 'e', '_', '5', 'A', 0x65, 0x00, 0x0B, 0x03, 0x2C, 0x01};
  std::vector<std::vector<uint8_t>> events;
  for (int wait = 0; wait < 500 && events.empty(); ++wait) {
    for (const SimZelNetLog::Entry& entry : sim->device.log().entries()) {
      if (!entry.tcp() && entry.direction == Dir::ToDevice && entry.opcode() == C::OpEvent) {
        events.push_back(entry.bytes);
      }
    }
    if (events.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], expected);

  LogCapture log;
  clearError();
  EXPECT_FALSE(model->sendEvent("X", RC::EventType1, uint16_t{0}));
  EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_UsageError);
  EXPECT_NE(log.errors.str().find("[KVR_Brane5ANet::sendEvent] event: X is not supported"), std::string::npos)
      << log.errors.str();
  model->stopIfStarted();
}

TEST_F(Brane5ANetTest, AStatusIsReportedWhenItChangesOrAllAreAsked) {
  manualModel();
  StatusListener listener;
  model->addListener(&listener);
  model->pTakeStatusRecord(status(0x21, 0x123456));
  const std::vector<std::string> first = listener.take();
  EXPECT_EQ(first, (std::vector<std::string>{"Version=513", "Authenticated=1", "Led Scene 1=1", "Led Scene 2=0",
                                             "Led Scene 3=0", "Led Scene 4=0", "Led Scene 5=0", "Led Scene 6=1",
                                             "Led RGBColor=1193046", "EndStatusMessage=1"}));
  model->pTakeStatusRecord(status(0x21, 0x123456));
  EXPECT_TRUE(listener.take().empty());
  model->emitAllStatusValues();
  model->pTakeStatusRecord(status(0x21, 0x123456));
  EXPECT_EQ(listener.take(), first);
  model->pTakeStatusRecord(status(0x01, 0x123456));
  EXPECT_EQ(listener.take().size(), first.size());
  model->removeListener(&listener);
}

TEST_F(Brane5ANetTest, AStatusOfAnotherFormatEndsRemoteControl) {
  struct Case {
    uint8_t format;
    KVR_ErrorCode error;
  };
  for (const Case& c : {Case{0, KVR_Error_FirmwareTooOld}, Case{2, KVR_Error_SoftwareTooOld}}) {
    SCOPED_TRACE(c.format);
    bus->clearDevices();
    // The last case's connection is gone on the device's side too, so the
    // status below goes out on the new one.
    ASSERT_TRUE(sim->remote.waitForConnection(false));
    KVR_ZelNetManualDeviceReference reference;
    reference.address = KVR_HostAddress(sim->device.address());
    reference.port = sim->remote.port();
    model = new Model(reference, bus.get(), sim->device.record());
    ASSERT_TRUE(bus->listDevice(model));
    StatusListener listener;
    model->addListener(&listener);
    // Taken out however the case ends: the device, freed with the bus, tells
    // its listeners it stopped.
    struct Removal {
      Model* model;
      StatusListener* listener;
      ~Removal() { model->removeListener(listener); }
    } removal{model, &listener};
    ASSERT_TRUE(model->startRemoteControlling(RC::RemoteControlProtocol_Tcp)) << KVR_Object::getLastError();
    ASSERT_TRUE(sim->remote.waitForConnection(true));
    // A status of format 1 is read whole and reported.
    ASSERT_TRUE(sim->remote.sendUnasked(sim->statusMessage(1, 0x01, 1, 0x02, 0x00FF00)));
    std::vector<std::string> heard;
    for (int wait = 0; wait < 500 && (heard.empty() || heard.back() != "EndStatusMessage=1"); ++wait) {
      const std::vector<std::string> more = listener.take();
      heard.insert(heard.end(), more.begin(), more.end());
      if (heard.empty() || heard.back() != "EndStatusMessage=1") {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ASSERT_EQ(heard.size(), 10u);
    EXPECT_EQ(heard[0], "Version=257");
    EXPECT_EQ(heard[3], "Led Scene 2=1");
    EXPECT_EQ(heard[8], "Led RGBColor=65280");
    EXPECT_TRUE(model->isReceiveThreadRunning());
    ASSERT_TRUE(sim->remote.sendUnasked(sim->statusMessage(c.format, 0, 0, 0, 0)));
    for (int wait = 0; wait < 500 && model->isReceiveThreadRunning(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(model->isReceiveThreadRunning());
    for (int wait = 0; wait < 500 && listener.closed.load() == -1; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(listener.closed.load(), c.error);
    EXPECT_FALSE(model->isRemoteControlStarted());
    EXPECT_TRUE(listener.take().empty());
  }
}

TEST_F(Brane5ANetTest, TheInternetItemsLieAtTheFamilysOffsets) {
  manualModel();
  ASSERT_TRUE(model->open(true)) << KVR_Object::getLastError();
  checkInternetItems({136, 169, 133, 205});
  checkCacheInvalidation();
}

}  // namespace
