#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/common/KVR_UsbNamedFunctionPort.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7B.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7Facts.h>
#include <kavrone/zel/usb/KVR_DmxTuningTesmin.h>
#include <kavrone/zel/usb/KVR_UsbEthernetInterface.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbSsaDevice.h>
#include <kavrone/zel/usb/KVR_ZelTesminNxpDevice.h>
#include <kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h>
#include <kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The Kelto7B interface on USB (product id 0x531, device type 14
// "KELTO7B"): three DMX universes that receive or send, each with its line
// timing, a clock, sampled shows stored as files, two bytes of port state,
// an Ethernet port configured through the settings block, and DMX frames
// enciphered with AES-256-CBC under the model's fixed key and vector. Its
// bootloader is KVR_Kelto7B_BL (0x530).
//
// The settings schema, the configuration file and the limits are the
// family's; opening, frames and restarts the first NXP generation's. The
// model reads its 112-byte block in one request, writes it in one 256-byte
// request and keeps erased name and password bytes as the device has them.
//
// A device whose USB descriptor does not carry the serial number it
// declares cannot be found again after a restart: a store that may restart
// it and every restore are refused with 19.
//
// The AES key and vector are the key data items AES_KEY and AES_IV of
// holder "KVR_Kelto7B" (the network variant shares them); without them a
// full open fails with 19.
class KVR_API KVR_Kelto7BUsb : public KVR_UsbModelRowNames<kvr_kelto7_facts::Kelto7BUsb>,
                               public KVR_FamilyVariant<KVR_Kelto7B,
                                                        KVR_UsbModel<KVR_Kelto7BUsb, KVR_ModelFirmware<KVR_Kelto7BUsb, KVR_ZelTesminNxpDevice>, KVR_UsbModelRanges::Family>,
                                                        KVR_FamilyAnswers{.reload = true, .peripherals = true}>,
                               public KVR_SettingsBlockCopy<KVR_Kelto7BUsb, KVR_Kelto7B::BlockSize,
                                                            KVR_SettingsReadPolicy{.checksPipe = false,
                                                                                   .keepsBlock = false,
                                                                                   .wipesRead = true}>,
                               public KVR_UsbSsaDevice,
                               public KVR_UsbNamedFunctionPort<KVR_Kelto7BUsb, KVR_UsbIoPortDevice<2>>,
                               public KVR_UsbEthernetInterface,
                               public KVR_UsbStorageSize {
 public:
  class Kelto7BUsbDmxUnivers;

  static constexpr const char* KeyHolder = "KVR_Kelto7B";
  static constexpr uint32_t FirmwareVersion = Facts.firmware.max;
  // Device units of the line timings per microsecond.
  static constexpr uint32_t TimingDivisor = 24;
  // The raw settings write always moves this many bytes.
  static constexpr uint32_t RawBlockLength = 256;
  static constexpr uint32_t IoRefreshPeriodMs = 10;

  KVR_Kelto7BUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto7BUsb() override;

  // The block restoreDefaultSettings writes; bytes 0 to 11 and 36 to 39 are
  // filled in from the device when it is written.
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // USB identity, facets (Ethernet, DMX, ports, shows, clock and files
  // exactly while Open), firmware range and picture: the row (Facts); the
  // serial range and the block size: the family.
  // The device leaves for its bootloader before it answers the switch.
  bool isSwitchErrorExpected() override { return true; }
  bool waitWhileBusy() override { return true; }

  // Maker's device base.
  // The device answers the back-end version check from firmware 0x124.
  bool isBackEndVersionCheckSupported() override;
  // Reads the 112 bytes in one request while the settings are not the
  // device's, then setSettingsBlock, all under the device mutex (the family
  // keeps the copy; the read itself refuses a missing pipe; the buffer is
  // wiped after).
  bool updateParameters(bool) override { return pReadSettingsBlockOnce(); }
  // The block tells no card size: the file store counts as the show memory
  // the model's limits give.
  uint64_t getStorageMemorySize() const override;
  // The header as the device has it (erased bytes kept), the u16 at 32, the
  // device word at 36, the whole block into the family's copy.
  bool setSettingsBlock(const uint8_t* block) override;

  // Settings: the family's values, items and reload.
  // Refused with 19 (nothing written) when a restart may follow on a device
  // whose descriptor serial number differs.
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  // Refused with 19 whenever the descriptor serial number differs.
  bool restoreDefaultSettings(bool noRestart) override;
  // One 256-byte request, zero-padded: 12 while closed, 54 above 256 bytes.
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override;
  // One request of the whole length.
  bool readSettingsBlock(uint8_t* block, uint32_t length) override {
    return KVR_ZelUsbDevice::readSettingsBlock(block, length);
  }
  using KVR_ZelDevice::writeSettingsBlock;

  // Firmware management (no peripheral: the family's).
  bool pCanUpdatefirmware() const override { return true; }

  // DMX.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return UniverseCount; }
  bool setDmxIoMode() override { return KVR_ZelTesminNxpDevice::setDmxIoMode(); }
  using KVR_ZelDevice::setDmxIoMode;

  // I/O ports: the inputs of InputMask and the functions FunctionNames
  // (empty beyond).
  static constexpr uint32_t InputMask = 0xFF;
  static constexpr const char* FunctionNames[] = {"Next", "Previous", "Zone"};

  // Clock: the first level.
  int getDstRuleLevel() override { return 1; }

  // Ethernet: closes an open device (without telling its listeners) for the
  // USB facet's check and opens it again.
  bool checkNetworkConnection(uint32_t argument) override;
  bool isDhcpReleaseSupported() override { return false; }
  // The device tells no status: status 1, true.
  bool getNetworkStatus(NetworkStatus& status) override;

  // The frame cipher, for the universes: enciphers whole 16-byte blocks in
  // place; false before a full open loaded the key.
  bool encipherPacket(uint8_t* buffer, uint32_t length);
  // The u16 the device keeps at offset 32 and its word at 36, as last read.
  uint16_t getBlockWord32() const { return m_word32; }
  uint32_t getDeviceWord36() const { return m_word36; }

 protected:
  bool initialize(bool full) override;
  KVR_FileManagerInterface* pCreateFileManager() override;

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  class Cipher;
  // The refusal of a store or restore on a descriptor serial mismatch.
  bool pRefuseForDescriptorSerial(const char* operation);

  std::unique_ptr<Cipher> m_cipher;
  uint16_t m_word32 = 0;
  uint32_t m_word36 = 0;
};

// One DMX port of the Kelto7B: 512 slots in and out, no RDM, the line
// timing of the first NXP generation at 24 units a microsecond, frames
// enciphered packet by packet by the owner.
class KVR_API KVR_Kelto7BUsb::Kelto7BUsbDmxUnivers : public KVR_ZelTesminNxpDevice::KVR_Kelto7UsbDmxUniverse {
 public:
  Kelto7BUsbDmxUnivers(uint16_t index, KVR_Kelto7BUsb* owner, const KVR_DmxUniverseConfiguration* configuration);
  ~Kelto7BUsbDmxUnivers() override;

  bool isDmxTuningSupported() const override { return true; }
  // Made on the first call under the device mutex; the same set afterwards.
  KVR_DmxTuning* getTuning() override;
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override;

 private:
  KVR_Kelto7BUsb* const m_device;
  std::unique_ptr<KVR_DmxTuningTesmin> m_tuning;
};

// The Kelto7B's bootloader (product id 0x530, device type 13
// "KELTO7B_BL"): it takes the model's enciphered images, each after its
// 128-byte key block.
class KVR_API KVR_Kelto7B_BL
    : public KVR_UsbBootloaderModel<KVR_Kelto7BUsb, KVR_Kelto7B_BL, KVR_ZelUsbCipherBootloaderDevice<0>, 8>,
      public KVR_Kelto7B_Firmware {
 public:
  KVR_Kelto7B_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The channel names as the model gives them: a channel outside 0 to 2
  // records 28 with the model's text, not the bootloader base's.
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) override { return KVR_ModelChannelName(channel); }
};
