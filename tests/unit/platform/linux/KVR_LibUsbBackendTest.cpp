/*
 * Runs the real libusb backend on the machine's own devices, so the checks have to hold for an
 * empty list as well as a full one. The listing is checked first, on the test's thread. The event
 * thread is then started over the same backend, given a hotplug listener and stopped again.
 */
#ifdef KAVRONE_WITH_LIBUSB

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/linux/usb/KVR_LibUsbBackend.h"
#include "platform/linux/usb/KVR_LibUsbEvents.h"

namespace {

class NullHotplugListener : public KVR_UsbHotplugListener {
 public:
  void onUsbDeviceHotplug(const KVR_UsbDeviceInfo&, bool) override {}
};

// The real libusb on whatever this machine has (often nothing): the listing
// works and the event thread, blocked in libusb, ends when it is stopped.
TEST(KVR_LibUsbBackendTest, ListsPresentDevicesAndItsEventThreadStops) {
  std::unique_ptr<KVR_LibUsbBackend> backend = KVR_LibUsbBackend::create();
  if (!backend) GTEST_SKIP() << "libusb cannot start here (no USB file system): " << KVR_Object::getLastError();
  std::vector<KVR_UsbDeviceInfo> devices;
  ASSERT_EQ(backend->listDevices(devices), KVR_UsbResult_Success);
  for (const KVR_UsbDeviceInfo& device : devices) {
    EXPECT_EQ(device.descriptor[1], 1) << "a device descriptor";
    char head[40];
    char tail[16];
    std::snprintf(head, sizeof(head), "USB#VID_%04X&PID_%04X#BUS%03u&PORT", device.vendorId(), device.productId(),
                  device.busNumber);
    // Address 7 gives "&ADDR007". The port chain between head and tail depends on how the machine
    // is wired, so it is left out of the comparison.
    std::snprintf(tail, sizeof(tail), "&ADDR%03u", device.address);
    std::string path = KVR_UsbDevicePath(device);
    EXPECT_EQ(path.rfind(head, 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - std::string(tail).size()), tail) << path;
  }
  KVR_LibUsbEvents events(*backend);
  ASSERT_TRUE(events.start());
  NullHotplugListener listener;
  // Registration has to succeed exactly where the backend reports hotplug, so the test fits
  // systems with and without it.
  EXPECT_EQ(events.registerHotplug(0x6244, &listener), backend->hasHotplug());
  // Stopping also ends the hotplug registration, which matters because the listener is a local
  // that is destroyed before the events object.
  events.stop();
  EXPECT_FALSE(events.isRunning());
  EXPECT_FALSE(events.isHotplugRegistered());
}

}  // namespace

#endif  // KAVRONE_WITH_LIBUSB
