#pragma once

#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane2/KVR_Brane2.h>
#include <kavrone/zel/models/brane2/KVR_Brane2Facts.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbZelDhRsaCryptography.h>
#include <kavrone/zel/usb/KVR_ZelUsbAsyncCipherBootloaderDevice.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The name of the Brane2B's firmware holder (its row's), shared by the model
// and its bootloader.
struct KVR_Brane2B_Firmware {
  static constexpr const char* FirmwareHolder = kvr_brane2_facts::Brane2B.firmwareHolder.name;
};

// The Brane2B (product id 0x501, device type 37 "BRANE2B"): one output-only
// DMX universe enciphered by the 512-bit Diffie-Hellman channel cipher (RSA
// modulus of key-data holder "KVR_Brane2B"), computed stand-alone shows,
// four panel functions and an 808-byte settings block that holds its button
// program. Like the Brane2A it re-enumerates under the same serial number
// after taking a settings block. Its settings exist from firmware 0x92 on.
//
// Block (little endian): the 32-byte header, DMX timings of universes 0 to
// 2 (36), start scene after power-up (84, u16, scene index minus one),
// dimmer range (91), color/dimmer memory (93), the button program (98),
// start scene after switch-on (284, u16, position in the switch-on scene
// list minus one).
class KVR_API KVR_Brane2B : public KVR_Brane2,
                            public KVR_UsbModel<KVR_Brane2B, KVR_Brane2Model<KVR_Brane2B, KVR_ZelVarlowNxpDevice>>,
                            public KVR_Brane2B_Firmware,
                            public KVR_SettingsBlockCopy<KVR_Brane2B, kvr_brane2_facts::Brane2B.settingsBlockSize>,
                            public KVR_UsbCsaDevice,
                            public KVR_CsaSpecificationTemplate<KVR_Brane2B>,
                            public KVR_UsbIoPortDevice<2>,
                            public KVR_UsbZelDhRsaCryptography<512>,
                            public KVR_SettingItemChanger {
 public:
  class KVR_Brane2DmxUniverse;

  static constexpr const KVR_UsbModelFacts& Facts = kvr_brane2_facts::Brane2B;
  static constexpr uint32_t TimingsOffset = 36;
  static constexpr uint32_t TimingUniverses = 3;
  static constexpr uint32_t PowerUpSceneOffset = 84;
  static constexpr uint32_t DimmerRangeOffset = 91;
  static constexpr uint32_t ColorDimmerOffset = 93;
  static constexpr uint32_t ProgramOffset = 98;
  static constexpr uint32_t SwitchOnSceneOffset = 284;
  static constexpr uint32_t IoRefreshPeriodMs = 10;
  static constexpr uint32_t SettleDelayMs = 100;
  // The first firmware with settings.
  static constexpr unsigned int SettingsFirmware = kvr_brane2_facts::Brane2BSettingsFirmware;
  // The first firmware that answers the back-end version check.
  static constexpr unsigned int VersionCheckFirmware = 0x93;
  static constexpr const char* DefaultName = "Brane2+";
  static constexpr const char* KeyHolder = "KVR_Brane2B";

  // Setting ids.
  enum : uint32_t {
    SUID_OffMode = 28,
    SUID_SceneMode = 29,
    SUID_DimmerMode = 30,
    SUID_ColorMode = 31,
    SUID_SwitchOnMode = 32,
    SUID_SwitchOnScene = 33,
    SUID_PowerUpMode = 34,
    SUID_DimmerRange = 35,
    SUID_ColorDimmerMemory = 36,
  };

  KVR_Brane2B(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Brane2B() override;

  // The default block; bytes 0 to 11 are the device's when written.
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // USB identity, facets, ranges and picture: the row (Facts).
  // Polls request 0x26 for at most 5000 ms (then 17).
  bool waitWhileBusy() override { return KVR_Brane2::waitWhileBusy(*this); }
  bool isBackEndVersionCheckSupported() override { return getDeviceFirmwareVersion() >= VersionCheckFirmware; }

  // Maker's device base.
  bool updateParameters(bool full) override;
  // Applies a block the caller gives: 28 for one shorter than 808 bytes.
  bool importSettingsBlock(const std::vector<unsigned char>& block) { return pImportSettingsBlock(block); }
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override { return importSettingsBlock(block); }
  KVR_Brane2BButtonState getButtonState() const { return m_state; }

  // Settings: the line's store and restore (KVR_Brane2Model); the restore
  // reads nothing back. Items: none below firmware 0x92.
  static constexpr bool ReloadsAfterRestore = false;
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;
  void refreshModeItems();
  std::vector<KVR_Variant> getSwitchOnModeChoices() const;
  std::vector<KVR_Variant> getPowerUpModeChoices() const;

  // DMX (KVR_Brane2Model): universe 0 only (24 for another); timings of
  // universes 0 to 2.

  // I/O ports.
  uint32_t getInputMask() override { return 255; }
  unsigned int getFunctionCount() override { return 4; }
  // "Next", "Previous", "Mode", "On/Off"; empty beyond.
  std::string getFunctionName(unsigned int index) override;

  // Cipher.
  const unsigned char* getPublicModulus() override { return pLoadPublicModulus(KeyHolder); }

 protected:
  // The settings read, the generation's initialisation, then when full the
  // key agreement and the device's DMX mode 2.
  bool initialize(bool full) override;

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  template <class, class>
  friend class KVR_Brane2Model;
  // With the device mutex held.
  void setSettingsBlock(const uint8_t* block);
  void decodeButtonProgram();
  void encodeButtonProgram();
  KVR_SettingItem* pItem(uint32_t id);

  KVR_Brane2BButtonState m_state;
};

// The Brane2B universe: frames through the model's cipher, Output only.
class KVR_API KVR_Brane2B::KVR_Brane2DmxUniverse : public KVR_Brane2CipherUniverse<KVR_Brane2B, 512> {
 public:
  explicit KVR_Brane2DmxUniverse(KVR_Brane2B* owner);
  ~KVR_Brane2DmxUniverse() override;
};

// The Brane2B in its bootloader (product id 0x500, device type 38
// "BRANE2B_BL"): it takes the model's images, each after its 128-byte block,
// waiting while the device programs.
class KVR_API KVR_Brane2B_BL
    : public KVR_UsbBootloaderModel<KVR_Brane2B, KVR_Brane2B_BL, KVR_ZelUsbAsyncCipherBootloaderDevice<0>, 5>,
      public KVR_Brane2B_Firmware {
 public:
  KVR_Brane2B_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
