#pragma once

#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/zel/common/KVR_BlockSettingsWrites.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_ModelFirmware.h>
#include <kavrone/zel/common/KVR_PomelShared.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_ZelUsbAsyncCipherBootloaderDevice.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class KVR_KeyDataEccCipher;

// The one implementation of the Kelto9M and Kelto9S: one universe whose
// frames are enciphered by an ECDH-keyed stream (the device's static key is
// the key data item ECC_DEVICE_KEY of holder Model::KeyHolder; without a
// valid one a full open fails with 54), computed stand-alone shows, the
// ports of StateBytes bytes of request 8 and the 90-byte settings block.
// RDM from firmware 0x10.
//
// Model (CRTP) gives its row, Facts (a KVR_UsbModelFacts: identity,
// ranges, picture, facets; the ids below are read from it), and PortsMask,
// FunctionNames (the named port functions, in order), KeyHolder and
// UniverseClassName. The firmware images are those of the row's holder
// (KVR_ModelFirmware).
//
// Lifecycle: every RDM universe goes back to output whenever the device
// becomes Closed, Open not initialised, Error, Error Disconnected or
// Restarting.
template <class Model, uint32_t StateBytes>
class KVR_API KVR_Kelto9Ecc
    : public KVR_UsbModel<Model, KVR_BlockSettingsWrites<KVR_Kelto9Ecc<Model, StateBytes>,
                                                         KVR_ModelFirmware<Model, KVR_ZelVarlowNxpDevice>>>,
                              public KVR_SettingsBlockCopy<KVR_Kelto9Ecc<Model, StateBytes>, KVR_PomelSettings::BlockSize>,
                              public KVR_UsbCsaDevice,
                              public KVR_UsbIoPortDevice<StateBytes>,
                              public KVR_CsaSpecificationTemplate<Model>,
                              public KVR_SettingItemChanger,
                              public KVR_FrameCipher {
 public:
  class Universe;

  static constexpr uint16_t ProductId = Model::Facts.productId;
  static constexpr uint16_t BootloaderProductId = Model::Facts.bootloaderProductId;
  static constexpr KVR_DeviceTypeId TypeId = Model::Facts.typeId;
  static constexpr const char* FirmwareHolder = Model::Facts.firmwareHolder.name;
  static constexpr uint32_t BlockSize = KVR_PomelSettings::BlockSize;
  static constexpr uint32_t SUID_StartScene = 28;
  // Firmware from which a universe does RDM.
  static constexpr unsigned int RdmFirmware = 0x10;
  static constexpr uint32_t IoRefreshPeriodMs = 10;

  ~KVR_Kelto9Ecc() override;

  // USB identity, ranges, picture and the facets as the row says (3 and 4
  // while Open, 5 while Open with channels to show): the row (KVR_UsbModel).
  // Bounded: false with 17 once the device stayed busy for 5000 ms.
  bool waitWhileBusy() override { return KVR_PomelSettings::waitWhileBusy(*this); }

  // Device.
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;
  // RDM universes go back to output first: a restart the bus sees as a
  // removal never passes through the Restarting state, and the device
  // comes back out of RDM.
  bool pRestart(bool closeOnRemoval, bool waitForDevice) override;

  // Maker's device base.
  // The block from the device unless the copy is current; 15 without a pipe.
  bool updateParameters(bool) override { return this->pReadSettingsBlockOnce(); }
  // A block the caller gives: false for one shorter than 90 bytes (nothing
  // changes); the device object keeps its identity word 2.
  bool importSettingsBlock(const std::vector<unsigned char>& block);
  using KVR_SettingsBlockCopy<KVR_Kelto9Ecc<Model, StateBytes>, BlockSize>::getSettingsBlockCopy;

  // Settings (KVR_BlockSettingsWrites): the store writes the copy, the
  // restore writes the default block raw, then reads it back; neither
  // restarts the device.
  static KVR_PomelSettings::Block defaultSettingsBlock() { return KVR_PomelSettings::defaultBlock(); }
  // "Name" (disabled: the name is changed elsewhere), "Starting Scene".
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // Firmware management.
  bool pCanUpdatefirmware() const override { return true; }

  // DMX: universe 0 only (24 for another).
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return 1; }
  // 23 beyond the three timing records.
  bool setUniverseTimings(unsigned int index, const unsigned short* timings) override;

  // I/O ports.
  uint32_t getInputMask() override { return Model::PortsMask; }
  unsigned int getFunctionCount() override { return std::size(Model::FunctionNames); }
  // Empty beyond the named functions.
  std::string getFunctionName(unsigned int index) override;

  // The key agreement's cipher of the DMX frames.
  bool encipherFrame(uint8_t* buffer, uint32_t length) override;

 protected:
  KVR_Kelto9Ecc(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  // The settings read, the key agreement when full, the generation's, then
  // when full the device's DMX mode 2.
  bool initialize(bool full) override;

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  using KVR_SettingsBlockCopy<KVR_Kelto9Ecc<Model, StateBytes>, BlockSize>::m_settingsBlock;
  using KVR_SettingsBlockCopy<KVR_Kelto9Ecc<Model, StateBytes>, BlockSize>::setSettingsBlock;

  std::unique_ptr<KVR_KeyDataEccCipher> m_cipher;
};

// The universe: 512 channels, input, output and RDM (from firmware 0x10).
template <class Model, uint32_t StateBytes>
class KVR_API KVR_Kelto9Ecc<Model, StateBytes>::Universe : public KVR_PomelDmxUniverseBase {
 public:
  explicit Universe(KVR_Kelto9Ecc* owner);
  ~Universe() override;

  bool isIoModeSupported(KVR_IoMode mode) const override;

 private:
  KVR_Kelto9Ecc* const m_device;
};

// The bootloader of an ECC model (Kelto9M, Kelto9S, Pomel1A, Brane4A,
// Brane5A): it takes the model's images, each after its 33-byte key block,
// and is polled while it programs. Its product id, type id, picture and
// images come from the row of Model, the model it flashes; Number is the
// model number it reports.
template <class Boot, class Model, int Number>
using KVR_Kelto9EccBootloader = KVR_UsbBootloaderModel<Model, Boot, KVR_ZelUsbAsyncCipherBootloaderDevice<1>, Number>;
