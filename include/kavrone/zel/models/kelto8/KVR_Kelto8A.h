#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/kelto8/KVR_Kelto8AC.h>
#include <kavrone/zel/models/kelto8/KVR_Kelto8Facts.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_UsbRtc.h>
#include <kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h>

#include <cstdint>
#include <string>

// The name of the Kelto8A's firmware holder (its row's), shared by the model
// and its bootloader: one enciphered image and its 128-byte key block per
// release channel.
struct KVR_Kelto8A_Firmware {
  static constexpr const char* HolderName = kvr_kelto8_facts::Kelto8A.firmwareHolder.name;
};

// The Kelto8A (product id 0x421, device type 18 "KELTO8A"): the Kelto8 with
// a computed stand-alone show store, the device clock and the start-scene
// setting. Firmware 0x109 to 0x112 is driven; from 0x110 the clock takes
// weekday daylight-saving rules, from 0x109 a show is erased by filling.
//
// Every successful store or restore of the settings restarts the device,
// which takes the new block only then; a restart needs the device's bus.
class KVR_API KVR_Kelto8A : public KVR_UsbModel<KVR_Kelto8A, KVR_Kelto8ACModel<KVR_Kelto8A>>,
                            public KVR_Kelto8A_Firmware,
                            public KVR_UsbCsaDevice,
                            public KVR_UsbRtc,
                            public KVR_CsaSpecificationTemplate<KVR_Kelto8A>,
                            public KVR_SettingItemChanger {
 public:
  static constexpr const KVR_UsbModelFacts& Facts = kvr_kelto8_facts::Kelto8A;
  static constexpr uint32_t SUID_StartScene = 28;
  // From this firmware on the clock takes weekday rules.
  static constexpr unsigned int WeekdayRuleFirmware = 0x110;
  // From this firmware on a show is erased by filling the memory.
  static constexpr unsigned int FillEraseFirmware = 0x109;

  KVR_Kelto8A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto8A() override;

  // USB identity, facets, ranges and picture: the row (Facts). The facets:
  // the show store (5) and the clock (8) while Open, the rest as the Kelto8.
  // The universes and the firmware answers: KVR_Kelto8AC and the row's
  // holder.

  // Settings (KVR_BlockSettingsWrites). The store writes the block and
  // restarts the device whatever noRestart says; the restore writes the
  // defaults, restarts and reads the block back. A failed write restarts
  // nothing.
  static constexpr bool RestartsAfterRestore = true;
  // "Name", the clock items, "Starting Scene", "Invert DMX1/DMX2".
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;


  // Clock: 1 below WeekdayRuleFirmware, 2 from it on.
  int getDstRuleLevel() override;
  // Stand-alone limits: filling erases only from FillEraseFirmware on.
  bool isShowErasedByFilling() const override;

 protected:
  // The settings read, then the Kelto8's.
  bool initialize(bool full) override;

 private:
  template <class, class>
  friend class KVR_BlockSettingsWrites;
  bool pRestartsAfterStore(bool) const { return true; }
};

// The Kelto8A's bootloader (product id 0x420, device type 17 "KELTO8A_BL"):
// it takes the model's images, each after its 128-byte key block.
class KVR_API KVR_Kelto8A_BL
    : public KVR_UsbBootloaderModel<KVR_Kelto8A, KVR_Kelto8A_BL, KVR_ZelUsbCipherBootloaderDevice<0>, 0>,
      public KVR_Kelto8A_Firmware {
 public:
  KVR_Kelto8A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
