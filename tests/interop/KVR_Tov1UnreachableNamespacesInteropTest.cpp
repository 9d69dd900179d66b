// A Tov1 whose network goes away while the host drives its DMX: the library
// and the simulated Tov1 share the loopback of a network namespace of their
// own, and the test takes the loopback route away between two frames. The
// frame then finds no route, and its send closes the device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/zel/models/tov1/KVR_Tov1.h"
#include "sim/models/tov1/SimZelNetTov1.h"
#include "support/FreeTcpPort.h"
#include "support/NetworkNamespaces.h"
#include "unit/zel/net/ZelNetBusFixture.h"
#include "unit/zel/net/ZelNetDeviceFixture.h"

namespace {

constexpr const char* kLoopbackRoute = "127.0.0.0/8 dev lo table local";

// A Tov1 that keeps the state and error of the first change to an error
// state, the way its close leaves it.
class ClosingTov1 : public KVR_Tov1 {
 public:
  // Not inlined, as the fixtures' network devices: GCC's bounds warning
  // misreads the virtual bases of an inlined constructor under the address
  // checker.
  __attribute__((noinline)) ClosingTov1(const KVR_HostAddress& address, KVR_ZelNetBus* bus,
                                        const Record& record)
      : KVR_Object("ClosingTov1"), KVR_Tov1(address, KVR_HostAddress(255, 0, 0, 0), bus, record) {}

  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override {
    if ((state == KVR_DeviceState_ErrorDisconnected || state == KVR_DeviceState_Error) && !closed.exchange(true)) {
      closeState = state;
      closeError = error;
    }
    KVR_Tov1::setDeviceState(state, error);
  }

  std::atomic<bool> closed{false};
  std::atomic<KVR_DeviceState> closeState{KVR_DeviceState_Closed};
  std::atomic<KVR_ErrorCode> closeError{KVR_Error_UnknownError};
};

// Waits (real time, bounded) until the condition holds.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

// The library's side as the Tov1 tests set it up (the bus's host server on
// the first port of its list, the test clock, the login key prefix), made on
// the thread that runs in the namespace.
struct Tov1Library {
  Tov1Library() : context(2) {
    settings.busPort = 0;
    settings.serverPorts = {freeTcpPort(), 0};
    settings.discoveryTargets = {KVR_HostAddress(127, 0, 0, 250)};
    seam = std::make_unique<KVR_ScopedSeam<KVR_ZelNetSettings>>(&settings);
    const std::string prefix = "test-login-key1";
    KVR_ModelKeyData::getInstance().registerItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                 KVR_ModelKeyData::ZelNetLoginKeyPrefix,
                                                 std::vector<uint8_t>(prefix.begin(), prefix.end()));
    bus = std::make_unique<ZelNetTestBus>();
    KVR_BusFactory::attachContext(*bus, context);
  }
  ~Tov1Library() {
    bus.reset();
    KVR_ModelKeyData::getInstance().unregisterItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                   KVR_ModelKeyData::ZelNetLoginKeyPrefix);
    seam.reset();
  }

  NetTestClock clock;
  KVR_ZelNetSettings settings;
  ZelNetTestContext context;
  std::unique_ptr<KVR_ScopedSeam<KVR_ZelNetSettings>> seam;
  std::unique_ptr<ZelNetTestBus> bus;
};

}  // namespace

// The frame sent once the route is gone fails with the network unreachable
// (38), is still counted, and closes the device in state 10 with error 0;
// the next frame finds the device closed (12) and is not counted.
TEST(Tov1UnreachableNamespacesTest, ASendWithoutARouteClosesTheDeviceWithNoError) {
  const std::string why = NetworkNamespaces::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  NetworkNamespaces net("tov1route");
  ASSERT_TRUE(net.ready()) << net.error();
  // No default route: once the loopback route is gone, nothing reaches the
  // device's address.
  ASSERT_TRUE(net.addHost("lib", net.prefix() + ".1/24", false)) << net.error();
  ASSERT_TRUE(net.runIn("lib", [&] {
    Tov1Library library;
    SimZelNetTov1 sim(66, 3608123, 134, 124, "pw");
    library.settings.devicePort = sim.device().port();
    auto* device = new ClosingTov1(KVR_HostAddress(sim.device().address()), library.bus.get(), sim.device().record());
    ASSERT_TRUE(library.bus->listDevice(device));
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    KVR_DmxUniverse* universe = device->getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    KVR_DmxSecuredBuffer frame(24);
    for (unsigned int i = 0; i < 24; ++i) frame.setValue(i, static_cast<unsigned char>(i + 1));

    ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
    ASSERT_TRUE(eventually([&] { return sim.dmxDatagrams().size() == 1; }));
    EXPECT_EQ(universe->getFramesCount(), 1u);

    ASSERT_TRUE(net.run("lib", std::string("ip route del local ") + kLoopbackRoute, 10));
    EXPECT_FALSE(universe->sendDmx(frame));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_NetworkUnreachable);
    EXPECT_EQ(universe->getFramesCount(), 2u);
    EXPECT_EQ(device->getDeviceState(), KVR_DeviceState_ErrorDisconnected);
    EXPECT_TRUE(device->closed.load());
    EXPECT_EQ(device->closeState.load(), KVR_DeviceState_ErrorDisconnected);
    EXPECT_EQ(device->closeError.load(), KVR_Error_NoError);

    EXPECT_FALSE(universe->sendDmx(frame));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_DeviceNotOpened);
    EXPECT_EQ(universe->getFramesCount(), 2u);
    // The route back, so that the simulator and the bus end as usual.
    EXPECT_TRUE(net.run("lib", std::string("ip route add local ") + kLoopbackRoute, 10));
    EXPECT_EQ(sim.dmxDatagrams().size(), 1u);
  }));
}
