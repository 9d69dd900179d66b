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
#include <kavrone/zel/usb/KVR_ZelUsbAsyncCipherBootloaderDevice.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The Kelto9B (product id 0x511, device type 23 "KELTO9B"): one enciphered
// DMX universe with RDM (512-bit Diffie-Hellman channel cipher, RSA modulus
// of key-data holder "KVR_Kelto9B"), computed stand-alone shows, two bytes
// of port state, blocking frame writes and a 90-byte settings block that
// firmware from 0x121 on takes back. Its bootloader is KVR_Kelto9B_BL
// (0x510). The device reports a busy flag (request 0x26) after every
// settings write and key exchange.
//
// Settings block (little endian): the 32-byte header, the two day-month
// dates (32), DMX timing records of universes 0 to 2 (36), reserved (60),
// time-zone offset in minutes (64, i32), latitude and longitude (68 and 76,
// doubles), the start scene (84, u16: the index in the start-scene
// choices), two words the model keeps as read (86 and 88).
class KVR_API KVR_Kelto9B
    : public KVR_UsbModel<KVR_Kelto9B, KVR_Kelto9EncipheredModel<KVR_Kelto9B, kvr_kelto9_facts::Kelto9B,
                                                                 KVR_SettingsReadPolicy{.locksBeforeRead = false}>>,
                            public KVR_UsbCsaDevice,
                            public KVR_CsaSpecificationTemplate<KVR_Kelto9B>,
                            public KVR_UsbIoPortDevice<2>,
                            public KVR_UsbZelDhRsaCryptography<512>,
                            public KVR_SettingItemChanger {
 public:
  class KVR_Kelto9B_DmxUniverse;
  using Universe = KVR_Kelto9B_DmxUniverse;

  // The first firmware that takes a settings block back.
  static constexpr unsigned int FirstSettingsFirmware = kvr_kelto9_facts::Kelto9BFirstSettingsFirmware;
  // The first firmware with RDM.
  static constexpr unsigned int FirstRdmFirmware = 0x122;
  static constexpr uint32_t StartSceneOffset = 84;
  static constexpr uint32_t SUID_StartScene = 28;
  // The port state is asked of the device at most this often.
  static constexpr uint32_t IoRefreshPeriodMs = 10;
  // How long waitWhileBusy polls a device that stays busy, and the pause
  // between two polls.
  static constexpr uint64_t BusyWaitLimitMs = 5000;
  static constexpr uint64_t BusyPollPauseMs = 10;
  static constexpr const char* KeyHolder = "KVR_Kelto9B";

  KVR_Kelto9B(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto9B() override;

  // Serial number 0xFFFFFFFF, name "DEFAULT", no password, the field
  // defaults, start scene 65535.
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // USB identity, facets, ranges and picture: the row (Facts).

  // Polls request 0x26 until the device reads not busy: false when the
  // communication is closed or a poll fails (its error), 17 when the device
  // is still busy after BusyWaitLimitMs.
  bool waitWhileBusy() override;

  // Maker's device base: the 90-byte block read (KVR_Kelto9EncipheredModel).

  // Settings. Every block write fails with 19 below firmware 0x121, the
  // store (KVR_Kelto9EncipheredModel) before it checks the copy's identity.
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override;
  using KVR_Kelto9::writeSettingsBlock;
  // "Name" and "Starting Scene".
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // I/O ports: eight inputs; the functions "Next", "Previous", "Dimmer", "Func", empty
  // beyond.
  uint32_t getInputMask() override { return 0xFF; }
  unsigned int getFunctionCount() override { return 4; }
  std::string getFunctionName(unsigned int index) override;

  // Cipher.
  const unsigned char* getPublicModulus() override { return pLoadPublicModulus(KeyHolder); }

 private:
  template <class, class>
  friend class KVR_BlockSettingsWrites;
  // 19 below FirstSettingsFirmware.
  bool pStoreAllowed();
};

// The Kelto9B universe: frames through the model's cipher; RDM from
// firmware 0x122 on; the other modes as the generation universe allows
// (event input without the Kelto9 date rule).
class KVR_API KVR_Kelto9B::KVR_Kelto9B_DmxUniverse : public KVR_Kelto9CipherUniverse<KVR_Kelto9B> {
 public:
  explicit KVR_Kelto9B_DmxUniverse(KVR_Kelto9B* owner);
  ~KVR_Kelto9B_DmxUniverse() override;

  bool isIoModeSupported(KVR_IoMode mode) const override;
};

// The Kelto9B's bootloader (product id 0x510, device type 24
// "KELTO9B_BL"): it takes the model's images, each after its 128-byte
// key block, and is polled while it programs.
class KVR_API KVR_Kelto9B_BL
    : public KVR_UsbBootloaderModel<KVR_Kelto9B, KVR_Kelto9B_BL, KVR_ZelUsbAsyncCipherBootloaderDevice<0>, 2> {
 public:
  KVR_Kelto9B_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
