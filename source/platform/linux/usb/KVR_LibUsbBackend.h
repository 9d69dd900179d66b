#pragma once

#include <memory>

#include "zel/usb/KVR_UsbBackend.h"

struct libusb_context;

// The backend on libusb-1.0, with a context of its own so that the library
// never shares libusb's default context with the host.
class KVR_LibUsbBackend : public KVR_UsbBackend {
 public:
  // A backend on a new context; null, with the mapped libusb error
  // recorded, when libusb cannot start (no USB file system, no memory).
  static std::unique_ptr<KVR_LibUsbBackend> create();
  // Call after every open handle was closed, every listed device (each
  // KVR_UsbDeviceInfo copy, so every pipe too) was dropped and the event
  // thread stopped: libusb's references cannot outlive its context.
  ~KVR_LibUsbBackend() override;
  KVR_LibUsbBackend(const KVR_LibUsbBackend&) = delete;
  KVR_LibUsbBackend& operator=(const KVR_LibUsbBackend&) = delete;

  int listDevices(std::vector<KVR_UsbDeviceInfo>& devices) override;
  int open(const std::shared_ptr<void>& device, void** handle) override;
  int setAutoDetachKernelDriver(void* handle, bool on) override;
  int claimInterface(void* handle, int interfaceNumber) override;
  int releaseInterface(void* handle, int interfaceNumber) override;
  void close(void* handle) override;
  int resetDevice(void* handle) override;
  int controlTransfer(void* handle, uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex,
                      uint8_t* data, uint16_t length, uint32_t timeoutMs) override;
  int bulkTransfer(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                   uint32_t timeoutMs) override;
  int getStringDescriptor(void* handle, uint8_t index, uint16_t languageId, uint8_t* data, int length) override;
  int submitAsynchronous(KVR_UsbAsynchronousRequest* request) override;
  int cancelAsynchronous(KVR_UsbAsynchronousRequest* request) override;
  void releaseAsynchronous(KVR_UsbAsynchronousRequest* request) override;
  int handleEvents() override;
  void interruptEvents() override;
  bool hasHotplug() const override;
  int registerHotplug(uint16_t vendorId, KVR_UsbHotplugListener* listener, int* registration) override;
  void deregisterHotplug(int registration) override;

 private:
  explicit KVR_LibUsbBackend(libusb_context* context) : m_context(context) {}

  libusb_context* m_context;
};
