#pragma once

#include "KVR_LibUsbTransfert.h"

// The pipe to one device of the secondary libusb bus (type 1): only blocking
// calls. It is the libusb pipe without an event thread, so the identity,
// the path, the string descriptors, the vendor requests and the blocking
// bulk transfers are those of KVR_LibUsbTransfert; what differs:
// - open() opens the device, resets it and opens it again, so the device
//   starts from a known state; a failed second open fails the open;
// - controlTransfer (raw control requests) fails with 19;
// - startAsynchronousTransfer and abortTransfer fail with 24: nothing is
//   ever in flight, isEndpointBusy and hasPendingTransfer answer false.
//
// Threads: as KVR_LibUsbTransfert; every operation holds the transfer's lock.
class KVR_LibUsbSyncTransfert : public KVR_LibUsbTransfert {
 public:
  // A closed pipe to the listed device.
  KVR_LibUsbSyncTransfert(KVR_UsbBackend& backend, const KVR_UsbDeviceInfo& device);

  bool open() override;
  bool controlTransfer(uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                       uint32_t length, uint32_t* transferred, uint32_t timeoutMs) override;
  bool startAsynchronousTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs) override;
  bool abortTransfer(uint8_t endpoint) override;
};
