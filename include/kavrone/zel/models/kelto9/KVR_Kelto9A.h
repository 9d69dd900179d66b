#pragma once

#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/kelto9/KVR_Kelto9.h>
#include <kavrone/zel/models/kelto9/KVR_Kelto9Facts.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbZelDhRsaCryptography.h>
#include <kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The Kelto9A (product id 0x441, device type 21 "KELTO9A"): one enciphered
// DMX universe (1024-bit Diffie-Hellman channel cipher, RSA modulus of
// key-data holder "KVR_Kelto9A"), computed stand-alone shows, two bytes of
// port state and a 96-byte settings block (64 bytes up to firmware 0x111,
// the rest then reads as zero), which firmware from 0x112 on also takes
// back. Its bootloader is KVR_Kelto9A_BL (0x440).
//
// Settings block (little endian): the 32-byte header, the two day-month
// dates of the daylight-saving rule (32), DMX timing records of universes 0
// to 2 (36, four u16 each), reserved (60), time-zone offset in minutes (64,
// i32), zero (68), latitude and longitude (72 and 80, doubles), the start
// scene (88, i32: the index in the start-scene choices minus one) and a word
// the model keeps as read (92).
//
// Only firmware 0x111 is the library's (the compatible range is empty).
class KVR_API KVR_Kelto9A
    : public KVR_UsbModel<KVR_Kelto9A, KVR_Kelto9EncipheredModel<KVR_Kelto9A, kvr_kelto9_facts::Kelto9A>>,
                            public KVR_UsbCsaDevice,
                            public KVR_CsaSpecificationTemplate<KVR_Kelto9A>,
                            public KVR_UsbIoPortDevice<2>,
                            public KVR_UsbZelDhRsaCryptography<1024>,
                            public KVR_SettingItemChanger {
 public:
  class KVR_Kelto9A_DmxUniverse;
  using Universe = KVR_Kelto9A_DmxUniverse;

  static constexpr uint32_t OldBlockSize = 64;
  // The last firmware with the short block, no settings facet and no store.
  static constexpr unsigned int LastShortBlockFirmware = kvr_kelto9_facts::Kelto9ALastShortBlockFirmware;
  static constexpr uint32_t StartSceneOffset = 88;
  static constexpr uint32_t SUID_StartScene = 28;
  // The port state is asked of the device at most this often.
  static constexpr uint32_t IoRefreshPeriodMs = 10;
  static constexpr const char* KeyHolder = "KVR_Kelto9A";

  KVR_Kelto9A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto9A() override;

  // The model's default block: serial number 0xFFFFFFFF, name "DEFAULT",
  // the build's Kelto9A default password (the build setting
  // KAVRONE_KELTO9A_DEFAULT_PASSWORD; an empty record without it), then the
  // defaults of the fields. restoreDefaultSettings writes it, and without
  // the password fails with 19 naming the setting, nothing written.
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // USB identity, facets, ranges and picture: the row (Facts).
  bool waitWhileBusy() override { return true; }

  // Maker's device base.
  // The block read (KVR_Kelto9EncipheredModel): 96 bytes, or 64
  // zero-filled to 96 on firmware 0x111 and older.
  // Applies a block the caller gives: 28 for one shorter than 96 bytes.
  bool importSettingsBlock(const std::vector<unsigned char>& block) { return pImportSettingsBlock(block); }

  // Settings: the store and the restore (KVR_Kelto9EncipheredModel) both
  // fail with 19 on firmware 0x111 and older. Items: "Name"; "Starting
  // Scene" from firmware 0x112 on.
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // I/O ports: eight inputs; the functions "Next", "Previous", "Dimmer", empty
  // beyond.
  uint32_t getInputMask() override { return 0xFF; }
  unsigned int getFunctionCount() override { return 3; }
  std::string getFunctionName(unsigned int index) override;

  // Cipher.
  const unsigned char* getPublicModulus() override { return pLoadPublicModulus(KeyHolder); }

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  template <class, class>
  friend class KVR_BlockSettingsWrites;
  // 64 bytes up to LastShortBlockFirmware, the whole block after.
  uint32_t pSettingsReadLength();
  // 19 up to LastShortBlockFirmware.
  bool pStoreAllowed() { return pSettingsWritable(); }
  bool pRestoreAllowed() { return pSettingsWritable(); }
  bool pSettingsWritable();
  // The defaults with the build's password, written raw (19 without it).
  bool writeDefaultSettingsBlock();
};

// The Kelto9A universe: its frames go through the model's cipher.
class KVR_API KVR_Kelto9A::KVR_Kelto9A_DmxUniverse : public KVR_Kelto9CipherUniverse<KVR_Kelto9A> {
 public:
  explicit KVR_Kelto9A_DmxUniverse(KVR_Kelto9A* owner);
  ~KVR_Kelto9A_DmxUniverse() override;
};

// The Kelto9A's bootloader (product id 0x440, device type 22
// "KELTO9A_BL"): it takes the model's images, each after its 128-byte
// key block.
class KVR_API KVR_Kelto9A_BL
    : public KVR_UsbBootloaderModel<KVR_Kelto9A, KVR_Kelto9A_BL, KVR_ZelUsbCipherBootloaderDevice<0>, 1> {
 public:
  KVR_Kelto9A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
