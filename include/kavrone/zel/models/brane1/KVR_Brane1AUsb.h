#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane1/KVR_Brane1A.h>
#include <kavrone/zel/models/brane1/KVR_Brane1Facts.h>
#include <kavrone/zel/models/brane1/KVR_Brane1Usb.h>
#include <kavrone/zel/usb/KVR_ZelUsbBootloaderDevice.h>

#include <cstdint>
#include <string>
#include <vector>

// The holder of the Brane1A's firmware images (plain device code, taken by
// the plain bootloader); the images come from the firmware image registry.
class KVR_API KVR_Brane1A_Firmware {
 public:
  virtual ~KVR_Brane1A_Firmware() = default;
};

// The Brane1A interface on USB (product id 0x401, device type 31 "BRANE1"):
// two output universes whose frames are blocking bulk writes, the 96-byte
// settings block in 64-byte pieces, sunrise and sunset parameters kept by
// the device (request 0x16). Its bootloader is KVR_Brane1A_BL (0x400).
//
// Firmware 0x119 to 0x121 is compatible (0x121 is the library's); from
// 0x120 on the device is asked about a version above the range.
//
// The store writes the block with the generation's writer (the device's
// word at offset 36 kept), then "Show1\conf.ini" when it changed and the
// pending infrared table, and restarts the device when anything was
// written unless told not to.
class KVR_API KVR_Brane1AUsb : public KVR_UsbModelRowNames<kvr_brane1_facts::Brane1AUsb>,
                               public KVR_Brane1UsbVariant<KVR_Brane1AUsb, KVR_Brane1A>,
                               public KVR_SettingsBlockCopy<KVR_Brane1AUsb, KVR_Brane1A::BlockSize, KVR_Brane1UsbBlockRead>,
                               public KVR_Brane1A_Firmware {
 public:
  static constexpr const char* KeyHolder = "KVR_Brane1AUsb";
  static constexpr uint32_t MinSerialNumber = Facts.serials.min;
  static constexpr uint32_t MaxSerialNumber = Facts.serials.max;
  static constexpr uint32_t MinFirmwareVersion = Facts.firmware.min;
  static constexpr uint32_t MaxFirmwareVersion = Facts.firmware.max;
  // From this firmware on the device answers about its compatibility.
  static constexpr uint32_t AskedFromFirmware = 0x120;

  KVR_Brane1AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Brane1AUsb() override;

  // USB identity, the device's picture, the serial and firmware ranges: the
  // row (Facts); the facets: the line base's; the block size: the family.

  // Maker's device base.
  bool isBackEndVersionCheckSupported() override { return getDeviceFirmwareVersion() >= AskedFromFirmware; }
  // Reads the block while the settings are not synchronised,
  // then setSettingsBlock: all under the device mutex, 12 while the
  // communication is closed, the buffer wiped after.
  bool updateParameters(bool) override { return pReadSettingsBlockOnce(); }
  // The family's copy and header, the device's word, erased records cleared.
  bool setSettingsBlock(const uint8_t* block) override;

  // Settings: the family's values, items and reload.
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  // The family's defaults, with the device's word at offset 36.
  bool restoreDefaultSettings(bool noRestart) override;

  // Firmware management.
  bool pCanUpdatefirmware() const override { return true; }

  // DMX: universes 0 and 1, else 24.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  bool setDmxIoMode() override { return KVR_ZelTesminNxpDevice::setDmxIoMode(); }
  using KVR_ZelDevice::setDmxIoMode;
  // Universe timings, the family's: the Brane1A keeps no line timings, so
  // nothing changes and nothing is sent.

  // Clock: sunrise and sunset parameters kept by the device.
  bool getSunriseSunsetParam(int& timeZoneMinutes, double& latitude, double& longitude) override;
  bool setSunriseSunsetParam(const int& timeZoneMinutes, const double& latitude, const double& longitude) override;

  // The device's network side is looked for by a network bus, which the
  // USB model does not have.
  using KVR_UsbEthernetInterface::checkNetworkConnection;

 protected:
  bool initialize(bool full) override { return pInitializeModel(full); }

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;

};

// The Brane1A's bootloader (product id 0x400, device type 32 "BRANE1_BL"):
// the model's plain images in 256-byte blocks; no production image.
class KVR_API KVR_Brane1A_BL
    : public KVR_UsbBootloaderModel<KVR_Brane1AUsb, KVR_Brane1A_BL, KVR_ZelUsbBootloaderDevice, -1>,
      public KVR_Brane1A_Firmware {
 public:
  KVR_Brane1A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The channel names as the model gives them: a channel outside 0 to 2
  // records 28 with the model's text, not the bootloader base's.
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) override { return KVR_ModelChannelName(channel); }
};
