#pragma once

#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/kelto9/KVR_Kelto9.h>
#include <kavrone/zel/models/kelto9/KVR_Kelto9Facts.h>
#include <kavrone/zel/usb/KVR_UsbZelDhRsaCryptography.h>
#include <kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The Kelto9C (product id 0x451, device type 25 "KELTO9C"): a plain DMX
// interface of one universe with RDM, its frames enciphered by the 1024-bit
// Diffie-Hellman channel cipher (RSA modulus of key-data holder
// "KVR_Kelto9C"). No stand-alone shows, clock, ports or setting items: the
// name and password stay reachable through the settings facet, and the
// 96-byte settings block (the Kelto8 layout) is read and written whole.
//
// Firmware 0x91 to 0x111 is compatible, 0x111 the library's.
class KVR_API KVR_Kelto9C
    : public KVR_UsbModel<KVR_Kelto9C, KVR_Kelto9EncipheredModel<KVR_Kelto9C, kvr_kelto9_facts::Kelto9C>>,
      public KVR_UsbZelDhRsaCryptography<1024> {
 public:
  class KVR_Kelto9C_DmxUniverse;
  using Universe = KVR_Kelto9C_DmxUniverse;

  static constexpr uint32_t StartSceneOffset = 88;
  static constexpr const char* KeyHolder = "KVR_Kelto9C";

  KVR_Kelto9C(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto9C() override;

  // Serial number 0xFFFFFFFF, name "DEFAULT", no password, the Kelto8
  // field defaults, start scene 65535.
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // USB identity, facets, ranges and picture: the row (Facts).
  bool waitWhileBusy() override { return true; }

  // Maker's device base: the 96-byte block read (KVR_Kelto9EncipheredModel).
  // Applies a block the caller gives: 28 for one shorter than 96 bytes.
  bool importSettingsBlock(const std::vector<unsigned char>& block) { return pImportSettingsBlock(block); }

  // Settings (KVR_Kelto9EncipheredModel): the copy written whole, or the
  // defaults read back; the device is never restarted. No items.
  void createSettingItems() override {}

  // Cipher.
  const unsigned char* getPublicModulus() override { return pLoadPublicModulus(KeyHolder); }
};

// The Kelto9C universe: RDM allowed; its frames go through the model's
// cipher.
class KVR_API KVR_Kelto9C::KVR_Kelto9C_DmxUniverse : public KVR_Kelto9CipherUniverse<KVR_Kelto9C> {
 public:
  explicit KVR_Kelto9C_DmxUniverse(KVR_Kelto9C* owner);
  ~KVR_Kelto9C_DmxUniverse() override;
};

// The Kelto9C's bootloader (product id 0x450, device type 26
// "KELTO9C_BL"): it takes the model's images, each after its 128-byte key
// block.
class KVR_API KVR_Kelto9C_BL
    : public KVR_UsbBootloaderModel<KVR_Kelto9C, KVR_Kelto9C_BL, KVR_ZelUsbCipherBootloaderDevice<0>, 1> {
 public:
  KVR_Kelto9C_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
