#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "kavrone/facets/KVR_IoPortInterface.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "support/FakeDevice.h"
#include "support/LogCapture.h"

namespace {

// Records every state change it is told of.
class StateRecorder : public KVR_Device::DeviceStateChangeListener {
 public:
  void onDeviceStateChange(KVR_Device* device, KVR_DeviceState oldState, KVR_DeviceState newState) override {
    changes.emplace_back(oldState, newState);
    if (onChange) onChange(device);
  }
  std::vector<std::pair<KVR_DeviceState, KVR_DeviceState>> changes;
  std::function<void(KVR_Device*)> onChange;
};

class FakeIoPort : public KVR_IoPortInterface {
 public:
  bool getInputStates(uint32_t& states) override {
    states = 0;
    return true;
  }
  uint32_t getInputMask() override { return 255; }
  unsigned int getFunctionCount() override { return 0; }
  std::string getFunctionName(unsigned int) override { return std::string(); }
  bool getFunctionState(unsigned int, bool&) override { return false; }
  unsigned int getIoPeripheralCount() override { return 0; }
  std::string getIoPeripheralName(unsigned int) override { return std::string(); }
  uint32_t getIoPeripheralFirmwareVersion(unsigned int) override { return 0; }
  bool getIoPeripheralState(unsigned int, bool&, uint32_t&) override { return false; }
};

// A facet that claims type 4 without being the I/O port class.
class Impostor : public KVR_Interface {
 public:
  Impostor() : KVR_Interface(KVR_InterfaceType_IoPort) {}
  std::string getInterfaceName() const override { return "Impostor"; }
};

using Changes = std::vector<std::pair<KVR_DeviceState, KVR_DeviceState>>;

TEST(KVR_DeviceTest, StateAndTypeNames) {
  const std::pair<KVR_DeviceState, const char*> states[] = {
      {0, "Closed"}, {5, "Open"},          {6, "Open parital"},   {12, "Device Destroyed"}, {13, "Busy by another app"},
      {14, ""},      {4, "Unknown state"}, {15, "Unknown state"}, {-1, "Unknown state"}};
  for (const auto& [state, name] : states) EXPECT_EQ(KVR_Device::getNameForDeviceState(state), name) << state;

  const std::pair<KVR_DeviceTypeId, const char*> types[] = {{0, "Unknown"},     {20, "KELTO8C"}, {21, "KELTO9A"},
                                                            {22, "KELTO9A_BL"}, {46, "POMEL1A"}, {47, "Dali Master"},
                                                            {57, "KELTO10A"},   {58, "Unknown"}, {-1, "Unknown"}};
  for (const auto& [id, name] : types) EXPECT_EQ(KVR_Device::getDeviceTypeNameForTypeId(id), name) << id;

  FakeDevice device("U1");
  EXPECT_EQ(device.getDeviceTypeName(), "KELTO9A");
  EXPECT_EQ(device.getPathUid(), "USB-U1");
}

TEST(KVR_DeviceTest, OpenMovesThroughTheOpenStates) {
  FakeDevice device("U1");
  StateRecorder recorder;
  device.addDeviceStateChangeListener(&recorder);

  ASSERT_TRUE(device.open(true));
  EXPECT_TRUE(device.isOpen());
  EXPECT_EQ(recorder.changes, (Changes{{0, 1}, {1, 5}}));

  KVR_Object::setErrorD(0, "", true, __FILE__, __LINE__);
  EXPECT_TRUE(device.open(true));
  EXPECT_EQ(KVR_Object::getLastError(), 35);
  EXPECT_EQ(recorder.changes.size(), 2u);

  EXPECT_TRUE(device.open(false));
  EXPECT_EQ(device.getDeviceState(), KVR_DeviceState_OpenPartial);
  EXPECT_TRUE(device.open(false));
  EXPECT_EQ(KVR_Object::getLastError(), 35);
  EXPECT_TRUE(device.open(true));
  EXPECT_EQ(recorder.changes, (Changes{{0, 1}, {1, 5}, {5, 6}, {6, 5}}));
  EXPECT_EQ(device.transportOpens(), 1);
  device.removeDeviceStateChangeListener(&recorder);
}

TEST(KVR_DeviceTest, CloseIsIgnoredWhenClosedAndFromWithinAClose) {
  FakeDevice device("U1");
  StateRecorder recorder;
  device.addDeviceStateChangeListener(&recorder);
  device.close(KVR_DeviceState_Closed, 0);
  EXPECT_TRUE(recorder.changes.empty());

  ASSERT_TRUE(device.open(true));
  recorder.changes.clear();
  recorder.onChange = [](KVR_Device* changed) { changed->close(KVR_DeviceState_Error, 34); };
  device.close(KVR_DeviceState_Closed, 0);
  EXPECT_EQ(recorder.changes, (Changes{{5, 0}}));
  EXPECT_FALSE(device.isClosing());
  EXPECT_FALSE(device.transportOpen());
  device.removeDeviceStateChangeListener(&recorder);
}

TEST(KVR_DeviceTest, DestroyedIsFinal) {
  FakeDevice device("U1");
  device.changeState(KVR_DeviceState_Destroyed);
  EXPECT_FALSE(device.open(true));
  EXPECT_EQ(KVR_Object::getLastError(), 14);
  device.changeState(KVR_DeviceState_Closed);
  device.close(KVR_DeviceState_Closed, 0);
  EXPECT_EQ(device.getDeviceState(), KVR_DeviceState_Destroyed);
  EXPECT_EQ(device.transportOpens(), 0);
}

TEST(KVR_DeviceTest, UnknownStateIsRefusedWithAnErrorLine) {
  LogCapture log;
  FakeDevice device("U1");
  device.changeState(7);
  EXPECT_FALSE(device.open(true));
  EXPECT_EQ(KVR_Object::getLastError(), 1);
  EXPECT_NE(log.errors.str().find("[KVR_Device::open] unmanaged new state:7"), std::string::npos);
}

TEST(KVR_DeviceTest, NotificationOffStillWakesWaiters) {
  FakeDevice device("U1");
  StateRecorder recorder;
  device.addDeviceStateChangeListener(&recorder);
  device.setStateChangeNotification(false);
  std::atomic<bool> waiting{false};
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    KVR_MutexLocker locker(&device);
    waiting = true;
    woken = device.waitForStateChange(60000);
  });
  while (!waiting) std::this_thread::yield();
  device.changeState(KVR_DeviceState_Error);
  waiter.join();
  EXPECT_TRUE(woken);
  EXPECT_TRUE(recorder.changes.empty());
  device.removeDeviceStateChangeListener(&recorder);
}

struct BusyCase {
  bool initialises;
  KVR_ErrorCode initialisationError;
  KVR_DeviceState expectedState;
  unsigned long long expectedHolder;
};

TEST(KVR_DeviceTest, TransportHeldByAnotherProgram) {
  const BusyCase cases[] = {
      {true, 0, KVR_DeviceState_BusyByAnotherApp, 77},
      {false, 36, KVR_DeviceState_BusyByAnotherApp, 77},
      {false, 37, KVR_DeviceState_BusyByAnotherApp, 77},
      {false, 19, KVR_DeviceState_Closed, 0},
  };
  for (const BusyCase& busy : cases) {
    FakeDevice device("U1");
    device.failTransportWith(16);
    device.setBusyInitialisation(busy.initialises, busy.initialisationError, 77);
    EXPECT_FALSE(device.open(true));
    EXPECT_EQ(KVR_Object::getLastError(), 16);
    EXPECT_EQ(device.getDeviceState(), busy.expectedState) << busy.initialisationError;
    EXPECT_EQ(device.getBusyApplication(), busy.expectedHolder);
    if (busy.expectedState == KVR_DeviceState_BusyByAnotherApp) {
      EXPECT_NE(KVR_Object::getLastErrorDescription().find("The device is already used by "), std::string::npos);
    }
  }

  FakeDevice other("U2");
  other.failTransportWith(12);
  other.setBusyInitialisation(true, 0, 77);
  EXPECT_FALSE(other.open(true));
  EXPECT_EQ(KVR_Object::getLastError(), 12);
  EXPECT_EQ(other.getDeviceState(), KVR_DeviceState_Closed);
}

TEST(KVR_DeviceTest, OpenNoTryAgainRetriesOnlyTransientRefusals) {
  FakeDevice flaky("U1");
  flaky.failTransportWith(29, 2);
  EXPECT_TRUE(flaky.open_NoTryAgain(1000));
  EXPECT_EQ(flaky.transportOpens(), 3);

  FakeDevice stuck("U2");
  stuck.failTransportWith(18);
  EXPECT_FALSE(stuck.open_NoTryAgain(30));
  EXPECT_EQ(KVR_Object::getLastError(), 17);
  EXPECT_GT(stuck.transportOpens(), 1);

  FakeDevice broken("U3");
  broken.failTransportWith(12);
  EXPECT_FALSE(broken.open_NoTryAgain(1000));
  EXPECT_EQ(KVR_Object::getLastError(), 12);
  EXPECT_EQ(broken.transportOpens(), 1);
}

TEST(KVR_DeviceTest, TypedFacetGetter) {
  FakeDevice bare("U1");
  EXPECT_FALSE(bare.isInterfaceSupported(KVR_InterfaceType_Dali));
  EXPECT_EQ(bare.getInterface(KVR_InterfaceType_Dali), nullptr);
  EXPECT_EQ(KVR_Object::getLastError(), 19);
  EXPECT_EQ(bare.getInterface<4>(), nullptr);

  FakeIoPort port;
  FakeDevice withPort("U2");
  withPort.addFacet(&port);
  EXPECT_EQ(withPort.getInterface<4>(), &port);
  EXPECT_EQ(withPort.getInterface<4>()->getInterfaceName(), "IoPortInterface");

  Impostor impostor;
  FakeDevice withImpostor("U3");
  withImpostor.addFacet(&impostor);
  EXPECT_NE(withImpostor.getInterface(KVR_InterfaceType_IoPort), nullptr);
  EXPECT_EQ(withImpostor.getInterface<4>(), nullptr);
}

TEST(KVR_DeviceTest, CloseInOtherInstanceWaitsForTheDeviceToBeFreed) {
  FakeDevice device("U1");
  EXPECT_TRUE(device.closeDeviceInOtherKvrInstance(10));

  device.changeState(KVR_DeviceState_BusyByAnotherApp);
  EXPECT_FALSE(device.closeDeviceInOtherKvrInstance(30));
  EXPECT_EQ(KVR_Object::getLastError(), 17);

  {
    // Held here so that the other instance's report can only come while the
    // request waits (the wait also hands over a mutex held twice).
    KVR_MutexLocker held(&device);
    std::thread releaser([&] {
      KVR_MutexLocker locker(&device);
      device.changeState(KVR_DeviceState_Closed);
    });
    EXPECT_TRUE(device.closeDeviceInOtherKvrInstance(60000));
    releaser.join();
  }
  EXPECT_EQ(device.getDeviceState(), KVR_DeviceState_Closed);
}

TEST(KVR_DeviceTest, RemovalFromOwnCallbackIsDeferred) {
  FakeDevice device("U1");
  StateRecorder recorder;
  bool deferred = false;
  recorder.onChange = [&](KVR_Device* changed) { changed->removeDeviceStateChangeListener(&recorder, &deferred); };
  device.addDeviceStateChangeListener(&recorder);
  device.changeState(KVR_DeviceState_Error);
  EXPECT_TRUE(deferred);
  device.changeState(KVR_DeviceState_Closed);
  EXPECT_EQ(recorder.changes.size(), 1u);

  StateRecorder idle;
  device.addDeviceStateChangeListener(&idle);
  device.removeDeviceStateChangeListener(&idle, &deferred);
  EXPECT_FALSE(deferred);
}

}  // namespace
