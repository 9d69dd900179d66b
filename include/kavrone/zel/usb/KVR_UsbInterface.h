#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <string>

// The USB identity facet (type 0, "USB") of every USB device class of the
// maker: the application devices and the bootloader devices.
class KVR_API KVR_UsbInterface : public KVR_Interface {
 public:
  KVR_UsbInterface() : KVR_Interface(KVR_InterfaceType_Usb) {}
  ~KVR_UsbInterface() override = default;

  std::string getInterfaceName() const override { return "USB"; }
  // The model's application or bootloader product id.
  virtual uint32_t getProductId() = 0;
  // 0x6244 for the maker's devices.
  virtual uint32_t getVendorId() = 0;
  virtual std::string getUsbDescriptorProductName() = 0;
  virtual std::string getPath() = 0;
};
