#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelFirmware.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/usb/KVR_UsbEthernetInterface.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbSsaDevice.h>
#include <kavrone/zel/usb/KVR_ZelTesminNxpDevice.h>
#include <kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class KVR_FamilyConfFile;
class KVR_TesminSettings;

// What the two Brane1 USB models (KVR_Brane1AUsb, KVR_Brane1BUsb) share: a
// first-generation NXP device with its clock, the sampled stand-alone shows
// written as files through the device's own file manager (interface types 5
// and 6 are the same facet), one byte of ports and one of functions (mask
// 255, no named function), the USB Ethernet facet, and two universes that
// only send.
//
// The DMX frames are enciphered with AES-256-CBC under the model's key and
// vector, the key data items AES_KEY and AES_IV of the model's key holder;
// without them a full open fails with 19 naming the item.
//
// The facets of types 1, 3, 4, 5, 6, 8 and 16 are supported only while the
// device is open (the line's facet set); getInterface hands them out in any
// state.
class KVR_API KVR_Brane1Usb : public KVR_ZelTesminNxpDevice,
                              public KVR_UsbSsaDevice,
                              public KVR_UsbIoPortDevice<2>,
                              public KVR_UsbEthernetInterface,
                              public KVR_UsbStorageSize {
 public:
  class KVR_Brane1DmxUniverse;

  static constexpr uint32_t IoRefreshPeriodMs = 10;
  static constexpr unsigned int UniverseCount = 2;
  static constexpr uint32_t PortsMask = 255;
  // Where the block keeps the device's word (u32, little-endian).
  static constexpr uint32_t Word36Offset = 36;

  ~KVR_Brane1Usb() override;

  // Device.
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  using KVR_ZelTesminNxpDevice::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  bool waitWhileBusy() override { return true; }
  unsigned int getUniversesCount() override { return UniverseCount; }

  // I/O ports: no named functions; a function's name or state gives 19.
  uint32_t getInputMask() override { return PortsMask; }
  unsigned int getFunctionCount() override { return 0; }
  std::string getFunctionName(unsigned int index) override;
  bool getFunctionState(unsigned int index, bool& active) override;

  // The device's card holds the show files: its size is the show memory.
  uint64_t getStorageMemorySize() const override { return getShowMemorySize(); }

  // Ethernet: the lease cannot be released.
  bool isDhcpReleaseSupported() override { return false; }

  // The device's word kept at offset 36 of the block last read.
  uint64_t getDeviceWord36() const { return m_word36; }

  // Enciphers one packet of a frame with the model's cipher; 24 before the
  // key was loaded by a full open.
  bool encipherFrame(uint8_t* buffer, uint32_t length);

 protected:
  // keyHolder: the key data holder of the model's AES key and vector.
  KVR_Brane1Usb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus, const char* keyHolder);

  KVR_FileManagerInterface* pCreateFileManager() override;

  // The opening both models share: the block (updateParameters), the USB
  // device's opening, and for a full open DMX mode 2 and the cipher's key.
  bool pInitializeModel(bool full);
  // Keeps the word at offset 36 of a block read from the device.
  void pTakeWord36(const uint8_t* block);
  // Puts the device's word at offset 36 of a block to be written.
  void pPutWord36(uint8_t* block) const;
  // The model's store steps, under the device mutex: the block when the
  // settings are not synchronised (the generation's writer, the device's
  // word kept; 31 for a block never read), the conf record when it changed,
  // the pending infrared table. changed tells whether anything was written.
  template <size_t N>
  bool pStoreSteps(const std::array<uint8_t, N>& block, KVR_FamilyConfFile& conf, KVR_TesminSettings& ir,
                   bool& changed) {
    if (!areSettingsSynchronized(false)) {
      if (!pCheckBlockWasRead(block.data())) return false;
      if (!KVR_ZelTesminNxpDevice::writeSettingsBlock<N>(block, m_word36)) return false;
      pSetSettingsSynchronized(true);
      changed = true;
    }
    return pStoreFiles(conf, ir, changed);
  }

 private:
  class Cipher;

  // A block never read holds no serial number: writing it would overwrite
  // the device's settings with zeroes (31).
  bool pCheckBlockWasRead(const uint8_t* block) const;
  bool pStoreFiles(KVR_FamilyConfFile& conf, KVR_TesminSettings& ir, bool& changed);

  std::unique_ptr<Cipher> m_cipher;
  uint64_t m_word36 = 0;
};

// A Brane1 universe: it only sends, so its mode is always Output and no
// request ever changes it.
class KVR_API KVR_Brane1Usb::KVR_Brane1DmxUniverse : public KVR_ZelTesminNxpDevice::KVR_ZelTesminNxpDmxUniverse {
 public:
  KVR_Brane1DmxUniverse(uint16_t index, KVR_Brane1Usb* owner, const KVR_DmxUniverseConfiguration* configuration);
  ~KVR_Brane1DmxUniverse() override;

  KVR_IoMode getIoMode() override { return IoMode_Output; }
  // True for Output, false for any other mode; sends nothing, records no
  // error.
  bool setIoMode(KVR_IoMode mode) override { return mode == IoMode_Output; }
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override;

 private:
  KVR_Brane1Usb* const m_device;
};

// How a Brane1 USB model is built: its family class on this device, the
// serial range from its row, the block size and the settings answers
// (reload included) from the family.
template <class Model, class Family>
using KVR_Brane1UsbVariant =
    KVR_FamilyVariant<Family,
                      KVR_UsbModel<Model, KVR_ModelFirmware<Model, KVR_Brane1Usb>, KVR_UsbModelRanges::FamilyBlockSize>,
                      KVR_FamilyAnswers{.reload = true}>;

// How a Brane1 USB model reads its block: no pipe check of its own, no copy
// kept by the reader, the buffer wiped after, 12 while the communication is
// closed.
inline constexpr KVR_SettingsReadPolicy KVR_Brane1UsbBlockRead{
    .checksPipe = false, .keepsBlock = false, .wipesRead = true, .closedIsError = true};
