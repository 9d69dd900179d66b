#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_PomelShared.h>
#include <kavrone/zel/common/KVR_SceneKeySettings.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane4/KVR_Brane4Facts.h>
#include <kavrone/zel/models/brane4/KVR_Brane4IoPort.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KVR_KeyDataEccCipher;

// The name of the Brane4A's firmware holder (its row's): the model and its
// bootloader (KVR_Brane4A_BL) both take their images from it.
struct KVR_Brane4A_Firmware {
  static constexpr const char* FirmwareHolder = kvr_brane4_facts::Brane4A.firmwareHolder.name;
};

// The Brane4A (product id 0x571, device type 49 "BRANE4A"): a one-universe
// output interface whose frames are enciphered by an ECDH-keyed stream (the
// device's static key is the key data item ECC_DEVICE_KEY of holder
// "KVR_Brane4A"; without a valid one a full open fails), computed
// stand-alone shows (show format 3 from firmware 0x90, 2 before), the
// six-byte port with the Color-Wheel, the touch-key controller "Capsens"
// and the 96-byte settings block (firmware below 0x90 keeps a 618-byte
// block whose first 96 bytes have the same layout).
//
// Storing the settings or restoring the defaults makes the device
// re-enumerate; the object waits for it and is open again afterwards.
class KVR_API KVR_Brane4A : public KVR_UsbModelRowNames<kvr_brane4_facts::Brane4A>,
                            public KVR_UsbModel<KVR_Brane4A, KVR_ModelFirmware<KVR_Brane4A, KVR_ZelVarlowNxpDevice>>,
                            public KVR_SettingsBlockCopy<KVR_Brane4A, kvr_brane4_facts::Brane4A.settingsBlockSize>,
                            public KVR_UsbCsaDevice,
                            public KVR_CsaSpecificationTemplate<KVR_Brane4A>,
                            public KVR_Brane4IoPort,
                            public KVR_Brane4A_Firmware,
                            public KVR_SettingItemChanger,
                            public KVR_FrameCipher {
 public:
  class KVR_Brane4DmxUniverse;

  static constexpr const char* KeyHolder = "KVR_Brane4A";
  // The row's holder name, as the class the bootloader shares gives it.
  using KVR_Brane4A_Firmware::FirmwareHolder;
  static constexpr uint32_t BlockSize = Facts.settingsBlockSize;
  static constexpr uint32_t OldBlockSize = 618;
  // From this firmware: the 96-byte block, show format 3, storeSettings and
  // the "White" item.
  static constexpr unsigned int NewBlockFirmware = 0x90;
  static constexpr uint32_t MinFirmwareVersion = Facts.firmware.min;
  static constexpr uint32_t MaxFirmwareVersion = Facts.firmware.max;

  // The setting ids of the maker's scene-key controllers.
  using enum KVR_SceneKeySettings::SettingUid;
  using SettingUid = KVR_SceneKeySettings::SettingUid;

  // Block offsets.
  static constexpr uint32_t UniverseConfigurationOffset = 36;
  static constexpr uint32_t CenterButtonOffset = 87;
  static constexpr uint32_t SceneParameterModeOffset = 88;
  static constexpr uint32_t ResetColorOffset = 89;
  static constexpr uint32_t LedLevelOffset = 92;
  static constexpr uint32_t LedFlagsOffset = 94;
  static constexpr uint32_t WhiteOffset = 95;
  // What the LED level field holds for a text outside the byte values.
  static constexpr uint16_t NoLedLevel = 0xFFFF;

  using Block = std::array<uint8_t, BlockSize>;

  KVR_Brane4A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Brane4A() override;

  // The choice lists, built on each call: the centre-button actions 0 to 4
  // (an empty named value from 5 on), the texts "0" to "255" and the
  // scene-parameter modes 0 to 2.
  static std::vector<KVR_Variant> getCenterButtonActionChoices();
  static KVR_Variant centerButtonActionChoice(int action);
  static std::vector<KVR_Variant> getByteValueChoices();
  static std::vector<KVR_Variant> getSceneParameterModeChoices();
  static KVR_Variant sceneParameterModeChoice(int mode);
  // The default block the library writes (its first twelve bytes are the
  // device's when written); the 618-byte one for firmware below 0x90.
  static Block defaultSettingsBlock();
  static std::vector<uint8_t> defaultOldSettingsBlock();

  // USB identity, facets (3, 4 and 5 while open), ranges and picture: the
  // row (Facts).
  // Bounded: false with 17 once the device stayed busy for 5000 ms.
  bool waitWhileBusy() override { return KVR_PomelSettings::waitWhileBusy(*this); }

  // Device.
  bool canRestart() override { return false; }

  // Maker's device base.
  // The block from the device unless the copy is current: 618 bytes below
  // firmware 0x90 (the first 96 kept), else 96. A failed read leaves the
  // copy and the mark as they were.
  bool updateParameters(bool full) override;
  // A block the caller gives: false for one shorter than 96 bytes (the copy
  // stays); else its first 96 bytes as if read from the device.
  bool pSetParameters(const std::vector<uint8_t>& bytes);

  // Computed shows: format 3 from firmware 0x90, else 2.
  uint32_t getShowFormatVersion() const override;

  // Settings.
  // Refused with 36 below firmware 0x90. The device is awaited, the block
  // written, and the object open again once the device is back.
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  // The default block (with the device's first twelve bytes), then the
  // same wait as a store.
  bool restoreDefaultSettings(bool noRestart) override;
  // The start scene from the stored show, then the block when it changed.
  bool reloadSettings() override;
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // Firmware management.
  bool pCanUpdatefirmware() const override { return true; }
  // The generation's update; once it succeeded the stored show is renumbered
  // for the new firmware's show format.
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  unsigned int getPeripheralFirmwareCount() override { return 1; }
  // Peripheral 0 is the touch-key controller "Capsens"; another index gives 23.
  std::string getPeripheralName(unsigned int index) override;
  bool canUpdatePeripheral(unsigned int index) override;
  bool updatePeripheral(unsigned int index) override;

  // DMX: universe 0 only (24 for another).
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return 1; }
  // The four timing values of universe 0 into its record of the block copy;
  // 23 for another universe, 28 without values.
  bool setUniverseTimings(unsigned int index, const unsigned short* timings) override;

  // The key agreement's cipher of the DMX frames.
  bool encipherFrame(uint8_t* buffer, uint32_t length) override;

 protected:
  // The settings read, the key agreement when full, the generation's, then
  // when full the device's DMX mode 2.
  bool initialize(bool full) override;

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  // Older firmware only hands its block out whole.
  static constexpr uint32_t SettingsReadCapacity = OldBlockSize;
  uint32_t pSettingsReadLength();
  // The device awaited, write under the device mutex, then the wait for the
  // re-enumerated device; any failure gives the awaited entry back.
  bool writeAndAwaitRestart(std::function<bool()> write);

  std::unique_ptr<KVR_KeyDataEccCipher> m_cipher;
};

// The universe: 512 channels, output only (no input, event input or RDM).
class KVR_API KVR_Brane4A::KVR_Brane4DmxUniverse : public KVR_PomelDmxUniverseBase {
 public:
  explicit KVR_Brane4DmxUniverse(KVR_Brane4A* owner);
  ~KVR_Brane4DmxUniverse() override;

  bool isIoModeSupported(KVR_IoMode mode) const override;
};
