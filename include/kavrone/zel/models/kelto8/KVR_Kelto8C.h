#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/kelto8/KVR_Kelto8AC.h>
#include <kavrone/zel/models/kelto8/KVR_Kelto8Facts.h>
#include <kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h>

#include <cstdint>
#include <string>

// The name of the Kelto8C's firmware holder (its row's), shared by the model
// and its bootloader: one enciphered image and its 128-byte key block per
// release channel.
struct KVR_Kelto8C_Firmware {
  static constexpr const char* HolderName = kvr_kelto8_facts::Kelto8C.firmwareHolder.name;
};

// The Kelto8C (product id 0x431, device type 20 "KELTO8C"): the plain
// Kelto8, two enciphered DMX universes and the settings "Name" and
// "Invert DMX1/DMX2". Only firmware 0x108 is driven. Its settings store and
// restore never restart the device.
class KVR_API KVR_Kelto8C : public KVR_UsbModel<KVR_Kelto8C, KVR_Kelto8ACModel<KVR_Kelto8C>>,
                            public KVR_Kelto8C_Firmware,
                            public KVR_SettingItemChanger {
 public:
  static constexpr const KVR_UsbModelFacts& Facts = kvr_kelto8_facts::Kelto8C;

  KVR_Kelto8C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto8C() override;

  // USB identity, facets (those of the Kelto8), ranges and picture: the
  // row (Facts); the universes and the firmware answers: KVR_Kelto8AC and
  // the row's holder.

  // Settings (KVR_BlockSettingsWrites): the store writes the block, the
  // restore writes the defaults and reads the block back; neither restarts
  // the device. Items: "Name" and "Invert DMX1/DMX2".
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;


  // I/O ports: the eight inputs only; the Kelto8C names no function, and a
  // function's state is refused with 19 (the state is left as it was).
  unsigned int getFunctionCount() override { return 0; }
  std::string getFunctionName(unsigned int) override { return std::string(); }
  bool getFunctionState(unsigned int index, bool& active) override;

 private:
  template <class, class>
  friend class KVR_BlockSettingsWrites;
};

// The Kelto8C's bootloader (product id 0x430, device type 19 "KELTO8C_BL"):
// it takes the model's images, each after its 128-byte key block.
class KVR_API KVR_Kelto8C_BL
    : public KVR_UsbBootloaderModel<KVR_Kelto8C, KVR_Kelto8C_BL, KVR_ZelUsbCipherBootloaderDevice<0>, 0>,
      public KVR_Kelto8C_Firmware {
 public:
  KVR_Kelto8C_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
