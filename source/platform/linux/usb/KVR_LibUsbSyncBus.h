#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KVR_LibUsbBus.h"
#include "zel/usb/KVR_UsbBackend.h"
#include "kavrone/zel/usb/KVR_ZelUsbBus.h"

class KVR_LibUsbSyncTransfert;

// The secondary USB bus of the maker's devices on libusb (type 1,
// "ZelUsb-Secondary"): the same devices as the libusb bus of type 0
// (vendor ids 0x6244 and 0x0962, the same path form), driven only by
// blocking calls through KVR_LibUsbSyncTransfert. It has no thread of its
// own, no asynchronous transfers and no hot-plug notices: a device that
// goes away is noticed when a transfer fails (14 or 44), removals are not
// reported, and every thread may call its devices.
//
// No device is driven twice: the enumeration and the search leave out each
// device that a type-0 bus of the same library (the same bus context) has
// built a device on (KVR_LibUsbBus::isPathDriven). A device this bus opened
// first stays its own: the type-0 bus then finds it busy. When both buses
// enumerate for the first time at once, both may list a device; the system
// lets only one of them open it at a time (the other gets 16), and the next
// enumeration of this bus no longer offers it.
//
// Without libusb the bus is still built and every enumeration fails with the
// error libusb gave at start.
class KVR_LibUsbSyncBus : private KVR_LibUsbBusPlatform, public KVR_ZelUsbBus {
 public:
  // On libusb.
  KVR_LibUsbSyncBus();
  // On the given backend, shared with the caller.
  explicit KVR_LibUsbSyncBus(std::shared_ptr<KVR_UsbBackend> backend);
  ~KVR_LibUsbSyncBus() override;

  KVR_BusType getBusType() const override { return KVR_BusType_ZelUsbSecondary; }
  bool isRemovalReported() const override { return false; }
  bool checkCallingThread(KVR_Device*, bool) override { return true; }
  // Opens each candidate to compare its serial number; the match comes back
  // closed.
  KVR_UsbTransfert* findUsbTransfert(uint32_t vendorId, uint32_t productId, const std::string& serial) override;
  // A device whose pipe cannot be allocated is skipped (11 recorded).
  bool fillUsbTransfert() override;

 private:
  // The maker's devices present that no type-0 bus of this library drives.
  bool listOwnDevices(std::vector<KVR_UsbDeviceInfo>& devices);
  KVR_LibUsbSyncTransfert* newTransfert(const KVR_UsbDeviceInfo& info);
};
