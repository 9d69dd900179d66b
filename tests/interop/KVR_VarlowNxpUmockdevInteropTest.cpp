/*
 * Drives the library's libusb bus against a simulated device that umockdev presents as a real one,
 * and compares the frame sent with the frame received. The test keeps the firmware object, so it
 * can read the DMX sink directly instead of asking the library. The bus lives in an inner scope
 * and is destroyed before the context, the models and the bridge it works with. Without both build
 * options the file is empty.
 */
#if defined(KAVRONE_WITH_LIBUSB) && defined(KAVRONE_WITH_UMOCKDEV)

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/linux/usb/KVR_LibUsbBus.h"
#include "sim/usb/UmockdevUsbBridge.h"
#include "sim/usb/models/SimNxpModels.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// A test model of the second generation behind an umockdev testbed: the
// libusb bus finds it, opens it and sends one frame through the real
// transport to the simulated DMX sink.
TEST(KVR_VarlowNxpUmockdevTest, OneFrameReachesTheSinkThroughLibusb) {
  // A preloaded library takes effect only when the process starts, so the test cannot turn it on
  // for itself and has to be launched through the wrapper.
  const char* preload = std::getenv("LD_PRELOAD");
  if (!preload || !std::strstr(preload, "libumockdev-preload")) {
    GTEST_SKIP() << "runs under umockdev-wrapper";
  }
  // The settings block declares the descriptor's serial number, 000000A1B2C3.
  SimNxpFirmware made = simNxpFirmware(0xA1B2C3, {3, true, true});
  UmockdevUsbIdentity identity;
  identity.productId = simnxp::Wide.productId;
  auto bridge = std::make_unique<UmockdevUsbBridge>(made.firmware, identity);
  ASSERT_TRUE(bridge->isAttached());
  SimNxpModelsRegistered models;
  SimUsbBusContext context;
  {
    KVR_LibUsbBus bus;
    KVR_BusFactory::attachContext(bus, context);
    ASSERT_TRUE(bus.enumerate(false, false, false));
    ASSERT_EQ(bus.getDeviceCount(), 1u) << KVR_Object::getLastError();
    auto* device = dynamic_cast<SimNxpModel*>(bus.getDevice(0u));
    ASSERT_NE(device, nullptr);
    device->transferMode = 2;
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    ASSERT_TRUE(device->setDmxIoMode()) << KVR_Object::getLastError();
    KVR_DmxUniverse* universe = device->getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
    KVR_DmxSecuredBuffer frame(100);
    for (unsigned int i = 0; i < 100; ++i) frame.setValue(i, i + 1);
    ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
    // The send may return while its transfers are still under way; reading the sink without this
    // wait could find no frame yet.
    ASSERT_TRUE(device->waitForPendingDmxOut(5000)) << KVR_Object::getLastError();
    std::vector<std::vector<uint8_t>> frames = made.dmx->frames(0);
    ASSERT_EQ(frames.size(), 1u);
    // The frame has 100 values but the sink reports a full universe: 1 to 100, followed by 412
    // zeros.
    std::vector<uint8_t> expected(512, 0);
    for (unsigned int i = 0; i < 100; ++i) expected[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(frames[0], expected);
    EXPECT_EQ(device->getPendingDmxOutCount(), 0u);
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
}

}  // namespace

#endif
