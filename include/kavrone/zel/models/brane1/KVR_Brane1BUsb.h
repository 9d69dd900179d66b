#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane1/KVR_Brane1B.h>
#include <kavrone/zel/models/brane1/KVR_Brane1Facts.h>
#include <kavrone/zel/models/brane1/KVR_Brane1Usb.h>
#include <kavrone/zel/usb/KVR_DmxTuningTesmin.h>
#include <kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The holder of the Brane1B's firmware images (enciphered, each with a
// 128-byte key block, taken by the cipher bootloader); the images come from
// the firmware image registry.
class KVR_API KVR_Brane1B_Firmware {
 public:
  virtual ~KVR_Brane1B_Firmware() = default;
};

// The Brane1B interface on USB (product id 0x471, device type 33
// "BRANE1B"): two output universes with line timing whose frames are
// overlapped writes (a frame that finds the previous one pending is dropped
// with 29), the 104-byte settings block read with one request and written
// as one 256-byte request. Its bootloader is KVR_Brane1B_BL (0x470).
//
// Only firmware 0x121 is compatible; from 0x121 on the device is asked
// about a higher version.
//
// A device whose USB descriptor serial number differs from the one it
// declares cannot come back on its pipe after a restart: its settings
// cannot be stored (19).
class KVR_API KVR_Brane1BUsb : public KVR_UsbModelRowNames<kvr_brane1_facts::Brane1BUsb>,
                               public KVR_Brane1UsbVariant<KVR_Brane1BUsb, KVR_Brane1B>,
                               public KVR_SettingsBlockCopy<KVR_Brane1BUsb, KVR_Brane1B::BlockSize, KVR_Brane1UsbBlockRead>,
                               public KVR_Brane1B_Firmware {
 public:
  class Brane1BUsbDmxUnivers;
  class Brane1BUsbDmxTuning;

  static constexpr const char* KeyHolder = "KVR_Brane1BUsb";
  static constexpr uint32_t MinSerialNumber = Facts.serials.min;
  static constexpr uint32_t MaxSerialNumber = Facts.serials.max;
  static constexpr uint32_t FirmwareVersion = Facts.firmware.max;
  // The raw write always sends this many bytes, the block zero-padded.
  static constexpr uint32_t WriteArea = 256;
  // How long checkNetworkConnection keeps the device closed.
  static constexpr uint64_t NetworkCheckPauseMs = 500;

  KVR_Brane1BUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Brane1BUsb() override;

  // USB identity, the device's picture, the serial and firmware ranges: the
  // row (Facts); the facets: the line base's; the block size: the family.

  // Maker's device base.
  bool isBackEndVersionCheckSupported() override { return getDeviceFirmwareVersion() >= FirmwareVersion; }
  // Reads the block (one request) while the settings are not synchronised:
  // the family's copy and header, the device's word, erased records
  // cleared; all under the device mutex, 12 while the communication is
  // closed, the buffer wiped after.
  bool updateParameters(bool) override { return pReadSettingsBlockOnce(); }
  // The family's taking of a whole block.
  using KVR_Brane1B::setSettingsBlock;
  // The block read whole with one request.
  bool readSettingsBlock(uint8_t* block, uint32_t length) override {
    return KVR_ZelUsbDevice::readSettingsBlock(block, length);
  }
  // The block zero-padded to WriteArea bytes as one request 0x02; false
  // while the device cannot be asked, 28 for a block longer than the area.
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override;
  using KVR_ZelTesminNxpDevice::writeSettingsBlock;

  // Settings: the family's values, items and reload.
  // Refused with 19 and nothing written while the descriptor's serial
  // number differs from the declared one.
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  // The built-in block with the device's identity and word, the default
  // conf record, the pending infrared table; unless noRestart, the restart
  // and a reload.
  bool restoreDefaultSettings(bool noRestart) override;

  // Firmware management.
  bool pCanUpdatefirmware() const override { return true; }

  // DMX: universes 0 and 1, else 24.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  bool setDmxIoMode() override { return KVR_ZelTesminNxpDevice::setDmxIoMode(); }
  using KVR_ZelDevice::setDmxIoMode;
  // Universe timings, the family's: timings 2 to 4 into the universe's place
  // of the block; 23 for a universe the block has no place for.

  // An open device is closed (its listeners not told) for
  // NetworkCheckPauseMs of the library clock, checked, and opened again; a
  // failed reopening is reported to the listeners. A device that was not
  // open stays as it is.
  bool checkNetworkConnection(uint32_t argument) override;

 protected:
  bool initialize(bool full) override { return pInitializeModel(full); }

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;

  // The taking of a block read from the device (an imported one skips the
  // word and the erased records).
  void pApplyReadBlock(const uint8_t* block);

};

// The Brane1B's line timing: timing 1 fixed at 12 (never read nor written),
// timings 2 to 4 in device units of 1/24 microsecond.
class KVR_API KVR_Brane1BUsb::Brane1BUsbDmxTuning : public KVR_DmxTuningTesmin {
 public:
  static constexpr uint32_t UnitsPerMicrosecond = 24;
  static constexpr unsigned short FixedTiming1 = 12;

  Brane1BUsbDmxTuning(KVR_ZelUsbDevice* device, unsigned short universeIndex, unsigned short channelsCount);
  ~Brane1BUsbDmxTuning() override;

  bool getTiming1(unsigned short& setting) override;
  // Writes timings 2 to 4 of the preset; 23 and nothing sent for a preset
  // of 3 or more.
  bool loadPreset(unsigned int preset) override;

 protected:
  // The first timing cannot be set: 19.
  bool pStoreTiming1(unsigned short setting) override;
};

// A Brane1B universe: the Brane1 universe with its timing set, made on
// first use.
class KVR_API KVR_Brane1BUsb::Brane1BUsbDmxUnivers : public KVR_Brane1Usb::KVR_Brane1DmxUniverse {
 public:
  Brane1BUsbDmxUnivers(uint16_t index, KVR_Brane1BUsb* owner, const KVR_DmxUniverseConfiguration* configuration);
  ~Brane1BUsbDmxUnivers() override;

  bool isDmxTuningSupported() const override { return true; }
  // The same set on every call, made under the owner's lock; null with 11
  // when it cannot be made.
  KVR_DmxTuning* getTuning() override;

 private:
  KVR_Brane1BUsb* const m_owner;
  std::unique_ptr<Brane1BUsbDmxTuning> m_tuning;
};

// The Brane1B's bootloader (product id 0x470, device type 34
// "BRANE1B_BL"): the model's enciphered images, each with its 128-byte key
// block.
class KVR_API KVR_Brane1B_BL
    : public KVR_UsbBootloaderModel<KVR_Brane1BUsb, KVR_Brane1B_BL, KVR_ZelUsbCipherBootloaderDevice<0>, 3>,
      public KVR_Brane1B_Firmware {
 public:
  KVR_Brane1B_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The channel names as the model gives them: a channel outside 0 to 2
  // records 28 with the model's text, not the bootloader base's.
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) override { return KVR_ModelChannelName(channel); }
};
