#pragma once

#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane2/KVR_Brane2.h>
#include <kavrone/zel/models/brane2/KVR_Brane2Facts.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbZelDhRsaCryptography.h>
#include <kavrone/zel/usb/KVR_ZelUsbAsyncCipherBootloaderDevice.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The name of the Brane2C's firmware holder (its row's), shared by the model
// and its bootloader.
struct KVR_Brane2C_Firmware {
  static constexpr const char* FirmwareHolder = kvr_brane2_facts::Brane2C.firmwareHolder.name;
};

// The Brane2C (product id 0x521, device type 39 "BRANE2C"): one output-only
// DMX universe of 128-slot frames enciphered by the 512-bit Diffie-Hellman
// channel cipher (RSA modulus of key-data holder "KVR_Brane2C"), a computed
// stand-alone show, the front panel's three functions and one external
// port, and the Brane2 button settings in a 422-byte block. Like the other
// Brane2 models it re-enumerates under the same serial number after taking
// a settings block: a store or a restore waits for it and the same object
// takes over its new pipe.
//
// Block (little endian): the 32-byte header, DMX timings of universe 0
// (36), start scene after power-up (84, u16, scene index minus one), dimmer
// range (91), color mode (92), color/dimmer memory (93), port function
// (94), the button program (96, its hold time at 276), start scene after
// switch-on (282, u16, position in the switch-on scene list minus one).
//
// The family's settings code works on the Brane2A's places: the model hands
// it a copy of those fields (pSettingsBlock) and takes them back when the
// outermost settings operation ends.
class KVR_API KVR_Brane2C : public KVR_UsbModel<KVR_Brane2C, KVR_Brane2Model<KVR_Brane2C, KVR_Brane2AC>>,
                            public KVR_Brane2C_Firmware,
                            public KVR_SettingsBlockCopy<KVR_Brane2C, kvr_brane2_facts::Brane2C.settingsBlockSize>,
                            public KVR_CsaSpecificationTemplate<KVR_Brane2C>,
                            public KVR_UsbIoPortDevice<2>,
                            public KVR_UsbZelDhRsaCryptography<512> {
 public:
  class KVR_Brane2DmxUniverse;

  static constexpr const KVR_UsbModelFacts& Facts = kvr_brane2_facts::Brane2C;
  static constexpr uint32_t TimingsOffset = 36;
  static constexpr uint32_t TimingUniverses = 1;
  static constexpr uint32_t PowerUpSceneOffset = 84;
  static constexpr uint32_t DimmerRangeOffset = 91;
  static constexpr uint32_t ColorModeOffset = 92;
  static constexpr uint32_t ColorDimmerOffset = 93;
  static constexpr uint32_t PortFunctionOffset = 94;
  static constexpr uint32_t ProgramOffset = 96;
  static constexpr uint32_t HoldTimeOffset = ProgramOffset + KVR_Brane2Program::HoldTimeOffset;
  static constexpr uint32_t SwitchOnSceneOffset = 282;
  static constexpr uint32_t IoRefreshPeriodMs = 10;
  // The pause after the device came back from taking a settings block.
  static constexpr uint32_t SettleDelayMs = 500;
  static constexpr unsigned int FirmwareVersion = kvr_brane2_facts::Brane2CFirmware;
  static constexpr const char* DefaultName = "Brane2";
  static constexpr const char* KeyHolder = "KVR_Brane2C";

  KVR_Brane2C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Brane2C() override;

  // The default block; bytes 0 to 11 are the device's when written.
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // USB identity, facets, ranges and picture: the row (Facts).
  // Polls request 0x26 for at most BusyWaitLimitMs (then 17).
  bool waitWhileBusy() override { return KVR_Brane2::waitWhileBusy(*this); }

  // Maker's device base. No serial-number range is known for the model.
  // The 422-byte block from the device unless the copy is current.
  bool updateParameters(bool full) override;
  // Applies a block the caller gives: 28 for one shorter than 422 bytes.
  bool importSettingsBlock(const std::vector<unsigned char>& block) { return pImportSettingsBlock(block); }
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override { return importSettingsBlock(block); }

  // Settings: the line's store and restore (KVR_Brane2Model). A store
  // whose identity words differ from the device's gives 31 and writes
  // nothing; a restore whose write fails gives the write's error and
  // nothing restarts. The family's items, with "Color Mode" (38) whatever the firmware.
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // Port function: block byte 94.
  uint8_t getPortFunction() override { return m_settingsBlock[PortFunctionOffset]; }
  uint8_t setPortFunction(uint8_t function) override { return m_settingsBlock[PortFunctionOffset] = function; }

  // DMX (KVR_Brane2Model): universe 0 only (24 for another); timings of
  // universe 0 only (23 for another).

  // I/O ports.
  uint32_t getInputMask() override { return 1; }
  unsigned int getFunctionCount() override { return 3; }
  // "Right", "Left", "MODE/ON/OFF"; 23 and empty beyond.
  std::string getFunctionName(unsigned int index) override;

  // Cipher.
  const unsigned char* getPublicModulus() override { return pLoadPublicModulus(KeyHolder); }

 protected:
  // The settings read, the generation's initialisation, then when full the
  // key agreement and the device's DMX mode 2.
  bool initialize(bool full) override;
  uint8_t* pSettingsBlock() override { return m_familyView.data(); }
  // The model's own block copy, at the model's places.
  uint8_t* pModelBlock() { return m_settingsBlock.data(); }

 private:
  // Hands the family its places while the outermost settings operation
  // runs, and takes them back at its end.
  class FamilyScope;

  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  template <class, class>
  friend class KVR_Brane2Model;
  // With the device mutex held.
  void setSettingsBlock(const uint8_t* block);

  // The family's fields at the places it knows, valid inside a FamilyScope.
  std::array<uint8_t, KVR_Brane2AC::MinimumBlockSize> m_familyView{};
  int m_familyDepth = 0;
};

// The Brane2C universe: 128-slot frames through the model's cipher, Output
// only.
class KVR_API KVR_Brane2C::KVR_Brane2DmxUniverse : public KVR_Brane2CipherUniverse<KVR_Brane2C, 128> {
 public:
  explicit KVR_Brane2DmxUniverse(KVR_Brane2C* owner);
  ~KVR_Brane2DmxUniverse() override;
};

// The Brane2C in its bootloader (product id 0x520, device type 40
// "BRANE2C_BL"): it takes the model's images, each after its 128-byte block,
// waiting while the device programs. It shows the Brane2B picture.
class KVR_API KVR_Brane2C_BL
    : public KVR_UsbBootloaderModel<KVR_Brane2C, KVR_Brane2C_BL, KVR_ZelUsbAsyncCipherBootloaderDevice<0>, 6>,
      public KVR_Brane2C_Firmware {
 public:
  KVR_Brane2C_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The Brane2B's picture, not the row's.
  std::string getSVG() const override;
};
