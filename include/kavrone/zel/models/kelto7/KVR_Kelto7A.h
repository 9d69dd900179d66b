#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/shows/KVR_SsaSpecificationTemplate.h>
#include <kavrone/zel/common/KVR_FamilyConfFile.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_TesminSettings.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/common/KVR_UsbNamedFunctionPort.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7Facts.h>
#include <kavrone/zel/usb/KVR_DmxTuningKelto7A.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbSsaDevice.h>
#include <kavrone/zel/usb/KVR_ZelTesminNxpDevice.h>
#include <kavrone/zel/usb/KVR_ZelUsbBootloaderDevice.h>
#include <kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The firmware holder the Kelto7A and its bootloader share: three plain
// images (no key block) registered under FirmwareHolder.
class KVR_Kelto7A_Firmware {};

// The Kelto7A on USB (product id 0x411, device type 12 "KELTO7A"): three DMX
// universes that each receive or send, with line timing on every universe,
// the device clock, sampled stand-alone shows stored as files the device
// serves itself, two bytes of port state with three named functions, and
// DMX frames enciphered with AES-256-CBC under a fixed key. Its bootloader is
// KVR_Kelto7A_BL (0x410).
//
// A full open is granted only to the host programs with software code 1 or
// 10, and needs the key data items AES_KEY and AES_IV of holder KeyHolder
// (19 without them); a partial open needs neither.
//
// Settings: a 96-byte block in flash (serial number and identity words,
// name and password, the daylight-saving dates at 40 and 42, the time zone at
// 48, latitude and longitude at 56 and 64, the raw timings of universe u at
// 72 + 8 u), read as 64-byte pieces of request 0x02 at their byte offsets,
// and the 13-byte show configuration "Show1\conf.ini" of the device's file
// store, read on first use. A store writes the block while it is not the
// device's, the configuration when a setting of it changed and the built-in
// infrared table when a return to it is pending, then restarts the device
// when anything was written (unless noRestart). Neither the block nor the
// configuration is ever logged.
//
// Threads: the settings read, store and restore run under the device mutex;
// the setting values take no lock of their own (the items call them under
// theirs).
class KVR_API KVR_Kelto7A : public KVR_UsbModelRowNames<kvr_kelto7_facts::Kelto7A>,
                            public KVR_UsbModel<KVR_Kelto7A, KVR_ModelFirmware<KVR_Kelto7A, KVR_ZelTesminNxpDevice>>,
                            public KVR_SettingsBlockCopy<KVR_Kelto7A, kvr_kelto7_facts::Kelto7A.settingsBlockSize,
                                                         KVR_SettingsReadPolicy{.checksPipe = false, .wipesRead = true}>,
                            public KVR_UsbSsaDevice,
                            public KVR_SsaSpecificationTemplate<KVR_Kelto7A>,
                            public KVR_UsbNamedFunctionPort<KVR_Kelto7A, KVR_UsbIoPortDevice<2>>,
                            public KVR_TesminSettings,
                            public KVR_SettingItemChanger,
                            public KVR_UsbStorageSize,
                            public KVR_Kelto7A_Firmware {
 public:
  class Kelto7AUsbDmxUnivers;
  using Kelto7ADmxTuning = KVR_DmxTuningKelto7A;

  static constexpr const char* KeyHolder = "KVR_Kelto7A";
  static constexpr uint32_t MinSerialNumber = Facts.serials.min;
  static constexpr uint32_t MaxSerialNumber = Facts.serials.max;
  static constexpr uint32_t MinFirmwareVersion = Facts.firmware.min;
  static constexpr uint32_t MaxFirmwareVersion = Facts.firmware.max;
  static constexpr uint32_t BlockSize = Facts.settingsBlockSize;
  // The block travels in pieces of this size, wValue the piece's offset.
  static constexpr uint32_t BlockPiece = 64;
  static constexpr uint32_t Word36Offset = 36;
  static constexpr uint32_t TimingsOffset = 72;
  static constexpr uint32_t UniverseCount = 3;
  static constexpr uint32_t IoRefreshPeriodMs = 10;
  // The largest forced fade time the configuration holds: 65535 / 25 s.
  static constexpr int MaxFadeSeconds = 2621;
  // The host programs a full open is granted to.
  static constexpr int32_t ProgramCodes[] = {1, 10};

  KVR_Kelto7A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto7A() override;

  // USB identity, facets (DMX I/O, ports, both stand-alone kinds, clock and
  // files while Open), ranges and picture: the row (Facts).
  bool isSwitchErrorExpected() override { return true; }

  // Maker's device base.
  // Firmware above 0x120 is asked whether it works with this library.
  bool isBackEndVersionCheckSupported() override;
  // Reads the block while the settings are not synchronised: the device
  // fields take its header (erased fields cleared) and word 36. The read
  // itself refuses a missing pipe (48); the buffer is wiped after.
  bool updateParameters(bool) override { return pReadSettingsBlockOnce(); }
  // 28 for fewer than 96 bytes (nothing changed); else the block is taken as
  // a read one, under the device mutex.
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override { return pImportSettingsBlock(block); }
  // In 64-byte pieces at their byte offsets, without pause; a failed piece
  // goes to the USB error handler.
  bool readSettingsBlock(uint8_t* block, uint32_t length) override;

  // Settings. Ids 0, 2 to 6 and 28 to 41; other ids have no value.
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  // Ids 28 to 41 mark the show configuration changed, every other id the
  // block; a forced fade time outside 1 to MaxFadeSeconds is refused with 23
  // and changes nothing.
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  // The configuration read again, then the block while it is not the
  // device's.
  bool reloadSettings() override;
  // The default block (the device's identity, the name "Kelto_7B"), the
  // default configuration, the pending infrared table, then unless
  // noRestart a restart. Memory takes the defaults written.
  bool restoreDefaultSettings(bool noRestart) override;
  void createSettingItems() override;

  // Firmware management.
  bool pCanUpdatefirmware() const override { return true; }

  // DMX.
  // 24 for an index of 3 or more.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return UniverseCount; }
  // The raw timings of universe index into the block copy; 23 past the
  // third universe.
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override;

  // I/O ports: the inputs of InputMask and the functions FunctionNames
  // (empty beyond).
  static constexpr uint32_t InputMask = 0xFF;
  static constexpr const char* FunctionNames[] = {"Next", "Previous", "Zone"};

  // Enciphers one frame packet with the fixed key; for the universes.
  bool encipherFrame(uint8_t* buffer, uint32_t length);

  // The device's file store holds as much as a show may take.
  uint64_t getStorageMemorySize() const override { return getShowMemorySize(); }

 protected:
  // The block, the generation's opening, the host-program gate, the key, the
  // device mode.
  bool initialize(bool full) override;
  // Files served by the device over vendor requests.
  KVR_FileManagerInterface* pCreateFileManager() override;

 private:
  class Cipher;

  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  static constexpr const char* ShortSettingsBlockText = "The settings block is shorter than the model's";

  // The loader: the block copy, the header into the device fields, erased
  // fields cleared, word 36 kept, the settings synchronised.
  void setSettingsBlock(const uint8_t* block);
  // The show configuration, loaded from the device the first time.
  uint8_t* pShowConfiguration();
  void pGetShowConfigurationValue(uint32_t id, KVR_Variant& value);
  bool pSetShowConfigurationValue(uint32_t id, const KVR_Variant& value);
  // Item 40 is usable exactly while a fade time is forced.
  void pUpdateFadeDurationItem();

  uint64_t m_word36 = 0;
  KVR_FamilyConfFile m_showConfiguration;
  std::unique_ptr<Cipher> m_cipher;
};

// One DMX port of the Kelto7A: input or output, no event input, no RDM; its
// timing set is created on first request and lives as long as the universe.
class KVR_API KVR_Kelto7A::Kelto7AUsbDmxUnivers : public KVR_ZelTesminNxpDevice::KVR_Kelto7UsbDmxUniverse {
 public:
  Kelto7AUsbDmxUnivers(uint16_t index, KVR_Kelto7A* owner, const KVR_DmxUniverseConfiguration* configuration);
  ~Kelto7AUsbDmxUnivers() override;

  bool isDmxTuningSupported() const override { return true; }
  // The same set on every call, made under the device mutex.
  KVR_DmxTuning* getTuning() override;
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override { return m_device->encipherFrame(buffer, length); }

 private:
  KVR_Kelto7A* const m_device;
  std::unique_ptr<Kelto7ADmxTuning> m_tuning;
};

// The Kelto7A's bootloader (product id 0x410, device type 11 "KELTO7A_BL"):
// plain images in 256-byte blocks; it takes no production image (19).
class KVR_API KVR_Kelto7A_BL
    : public KVR_UsbBootloaderModel<KVR_Kelto7A, KVR_Kelto7A_BL, KVR_ZelUsbBootloaderDevice, -1>,
      public KVR_Kelto7A_Firmware {
 public:
  KVR_Kelto7A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
