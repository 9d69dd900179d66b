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
#include <kavrone/zel/usb/KVR_ZelUsbCipherBootloaderDevice.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The name of the Brane2A's firmware holder (its row's), shared by the model
// and its bootloader.
struct KVR_Brane2A_Firmware {
  static constexpr const char* FirmwareHolder = kvr_brane2_facts::Brane2A.firmwareHolder.name;
};

// The Brane2A (product id 0x461, device type 35 "BRANE2"): one DMX universe
// of 128-slot output frames without cipher, a computed stand-alone show,
// the front panel's three functions and one external port, and the Brane2
// button settings in a 432-byte block. The device re-enumerates under the
// same serial number whenever it takes a new settings block: a store or a
// restore waits for it and the same object takes over its new pipe.
//
// Block (little endian): the 32-byte header, reserved (32), DMX timings of
// universes 0 to 2 (36, four u16 each), the family's places (88 to 289),
// the port function (100).
class KVR_API KVR_Brane2A : public KVR_UsbModel<KVR_Brane2A, KVR_Brane2Model<KVR_Brane2A, KVR_Brane2AC>>,
                            public KVR_Brane2A_Firmware,
                            public KVR_SettingsBlockCopy<KVR_Brane2A, kvr_brane2_facts::Brane2A.settingsBlockSize>,
                            public KVR_CsaSpecificationTemplate<KVR_Brane2A>,
                            public KVR_UsbIoPortDevice<2> {
 public:
  class KVR_Brane2DmxUniverse;

  static constexpr const KVR_UsbModelFacts& Facts = kvr_brane2_facts::Brane2A;
  static constexpr uint32_t TimingsOffset = 36;
  static constexpr uint32_t TimingUniverses = 3;
  static constexpr uint32_t PortFunctionOffset = 100;
  static constexpr uint32_t IoRefreshPeriodMs = 10;
  // The pause after the device came back from taking a settings block.
  static constexpr uint32_t SettleDelayMs = 200;
  static constexpr const char* DefaultName = "Brane2";

  KVR_Brane2A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Brane2A() override;

  // The default block; bytes 0 to 11 are the device's when written.
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // USB identity, facets, ranges and picture: the row (Facts).
  bool waitWhileBusy() override { return true; }

  // Maker's device base.
  // The 432-byte block from the device unless the copy is current.
  bool updateParameters(bool full) override;
  // Applies a block the caller gives: 28 for one shorter than 432 bytes.
  bool importSettingsBlock(const std::vector<unsigned char>& block) { return pImportSettingsBlock(block); }
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override { return importSettingsBlock(block); }

  // Settings: the line's store and restore (KVR_Brane2Model); the restore
  // reads the block back.

  // Port function: block byte 100.
  uint8_t getPortFunction() override { return m_settingsBlock[PortFunctionOffset]; }
  uint8_t setPortFunction(uint8_t function) override { return m_settingsBlock[PortFunctionOffset] = function; }

  // DMX (KVR_Brane2Model): universe 0 only (24 for another); timings of
  // universes 0 to 2.

  // I/O ports.
  uint32_t getInputMask() override { return 1; }
  unsigned int getFunctionCount() override { return 3; }
  // "Right", "Left", "MODE/ON/OFF"; empty beyond.
  std::string getFunctionName(unsigned int index) override;

 protected:
  // The settings read, the generation's initialisation, then when full the
  // device's DMX mode 2.
  bool initialize(bool full) override;
  uint8_t* pSettingsBlock() override { return m_settingsBlock.data(); }

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  template <class, class>
  friend class KVR_Brane2Model;
  // With the device mutex held.
  void setSettingsBlock(const uint8_t* block);

};

// The Brane2A universe: number 0 on bulk endpoints 0x02 / 0x82, 128-slot
// frames sent as they are, a female connector, neither Input nor Event
// input.
class KVR_API KVR_Brane2A::KVR_Brane2DmxUniverse : public KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse {
 public:
  static constexpr uint8_t OutEndpoint = 0x02;
  static constexpr uint8_t InEndpoint = 0x82;
  static constexpr unsigned int FrameSize = 128;

  explicit KVR_Brane2DmxUniverse(KVR_Brane2A* owner);
  ~KVR_Brane2DmxUniverse() override;

  bool isIoModeSupported(KVR_IoMode mode) const override;
  int getPortGender() override { return 1; }
  unsigned int getFrameSize() override { return FrameSize; }
  bool encryptDmxBuffer(uint8_t*, uint32_t) override { return true; }
};

// The Brane2A in its bootloader (product id 0x460, device type 36
// "BRANE2_BL"): it takes the model's images, each after its 128-byte block.
class KVR_API KVR_Brane2A_BL
    : public KVR_UsbBootloaderModel<KVR_Brane2A, KVR_Brane2A_BL, KVR_ZelUsbCipherBootloaderDevice<0>, 4>,
      public KVR_Brane2A_Firmware {
 public:
  KVR_Brane2A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
