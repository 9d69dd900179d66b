#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kavrone/zel/usb/KVR_UsbTransfert.h"
#include "sim/usb/SimUsbDevice.h"

class SimUsbHost;

// The pipe to one enumeration of a simulated device. After the device left
// (unplugged, dropped off, re-enumerated) every transfer fails with 14; the
// identity stays the one read at enumeration. setAsynchronous(false) makes
// it a transport of blocking transfers only (asynchronous starts fail with
// 19), as the synchronous transports are. Created by SimUsbHost.
class SimUsbTransfert : public KVR_UsbTransfert {
 public:
  ~SimUsbTransfert() override;

  void setAsynchronous(bool on) { m_asynchronous.store(on); }
  const std::shared_ptr<SimUsbDevice>& simDevice() const { return m_device; }

  bool open() override;
  void close() override;
  bool isOpen() const override { return m_open.load(); }
  bool controlTransfer(uint8_t requestType, uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                       uint32_t length, uint32_t* transferred, uint32_t timeoutMs) override;
  bool alternateTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                         uint32_t timeoutMs) override;
  bool bulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                    uint32_t timeoutMs) override;
  bool isAsynchronousTransferSupported() const override { return m_asynchronous.load(); }
  bool isEndpointBusy(uint8_t endpoint) override;
  bool hasPendingTransfer(bool in, bool out) override;
  bool startAsynchronousTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs) override;
  bool abortTransfer(uint8_t endpoint) override;
  uint32_t getProductId() const override { return m_productId; }
  uint32_t getVendorId() const override { return m_vendorId; }
  uint32_t getDeviceRelease() const override { return m_deviceRelease; }
  std::string getPath() const override { return m_path; }
  std::string getUsbDescriptorProductName() override { return m_product; }
  std::string getSerialNumber() override { return m_serial; }

 private:
  friend class SimUsbHost;
  SimUsbTransfert(SimUsbHost* host, std::shared_ptr<SimUsbDevice> device);

  // Whether the device of this enumeration is still there; else records 14.
  bool checkPresent();
  // The start of every transfer: present and open, else false with 14 or 15.
  bool checkUsable();
  void record(SimUsbLogEntry entry);
  // One blocking transfer: the fault it meets, else the device's answer
  // (ask, under the device's lock), then the caller's result, the log and
  // what the device does after.
  bool transfer(SimFault::Target target, int number, bool in, uint8_t* data, uint32_t length, uint32_t* transferred,
                uint32_t timeoutMs, SimUsbLogEntry entry, const std::function<SimAnswer(SimFirmware&)>& ask);

  SimUsbHost* m_host;
  std::shared_ptr<SimUsbDevice> m_device;
  uint64_t m_enumeration;
  std::string m_path;
  uint32_t m_vendorId;
  uint32_t m_productId;
  uint32_t m_deviceRelease;
  std::string m_product;
  std::string m_serial;
  std::atomic<bool> m_open{false};
  std::atomic<bool> m_asynchronous{true};
};
