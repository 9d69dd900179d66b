#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_ModelFirmware.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane3/KVR_Brane3A.h>
#include <kavrone/zel/models/brane3/KVR_Brane3Facts.h>
#include <kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h>

#include <string>

// The Brane3A in its bootloader (product id 0x480, device type 42
// "BRANE3_BL"): it takes the model's images, each after its 128-byte block.
// The image tables of both the model and its bootloader are registered under
// FirmwareHolder. Declared before the model, it names the model's row
// directly.
class KVR_API KVR_Brane3A_BL
    : public KVR_UsbBootloaderModel<KVR_ModelRow<kvr_brane3_facts::Brane3AUsb>, KVR_Brane3A_BL,
                                    KVR_ZelUsbCipherBootloaderDevice<0>, 7>,
      public KVR_Brane3A_Firmware {
 public:
  // The model's row.
  static constexpr const KVR_UsbModelFacts& Facts = kvr_brane3_facts::Brane3AUsb;
  static constexpr const char* FirmwareHolder = Facts.firmwareHolder.name;

  KVR_Brane3A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The channel names as the model gives them: a channel outside 0 to 2
  // records 28 with the model's text, not the bootloader base's.
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) override { return KVR_ModelChannelName(channel); }
};
