#pragma once

#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/models/kelto8/KVR_Kelto8Facts.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbZelDhRsaCryptography.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Base of the Kelto8 models: the 1024-bit Diffie-Hellman channel cipher
// (RSA modulus of key-data holder "KVR_Kelto8"), two DMX universes, two
// bytes of port state, the 96-byte settings block with its load, import and
// default block.
//
// Settings block (little endian): the 32-byte header (serial number,
// identity words 1 and 2, name and password records), the two day-month
// dates of the daylight-saving rule (32), the DMX timing records of
// universes 0 to 2 (36, four u16 each), reserved (60), the time-zone offset
// in minutes (64, i32), zero (68), latitude and longitude (72 and 80,
// doubles), the start scene (88, i32, list index minus one) and the model
// flag (92, u32).
class KVR_API KVR_Kelto8 : public KVR_ZelVarlowNxpDevice,
                           public KVR_SettingsBlockCopy<KVR_Kelto8, kvr_kelto8_facts::BlockSize,
                                                        KVR_SettingsReadPolicy{.checksPipe = false}>,
                           public KVR_UsbZelDhRsaCryptography<1024>,
                           public KVR_UsbIoPortDevice<2> {
 public:
  class KVR_Kelto8DmxUniverse;

  static constexpr uint32_t BlockSize = kvr_kelto8_facts::BlockSize;
  static constexpr uint32_t TimingsOffset = 36;
  static constexpr uint32_t TimingUniverses = 3;
  static constexpr uint32_t StartSceneOffset = 88;
  static constexpr uint32_t ModelFlagOffset = 92;
  // Firmware up to this version may leave for its bootloader before it
  // answers the switch.
  static constexpr unsigned int LastSwitchErrorFirmware = 0x107;
  // Event input from this firmware version on.
  static constexpr unsigned int EventInputFirmware = 0x109;
  static constexpr const char* DefaultName = "KELTO8";
  static constexpr const char* KeyHolder = "KVR_Kelto8";
  // The port state is asked of the device at most this often.
  static constexpr uint32_t IoRefreshPeriodMs = 10;

  ~KVR_Kelto8() override;

  // The model's default block: the header with serial number 0xFFFFFFFF,
  // name "KELTO8" and the build's Kelto8 default password (the build setting
  // KAVRONE_KELTO8_DEFAULT_PASSWORD; an empty record without it), then the
  // defaults of the fields above (the store replaces the identity).
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // USB identity.
  bool isSwitchErrorExpected() override;

  // Device: the line's facets (kvr_kelto8_facts::LineFacets); no other kind.
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  using KVR_ZelVarlowNxpDevice::getInterface;
  // Another kind than those: 19 and null.
  KVR_Interface* getInterface(KVR_InterfaceType type) override;

  // Settings.
  uint32_t getSettingsBlockSize() const override { return BlockSize; }
  // The 96-byte block from the device (request 0x02) unless the copy is
  // current; false when the communication is closed or the read fails.
  bool updateParameters(bool full) override;
  // Applies a block the caller gives: 28 for one shorter than 96 bytes.
  bool importSettingsBlock(const std::vector<unsigned char>& block) { return pImportSettingsBlock(block); }
  // Stores universe index's four timing values (index 0 to 2, else 28) in
  // the copy, which then is no longer the device's.
  bool setUniverseTimings(unsigned int index, const unsigned short* timings) override;
  // getSettingsBlockCopy(): the copy of the block as last read, imported or changed.

  // I/O ports: eight inputs; the functions "Next", "Previous", "Dimmer",
  // empty beyond.
  uint32_t getInputMask() override { return 0xFF; }
  unsigned int getFunctionCount() override { return 3; }
  std::string getFunctionName(unsigned int index) override;

  // The update through the bootloader, once the channel's image and key
  // block load: without them (33 for a missing image file) the device is
  // not switched, as its bootloader would be left without an image. A
  // channel outside 0 to 2 is refused by the update itself (28).
  bool updateFirmware(KVR_FirmwareChannel channel) override;

  // Cipher.
  const unsigned char* getPublicModulus() override { return pLoadPublicModulus(KeyHolder); }

 protected:
  KVR_Kelto8(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The generation's initialisation; when full, the key agreement, then the
  // device's DMX mode 2.
  bool initialize(bool full) override;
  // The default block written raw with the device's identity. Without the
  // default password: error 19 naming the setting, nothing written.
  bool writeDefaultSettingsBlock();

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
};

// A universe of a Kelto8: number 0 (bulk 0x02 / 0x82, female connector) or
// 1 (0x05 / 0x85, male), 512-slot frames enciphered by the owner's cipher.
class KVR_API KVR_Kelto8::KVR_Kelto8DmxUniverse : public KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse {
 public:
  static constexpr unsigned int FrameSize = 512;

  // configuration is the model's static record; it outlives the universe.
  KVR_Kelto8DmxUniverse(uint16_t index, KVR_Kelto8* owner, const KVR_DmxUniverseConfiguration* configuration);
  ~KVR_Kelto8DmxUniverse() override;

  // The bulk endpoints of universe index 0 to 2 (0 for another).
  static uint8_t outEndpointOf(uint16_t index);
  static uint8_t inEndpointOf(uint16_t index);

  // Event input (3) from firmware EventInputFirmware on; every mode also as
  // the generation universe and the record allow.
  bool isIoModeSupported(KVR_IoMode mode) const override;
  // 1 (female) for universe 0, 0 (male) for 1, -1 for another.
  int getPortGender() override;
  unsigned int getFrameSize() override { return FrameSize; }
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override { return m_owner->process(buffer, length); }

 private:
  KVR_Kelto8* const m_owner;
  const uint16_t m_index;
};
