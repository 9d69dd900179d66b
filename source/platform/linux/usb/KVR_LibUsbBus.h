#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KVR_LibUsbEvents.h"
#include "zel/usb/KVR_UsbBackend.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"

class KVR_BusContext;
class KVR_LibUsbTransfert;

// What a libusb bus runs on: its backend and, when it has asynchronous
// transfers, its event thread. A base class of the buses so that both
// outlive the USB bus base, whose destructor still lets go of pipes (those
// handed to awaited devices) that refer to the backend.
class KVR_LibUsbBusPlatform {
 protected:
  KVR_LibUsbBusPlatform(std::shared_ptr<KVR_UsbBackend> backend, bool withEventThread);
  ~KVR_LibUsbBusPlatform();

  // The present devices of the vendor ids 0x6244 and 0x0962; false with
  // the mapped error (busName prefixes the error line).
  bool listMakerDevices(std::vector<KVR_UsbDeviceInfo>& devices, const char* busName) const;

  // Null when libusb could not start; then m_startError tells why.
  std::shared_ptr<KVR_UsbBackend> m_backend;
  std::unique_ptr<KVR_LibUsbEvents> m_events;
  KVR_ErrorCode m_startError = KVR_Error_NoError;
};

// The USB bus of the maker's devices on libusb (type 0). It lists the
// present devices of the vendor ids 0x6244 and 0x0962, one
// KVR_LibUsbTransfert each, with paths of the form
// "USB#VID_6244&PID_0481#BUS001&PORT1.4&ADDR007". Its event thread
// "KVR_UsbEvents" completes the asynchronous transfers and delivers the
// hot-plug notices of vendor 0x6244 when the system has them; the notices
// only queue the bus's arrival and removal jobs, which open and retry on
// the library pool, so nothing blocks the event thread. Removals are
// reported exactly when the hot-plug registration succeeded; otherwise the
// devices search for one another as on a platform without notices.
//
// Without libusb (no USB file system, no memory) the bus is still built and
// every enumeration fails with the error libusb gave at start.
//
// Destruction: the notices stop, the jobs are withdrawn, the devices are
// closed while the event thread still completes what they have in flight,
// then the event thread stops; none of it waits for hardware.
class KVR_LibUsbBus : private KVR_LibUsbBusPlatform, public KVR_ZelUsbBus, private KVR_UsbHotplugListener {
 public:
  static constexpr uint16_t OtherVendorId = 0x0962;

  // On libusb.
  KVR_LibUsbBus();
  // On the given backend, shared with the caller (a test checks its fake
  // once the bus is gone).
  explicit KVR_LibUsbBus(std::shared_ptr<KVR_UsbBackend> backend);
  ~KVR_LibUsbBus() override;

  KVR_BusType getBusType() const override { return KVR_BusType_ZelUsb; }
  bool isRemovalReported() const override;
  // Refuses the event thread with 63 unless allowPlatformThread.
  bool checkCallingThread(KVR_Device* device, bool allowPlatformThread) override;
  KVR_UsbTransfert* findUsbTransfert(uint32_t vendorId, uint32_t productId, const std::string& serial) override;
  bool fillUsbTransfert() override;

  // Whether the vendor id is one this bus lists.
  static bool isListedVendor(uint16_t vendorId);

  // Whether a bus of this class that uses that library context has a device
  // built on the pipe of that path, so that another bus of the same library
  // leaves the device alone. Any thread; takes the list lock of those buses.
  static bool isPathDriven(const KVR_BusContext& context, const std::string& path);

 private:
  void start();
  KVR_LibUsbTransfert* newTransfert(const KVR_UsbDeviceInfo& info);
  void onUsbDeviceHotplug(const KVR_UsbDeviceInfo& info, bool arrived) override;

  // Held by each notice while it runs; the destructor takes it to wait for
  // the one in progress before it stops them.
  std::mutex m_noticeMutex;
  bool m_detached = false;
};
