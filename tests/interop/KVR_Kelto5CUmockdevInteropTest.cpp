#if defined(KAVRONE_WITH_LIBUSB) && defined(KAVRONE_WITH_UMOCKDEV)

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kavrone/zel/models/kelto5/KVR_Kelto5C.h"
#include "platform/linux/usb/KVR_LibUsbBus.h"
#include "sim/usb/UmockdevUsbBridge.h"
#include "sim/usb/UsbStringDescriptor.h"
#include "sim/usb/capabilities/SimLegacyFirmware.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// A Kelto5C behind an umockdev testbed: the libusb bus builds the model
// for its product id, opens it (parameter area, serial number and device
// mode through the real transport) and sends paced frames to the
// simulated sink.
TEST(KVR_Kelto5CUmockdevTest, OpensAndSendsPacedFramesThroughLibusb) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (!preload || !std::strstr(preload, "libumockdev-preload")) {
    GTEST_SKIP() << "runs under umockdev-wrapper";
  }
  auto firmware = std::make_shared<SimLegacyFirmware>();
  firmware->parameterArea = 0x0190;
  // A serial number of the Kelto5C's range, 562180000, which the descriptor
  // carries too.
  firmware->writeMemory(0x0190 + 32, {0xA0, 0x2F, 0x82, 0x21});
  UmockdevUsbIdentity identity;
  identity.productId = KVR_Kelto5C::ProductId;
  identity.deviceRelease = 136;
  auto bridge = std::make_unique<UmockdevUsbBridge>(firmware, identity);
  ASSERT_TRUE(bridge->isAttached());
  bridge->setString(3, usbStringDescriptor(u"000021822FA0"));
  SimUsbBusContext context;
  {
    KVR_LibUsbBus bus;
    KVR_BusFactory::attachContext(bus, context);
    ASSERT_TRUE(bus.enumerate(false, false, false));
    ASSERT_EQ(bus.getDeviceCount(), 1u) << KVR_Object::getLastError();
    auto* device = dynamic_cast<KVR_Kelto5C*>(bus.getDevice(0u));
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    EXPECT_EQ(device->getSerialNumber(), 562180000u);
    EXPECT_EQ(device->getDmxIoMode(), 2);
    KVR_DmxUniverse* universe = device->getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();

    KVR_DmxSecuredBuffer first(100);
    KVR_DmxSecuredBuffer second(100);
    for (unsigned int i = 0; i < 100; ++i) {
      first.setValue(i, i + 1);
      second.setValue(i, 200 - i);
    }
    ASSERT_TRUE(universe->sendDmx(first)) << KVR_Object::getLastError();
    // Frames within 25 ms of the first are skipped; the loop runs until one
    // goes out.
    ASSERT_TRUE(pollUntil([&] { return universe->sendDmx(second) && firmware->sentFrames().size() == 2; }));
    std::vector<SimLegacyFrame> frames = firmware->sentFrames();
    ASSERT_EQ(frames.size(), 2u);
    std::vector<uint8_t> expected(512, 0);
    for (unsigned int i = 0; i < 100; ++i) expected[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(frames[0].bytes, expected);
    for (unsigned int i = 0; i < 100; ++i) expected[i] = static_cast<uint8_t>(200 - i);
    EXPECT_EQ(frames[1].bytes, expected);
    EXPECT_EQ(frames[1].endpoint, 0x02);
    EXPECT_EQ(universe->getFramesCount(), 2u);
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  }
}

}  // namespace

#endif
