#if defined(KAVRONE_WITH_LIBUSB) && defined(KAVRONE_WITH_UMOCKDEV)

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kavrone/zel/models/dali/KVR_ZelDaliMaster1A.h"
#include "platform/linux/usb/KVR_LibUsbBus.h"
#include "sim/usb/UmockdevUsbBridge.h"
#include "sim/usb/capabilities/SimDaliMaster.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// The DALI master behind an umockdev testbed: the libusb bus's factory builds
// it, it opens and one transaction goes through the real transport to the
// simulated line; then a master that holds its reply runs the time-out out.
TEST(KVR_DaliMasterUmockdevTest, OpensAndAnswersOneFrameThroughLibusb) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (!preload || !std::strstr(preload, "libumockdev-preload")) {
    GTEST_SKIP() << "runs under umockdev-wrapper";
  }
  auto firmware = std::make_shared<SimFirmware>();
  std::shared_ptr<SimDaliMaster> master = SimDaliMaster::install(*firmware);
  master->addGear(0x123456, 1);
  UmockdevUsbIdentity identity;
  identity.productId = KVR_ZelDaliMaster1A::ProductId;
  identity.deviceRelease = 0;
  auto bridge = std::make_unique<UmockdevUsbBridge>(firmware, identity);
  // The master declares no serial number: its descriptor carries 0.
  bridge->setString(3, usbStringDescriptor(u"000000000000"));
  ASSERT_TRUE(bridge->isAttached());
  SimUsbBusContext context;
  {
    KVR_LibUsbBus bus;
    KVR_BusFactory::attachContext(bus, context);
    KVR_UsbTransfert* pipe = bus.findUsbTransfert(0x6244, KVR_ZelDaliMaster1A::ProductId, "");
    ASSERT_NE(pipe, nullptr) << KVR_Object::getLastError();
    std::unique_ptr<KVR_Device> device(bus.factoryUsbDevice(pipe));
    pipe->releaseReference();
    auto* dali = dynamic_cast<KVR_ZelDaliMaster1A*>(device.get());
    ASSERT_NE(dali, nullptr);
    ASSERT_TRUE(dali->open(true)) << KVR_Object::getLastError();

    // Short address 1 to level 77, then QUERY ACTUAL LEVEL.
    uint8_t answer = 0;
    ASSERT_TRUE(dali->sendFrame(0x024D, answer)) << KVR_Object::getLastError();
    ASSERT_TRUE(dali->sendFrame(0x03A0, answer)) << KVR_Object::getLastError();
    EXPECT_EQ(answer, 77);
    EXPECT_EQ(master->frames(), (std::vector<uint16_t>{0x024D, 0x03A0}));

    bridge->holdEndpoint(KVR_ZelDaliMaster1A::InEndpoint);
    ASSERT_TRUE(dali->setTransactionTimeout(50));
    EXPECT_FALSE(dali->sendFrame(0x03A0, answer));
    EXPECT_EQ(KVR_Object::getLastError(), KVR_Error_KvrTimeout);
    EXPECT_EQ(dali->getDeviceState(), KVR_DeviceState_Error);
    device.reset();
  }
}

}  // namespace

#endif
