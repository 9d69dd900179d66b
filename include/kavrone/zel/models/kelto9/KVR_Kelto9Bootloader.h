#pragma once

#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/usb/KVR_UsbTransfert.h>
#include <kavrone/zel/usb/KVR_ZelUsbBus.h>

#include <cstdint>

// The firmware side of a Kelto9 bootloader class: the images, key blocks,
// versions and dates of its model, answered from the model's firmware
// holder. Loader is the bootloader base the device speaks
// (KVR_ZelUsbCipherBootloaderDevice<0> or its polled variant); the class
// built on it gives the identity (product id, type, picture, model number).
template <class Loader>
class KVR_Kelto9Bootloader : public Loader {
 public:
  ~KVR_Kelto9Bootloader() override = default;

  const uint8_t* getFirmwareImage(KVR_FirmwareChannel channel) override { return m_firmware.getImage(channel); }
  const uint8_t* getFirmwareHeader(KVR_FirmwareChannel channel) override { return m_firmware.getBlock(channel); }
  uint32_t getFirmwareImageSize(KVR_FirmwareChannel channel) override { return m_firmware.getImageSize(channel); }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel channel) const override {
    return m_firmware.getVersion(channel);
  }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel channel) const override {
    return m_firmware.getDate(channel);
  }

 protected:
  // holder is the model's firmware holder name (a static string).
  KVR_Kelto9Bootloader(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus, const char* holder)
      : Loader(transfer, bus), m_firmware(holder) {}

 private:
  KVR_ModelFirmwareHolder m_firmware;
};
