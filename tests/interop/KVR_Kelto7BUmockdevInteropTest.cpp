/*
 * Sends one 512-slot DMX frame from the library's bus through libusb to a simulated device, then
 * checks the packets that the device recorded. Firmware, identity and bridge are set up before the
 * bus enumerates, because enumeration has to find the device already attached. The personality
 * stays with the test, so the recorded frames can still be read after the device is closed.
 */
#if defined(KAVRONE_WITH_LIBUSB) && defined(KAVRONE_WITH_UMOCKDEV)

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kavrone/zel/models/kelto7/KVR_Kelto7BUsb.h"
#include "platform/linux/usb/KVR_LibUsbBus.h"
#include "sim/models/kelto7/SimKelto7B.h"
#include "sim/usb/UmockdevUsbBridge.h"
#include "support/TestErrors.h"
#include "unit/zel/usb/SimUsbBusFixture.h"

namespace {

// A Kelto7B behind an umockdev testbed: the libusb bus builds the model,
// opens it in full and sends one frame through the real transport; the
// device deciphers its nine packets with the key data's AES key.
TEST(KVR_Kelto7BUmockdevTest, OneFrameReachesTheDeviceThroughLibusb) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (!preload || !std::strstr(preload, "libumockdev-preload")) {
    GTEST_SKIP() << "runs under umockdev-wrapper";
  }
  constexpr uint32_t Serial = 110000;
  SimKelto7BKeys keys;
  SimKelto7BPersonality personality;
  auto firmware = std::make_shared<SimFirmware>();
  personality.install(*firmware, Serial);
  UmockdevUsbIdentity identity;
  identity.productId = KVR_Kelto7BUsb::ProductId;
  identity.deviceRelease = KVR_Kelto7BUsb::FirmwareVersion;
  auto bridge = std::make_unique<UmockdevUsbBridge>(firmware, identity);
  ASSERT_TRUE(bridge->isAttached());
  // 0x0001ADB0 is 110000, so the string descriptor agrees with the serial number given to the
  // personality.
  bridge->setString(3, usbStringDescriptor(u"00000001ADB0"));
  SimUsbBusContext context;
  {
    // The inner block destroys the bus while the context, bridge and firmware, all declared before
    // it, still exist.
    KVR_LibUsbBus bus;
    KVR_BusFactory::attachContext(bus, context);
    ASSERT_TRUE(bus.enumerate(false, false, false));
    ASSERT_EQ(bus.getDeviceCount(), 1u) << KVR_Object::getLastError();
    auto* device = dynamic_cast<KVR_Kelto7BUsb*>(bus.getDevice(0u));
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open(true)) << KVR_Object::getLastError();
    EXPECT_EQ(device->getSerialNumber(), Serial);
    KVR_DmxUniverse* universe = device->getDmxUniverse(0);
    ASSERT_NE(universe, nullptr);
    ASSERT_TRUE(universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) << KVR_Object::getLastError();
    KVR_DmxSecuredBuffer frame(512);
    // Values wrap at a byte: slot 254 holds 255, slot 255 holds 0 and slot 256 holds 1.
    for (unsigned int i = 0; i < 512; ++i) frame.setValue(i, static_cast<uint8_t>(i + 1));
    ASSERT_TRUE(universe->sendDmx(frame)) << KVR_Object::getLastError();
    // Mode 2 writes overlapped: the write ends before the frame is looked at.
    ASSERT_TRUE(device->getUsbTransfert()->waitForPendingTransfers(5000, false, true));
    device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    std::vector<std::vector<uint8_t>> frames = personality.dmx->frames(0);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 9u * 64u);
    for (unsigned int k = 0; k < 9; ++k) {
      const uint8_t* packet = frames[0].data() + 64 * k;
      EXPECT_EQ(packet[0], k);
      // Each packet starts 57 slots after the one before, with its first slot in byte 4. Packet 8
      // starts at slot 456, whose value 457 wraps to 201. Nine packets have room for 513 slots,
      // enough for 512.
      EXPECT_EQ(packet[4], static_cast<uint8_t>(57 * k + 1)) << "packet " << k;
    }
  }
}

}  // namespace

#endif
