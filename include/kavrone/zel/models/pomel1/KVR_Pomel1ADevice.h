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
#include <kavrone/zel/models/pomel1/KVR_Pomel1Facts.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVR_KeyDataEccCipher;

// What the two Pomel1A classes share: one universe of 512 slots enciphered
// by an ECDH-keyed stream (the device's static key is the key data item
// ECC_DEVICE_KEY of holder "KVR_Pomel1A"; without a valid one a full open
// fails with 54), computed stand-alone shows, two ports and the function
// "Next" (two bytes of request 8) and the 90-byte settings block.
//
// Model (CRTP) gives Facts (its row; TypeId is read from it), Transition
// (the class for firmware older than 0x90) and UniverseClassName. The transition class agrees on the key after
// the generation's initialisation, sends its block without the trailing I/O
// mode word unless its firmware is 5, offers that word as an item at
// firmware 5, restarts after a store unless told not to, and hands a 0x90
// image over to the device object the bus builds when the device returns.
template <class Model>
class KVR_API KVR_Pomel1ADevice
    : public KVR_UsbModel<Model, KVR_BlockSettingsWrites<KVR_Pomel1ADevice<Model>,
                                                         KVR_ModelFirmware<Model, KVR_ZelVarlowNxpDevice>>>,
                                  public KVR_SettingsBlockCopy<KVR_Pomel1ADevice<Model>, KVR_PomelSettings::BlockSize>,
                                  public KVR_UsbCsaDevice,
                                  public KVR_CsaSpecificationTemplate<Model>,
                                  public KVR_UsbIoPortDevice<2>,
                                  public KVR_SettingItemChanger,
                                  public KVR_FrameCipher {
 public:
  class Universe;
  using KVR_PomelDmxUniverse = Universe;

  static constexpr KVR_DeviceTypeId TypeId = Model::Facts.typeId;
  static constexpr uint16_t ProductId = kvr_pomel1_facts::Pomel1A.productId;
  static constexpr uint16_t BootloaderProductId = kvr_pomel1_facts::Pomel1A.bootloaderProductId;
  static constexpr uint32_t BlockSize = KVR_PomelSettings::BlockSize;
  static constexpr uint32_t SUID_StartScene = 28;
  static constexpr uint32_t SUID_IoMode = 30;
  static constexpr uint32_t IoModeOffset = 86;
  // The firmware whose block carries the I/O mode word on the transition class.
  static constexpr unsigned int IoModeFirmware = 5;
  // The transition class shows stand-alone from this firmware.
  static constexpr unsigned int StandAloneFirmware = 3;
  // The first firmware generation of the current class.
  static constexpr unsigned int CurrentGeneration = 0x90;
  static constexpr uint32_t MinFirmwareVersion = kvr_pomel1_facts::Pomel1A.firmware.min;
  static constexpr uint32_t MaxFirmwareVersion = kvr_pomel1_facts::Pomel1A.firmware.max;
  static constexpr uint32_t IoRefreshPeriodMs = 10;
  static constexpr uint32_t PortsMask = 3;
  static constexpr unsigned int FunctionCount = 1;
  static constexpr const char* KeyHolder = "KVR_Pomel1A";
  static constexpr const char* FirmwareHolder = kvr_pomel1_facts::Pomel1A.firmwareHolder.name;

  ~KVR_Pomel1ADevice() override;

  // USB identity, ranges (every serial number is taken), picture and the
  // facets as the row says (3 and 4 while Open, 5 while Open with channels
  // to show and, on the transition class, from firmware 3): Model::Facts,
  // the model's row (KVR_UsbModel).
  // Bounded: false with 17 once the device stayed busy for 5000 ms.
  bool waitWhileBusy() override { return KVR_PomelSettings::waitWhileBusy(*this); }

  // The row's own test of the stand-alone facet (a custom row): firmware 3
  // or later in the low 16 bits of the version.
  bool pFacetAvailable(KVR_InterfaceType type) const;

  // The block from the device unless the copy is current; 15 without a pipe.
  bool updateParameters(bool) override { return this->pReadSettingsBlockOnce(); }
  using KVR_SettingsBlockCopy<KVR_Pomel1ADevice<Model>, BlockSize>::getSettingsBlockCopy;
  // The transition class sends 86 bytes unless its firmware is 5.
  bool writeSettingsBlock(const uint8_t* block, uint32_t length) override;
  using KVR_ZelDevice::writeSettingsBlock;

  // Settings (KVR_BlockSettingsWrites): the store writes the copy (the
  // transition class then restarts unless told not to), the restore writes
  // the default block raw, then reads it back.
  static KVR_PomelSettings::Block defaultSettingsBlock() { return KVR_PomelSettings::defaultBlock(); }
  bool pRestartsAfterStore(bool noRestart) const { return Model::Transition && !noRestart; }
  void createSettingItems() override;
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // Firmware management: the transition class hands images of 0x90 or later
  // over to the object built for the returning device; the current class
  // refuses older ones with 19.
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  bool pCanUpdatefirmware() const override { return true; }

  // DMX: universe 0 only (24 for another).
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return 1; }
  // 23 beyond the three timing records.
  bool setUniverseTimings(unsigned int index, const unsigned short* timings) override;

  // I/O ports: two ports, the function "Next" (empty name beyond it).
  uint32_t getInputMask() override { return PortsMask; }
  unsigned int getFunctionCount() override { return FunctionCount; }
  std::string getFunctionName(unsigned int index) override;

  bool encipherFrame(uint8_t* buffer, uint32_t length) override;

 protected:
  KVR_Pomel1ADevice(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);

  bool initialize(bool full) override;

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  using KVR_SettingsBlockCopy<KVR_Pomel1ADevice<Model>, BlockSize>::m_settingsBlock;

  // Whether the block carries the I/O mode word for this device.
  bool hasIoModeWord();
  // Through the bootloader, then this object closed as disconnected.
  bool pHandOverUpdate(KVR_FirmwareChannel channel);

  std::unique_ptr<KVR_KeyDataEccCipher> m_cipher;
};

// The universe: 512 channels, input and output; no RDM, no self test.
template <class Model>
class KVR_API KVR_Pomel1ADevice<Model>::Universe : public KVR_PomelDmxUniverseBase {
 public:
  explicit Universe(KVR_Pomel1ADevice* owner);
  ~Universe() override;
};
