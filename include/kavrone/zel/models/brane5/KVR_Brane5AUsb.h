#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/common/KVR_UsbWifiModule.h>
#include <kavrone/zel/models/brane5/KVR_Brane5A.h>
#include <kavrone/zel/models/brane5/KVR_Brane5Facts.h>
#include <kavrone/zel/usb/KVR_CapSensFirmware.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbRtc.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class KVR_KeyDataEccCipher;

// The Brane5A wall controller on USB (product id 0x581, device type 55
// "BRANE5A"): two DMX output universes with an ECDH-keyed enciphered
// stream, computed stand-alone shows, a clock, six bytes of port state (24
// functions and the Color-Wheel), the touch-key controller and the ESP82xx
// Wi-Fi module behind an AT pipe on the bulk pair 0x08/0x88, which serves as
// the Ethernet (1), Wi-Fi (22) and Internet (21) facets. Its bootloader
// product id is 0x580.
//
// Firmware 0x10 brings RDM, the Internet facet, UPnP, the module state and
// a Wi-Fi restart of its own (below, the whole device restarts); firmware
// 0x20 the ready query. Ethernet, Wi-Fi, Internet and AT need a pipe with
// asynchronous transfers.
//
// Lifecycle: the Wi-Fi module is started at the end of every successful
// initialize (its outcome does not fail the open) and stopped whenever the
// device becomes Closed, Open not initialised, Error, Error Disconnected or
// Restarting, and before it enters its bootloader.
//
// The device's static ECC key is the key data item ECC_DEVICE_KEY of holder
// "KVR_Brane5AUsb"; without a valid one a full open fails with 54.
class KVR_API KVR_Brane5AUsb : public KVR_UsbModelRowNames<kvr_brane5_facts::Brane5AUsb>,
                               public KVR_FamilyVariant<KVR_Brane5A,
                                                        KVR_UsbModel<KVR_Brane5AUsb, KVR_ModelFirmware<KVR_Brane5AUsb, KVR_ZelVarlowNxpDevice>, KVR_UsbModelRanges::Family>,
                                                        KVR_FamilyAnswers{.storeAndRestore = true, .peripherals = true, .secrets = true}>,
                               public KVR_SettingsBlockCopy<KVR_Brane5AUsb, KVR_Brane5A::BlockSize,
                                                            KVR_SettingsReadPolicy{.keepsBlock = false}>,
                               public KVR_UsbRtc,
                               public KVR_UsbCsaDevice,
                               public KVR_Brane5A_Capsens,
                               public KVR_UsbIoPortDevice<6>,
                               public KVR_UsbWifiModule<KVR_Brane5AUsb> {
 public:
  class KVR_Brane5DmxUniverse;

  static constexpr const char* KeyHolder = "KVR_Brane5AUsb";
  static constexpr unsigned int UniverseCount = 2;
  static constexpr unsigned int ChannelsPerUniverse = 512;
  // Firmware from which RDM, Internet, UPnP, the module state and the
  // module's own restart exist.
  static constexpr unsigned int NetworkFirmware = kvr_brane5_facts::Brane5ANetworkFirmware;
  // Firmware from which the device answers the ready query.
  static constexpr unsigned int ReadyQueryFirmware = 0x20;
  static constexpr uint32_t MinFirmwareVersion = Facts.firmware.min;
  static constexpr uint32_t MaxFirmwareVersion = Facts.firmware.max;
  static constexpr uint32_t IoRefreshPeriodMs = 10;
  static constexpr uint8_t AtOutEndpoint = 0x08;
  static constexpr uint8_t AtInEndpoint = 0x88;
  static constexpr unsigned int FunctionCount = 24;
  static constexpr uint32_t WheelFirmwareVersion = 1529;
  // The module's own firmware version from which it knows UPnP.
  static constexpr uint32_t UpnpModuleVersion = 256;
  // Recorded with 19 when the firmware is older than NetworkFirmware.
  static constexpr const char* ModuleStateText = "[KVR_Brane5AUsb] The firmware cannot tell the module state";

  KVR_Brane5AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Brane5AUsb() override;

  // The 24 port function names, shared with the models of the same keypad.
  static const std::array<std::string, FunctionCount>& functionNames();

  // USB identity, facets, firmware range and picture: the row (Facts); the
  // serial range and the block size: the family.
  CapSensFirmware getCapSensFirmware() override { return getCapSensFirmwareRecord(); }
  // True without asking below firmware 0x20.
  bool isDeviceReady(bool flag) override;

  // Device.
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;
  bool canRestart() override { return false; }

  // Maker's device base.
  // Reads the 208-byte block unless it was read since the device opened and
  // nothing the device keeps for itself (universe timings, Wi-Fi items)
  // changed since. The check, the read and the copy (into the family's)
  // under the device mutex; 48 without a pipe.
  bool updateParameters(bool) override { return pReadSettingsBlockOnce(); }

  // Settings: the family's; a stored Wi-Fi item makes the next open read
  // the block again.
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;
  bool reloadSettings() override {
    m_parametersRead = false;
    return KVR_Brane5A::reloadSettings();
  }

  // Firmware management.
  // The stored show is re-indexed after a successful update.
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  bool pCanUpdatefirmware() const override { return true; }
  // Stops the Wi-Fi module first.
  bool enterBootloaderMode(bool closeOnRemoval) override;
  // 0 the Wi-Fi module, 1 the touch-key controller; another index gives 23.
  bool canUpdatePeripheral(unsigned int index) override;
  bool needUpdatePeripheral(unsigned int index) override;
  // Reflashing the module discards the setting items (built again on use).
  bool updatePeripheral(unsigned int index) override;

  // DMX.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return UniverseCount; }
  bool setDmxIoMode() override { return KVR_ZelVarlowNxpDevice::setDmxIoMode(); }
  using KVR_ZelDevice::setDmxIoMode;
  // The family's timings, then the next open reads the block again.
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override;

  // I/O port: byte 0 the inputs, bytes 1 to 3 the 24 functions, all active
  // low; bytes 4 and 5 the wheel's version, low byte first.
  bool getInputStates(uint32_t& states) override;
  uint32_t getInputMask() override { return 0xFF; }
  unsigned int getFunctionCount() override { return FunctionCount; }
  // Empty with 23 from 24 on.
  std::string getFunctionName(unsigned int index) override;
  // False with 23 from 24 on.
  bool getFunctionState(unsigned int index, bool& active) override;
  unsigned int getIoPeripheralCount() override { return 1; }
  std::string getIoPeripheralName(unsigned int index) override;
  uint32_t getIoPeripheralFirmwareVersion(unsigned int index) override;
  // Present while any wheel function is active.
  bool getIoPeripheralState(unsigned int index, bool& present, uint32_t& value) override;

  // Wi-Fi: the module's restart, state and UPnP answers, and the network
  // check, as KVR_UsbWifiModule gives them.

  int getDstRuleLevel() override { return KVR_UsbRtc::getDstRuleLevel(); }

  // The key agreement's cipher of the DMX frames; for the universes.
  bool encipherFrame(uint8_t* buffer, uint32_t length);

 protected:
  bool initialize(bool full) override;

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;

  // The copy needs no read while a read since the device opened stands.
  bool pIsSettingsBlockCurrent() const { return m_parametersRead; }
  // The taking of a block read from the device: the header, the copy,
  // synchronised, read.
  void setSettingsBlock(const uint8_t* block);

  std::unique_ptr<KVR_KeyDataEccCipher> m_cipher;
  // Set by a block read, cleared by what makes the device's block differ
  // from the copy; taken under the device mutex by the read.
  std::atomic<bool> m_parametersRead{false};
};

// One DMX port of the Brane5A: output, RDM from firmware 0x10, frames
// enciphered by the owner's key agreement.
class KVR_API KVR_Brane5AUsb::KVR_Brane5DmxUniverse : public KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse {
 public:
  KVR_Brane5DmxUniverse(uint16_t index, KVR_Brane5AUsb* owner, const KVR_DmxUniverseConfiguration& configuration);
  ~KVR_Brane5DmxUniverse() override;

  bool isIoModeSupported(KVR_IoMode mode) const override;
  unsigned int getFrameSize() override { return ChannelsPerUniverse; }
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override { return m_device->encipherFrame(buffer, length); }

 protected:
  // A frame is refused with 24 after a partial open: there is no key stream
  // then.
  bool pPrepareDmx() override;

 private:
  KVR_Brane5AUsb* const m_device;
};
