#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/common/KVR_UsbNamedFunctionPort.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7BUsb.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7C.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7Facts.h>
#include <kavrone/zel/usb/KVR_UsbEthernetInterface.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbRtc.h>
#include <kavrone/zel/usb/KVR_UsbSsaDevice.h>
#include <kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The Kelto7C interface on USB (product id 0x551, device type 16
// "KELTO7C"): three DMX universes on the bulk pairs 0x02/0x82, 0x05/0x85
// and 0x08/0x88, sampled shows stored as files, a clock, an Ethernet port,
// two bytes of port state, and DMX frames enciphered by an ECDH-agreed key
// stream. It enters its bootloader as the Kelto7B's (0x530), which carries
// the Kelto7B images; its own records give the library versions and the
// compatibility range.
//
// The settings schema and block are the family's; opening and frames the
// second NXP generation's. The key agreement runs at every full open after
// the DMX mode is set.
//
// The device's static ECC key is the key data item ECC_DEVICE_KEY of holder
// "KVR_Kelto7CUsb"; without a valid one a full open fails with 54.
class KVR_API KVR_Kelto7CUsb : public KVR_UsbModelRowNames<kvr_kelto7_facts::Kelto7CUsb>,
                               public KVR_FamilyVariant<KVR_Kelto7C,
                                                        KVR_UsbModel<KVR_Kelto7CUsb, KVR_ModelFirmware<KVR_Kelto7CUsb, KVR_ZelVarlowNxpDevice>, KVR_UsbModelRanges::Family>,
                                                        KVR_FamilyAnswers{.familyTakesDevice = true,
                                                                          .storeAndRestore = true,
                                                                          .peripherals = true}>,
                               public KVR_SettingsBlockCopy<KVR_Kelto7CUsb, KVR_Kelto7C::BlockSize,
                                                            KVR_SettingsReadPolicy{.checksPipe = false,
                                                                                   .keepsBlock = false,
                                                                                   .wipesRead = true}>,
                               public KVR_UsbSsaDevice,
                               public KVR_UsbRtc,
                               public KVR_UsbNamedFunctionPort<KVR_Kelto7CUsb, KVR_UsbIoPortDevice<2>>,
                               public KVR_UsbEthernetInterface,
                               public KVR_UsbStorageSize {
 public:
  class KVR_Kelto7DmxUniverse;

  static constexpr const char* KeyHolder = "KVR_Kelto7CUsb";
  static constexpr uint32_t FirmwareVersion = Facts.firmware.max;
  static constexpr uint32_t StorageSizeOffset = 106;
  static constexpr uint32_t IoRefreshPeriodMs = 10;

  KVR_Kelto7CUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto7CUsb() override;

  // USB identity (the bootloader product id the Kelto7B's), facets
  // (Ethernet, DMX, ports, shows, clock and files exactly while Open),
  // firmware range and picture: the row (Facts); the serial range and the
  // block size: the family.
  bool waitWhileBusy() override { return true; }
  bool isUniverseConfigurationSupported() override { return true; }

  // Maker's device base.
  // Reads the 115 bytes while the settings are not the device's, under the
  // device mutex: the header and the storage size (KiB at 106) go to the
  // device part, the block into the family's copy (the read itself refuses a
  // missing pipe; the buffer is wiped after).
  bool updateParameters(bool) override { return pReadSettingsBlockOnce(); }
  // The storage size of the last block read, in bytes.
  uint64_t getStorageMemorySize() const override { return m_memorySize.load(); }

  // Settings, the universe timings and the peripherals (none): the family's.

  // Firmware management: the model's own records.
  bool pCanUpdatefirmware() const override { return true; }

  // DMX.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return UniverseCount; }
  bool setDmxIoMode() override { return KVR_ZelVarlowNxpDevice::setDmxIoMode(); }
  using KVR_ZelDevice::setDmxIoMode;

  // I/O ports: the inputs of InputMask and the functions FunctionNames
  // (empty beyond).
  static constexpr uint32_t InputMask = 0xFF;
  static constexpr const char* FunctionNames[] = {"Next", "Previous", "Zone"};
  // Indexes 0 to 7 as the port facet answers them; from 8 on true with
  // active left as it was.
  bool getFunctionState(unsigned int index, bool& active) override;

  // Ethernet.
  bool isDhcpReleaseSupported() override { return false; }

  // Clock: the USB device's transfers.
  int getDstRuleLevel() override { return KVR_UsbRtc::getDstRuleLevel(); }

  // The key agreement's cipher of the DMX frames; for the universes.
  bool encipherFrame(uint8_t* buffer, uint32_t length);

 protected:
  bool initialize(bool full) override;
  KVR_FileManagerInterface* pCreateFileManager() override;

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  class Cipher;

  // The taking of a block read from the device.
  void setSettingsBlock(const uint8_t* block);

  std::unique_ptr<Cipher> m_cipher;
  std::atomic<uint64_t> m_memorySize{0};
};

// One DMX port of the Kelto7C: 512 slots in and out, no RDM, frames
// enciphered by the owner's key stream.
class KVR_API KVR_Kelto7CUsb::KVR_Kelto7DmxUniverse : public KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse {
 public:
  KVR_Kelto7DmxUniverse(uint16_t index, KVR_Kelto7CUsb* owner);
  ~KVR_Kelto7DmxUniverse() override;

  unsigned int getFrameSize() override { return 512; }
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override { return m_device->encipherFrame(buffer, length); }

 private:
  KVR_Kelto7CUsb* const m_device;
};

// The Kelto7C seen in its own bootloader (device type 15 "KELTO7C_BL"): the
// Kelto7B bootloader with the Kelto7B images and model number. Type id and
// picture: the Kelto7C's row.
//
// A known oddity, kept as the devices have it: the class is registered
// under the product id its bootloader enumerates with (0x550, ProductId),
// yet it answers, as the Kelto7C model does, the Kelto7B's bootloader
// product id 0x530 (the row's bootloaderProductId).
class KVR_API KVR_Kelto7C_BL
    : public KVR_UsbBootloaderModel<KVR_Kelto7CUsb, KVR_Kelto7C_BL, KVR_Kelto7B_BL, KVR_Kelto7B_BL::ModelNumber> {
 public:
  static constexpr uint16_t ProductId = 0x550;

  KVR_Kelto7C_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
