#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/common/KVR_UsbNamedFunctionPort.h>
#include <kavrone/zel/common/KVR_UsbWifiModule.h>
#include <kavrone/zel/models/kelto10/KVR_Kelto10A.h>
#include <kavrone/zel/models/kelto10/KVR_Kelto10Facts.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbRtc.h>
#include <kavrone/zel/usb/KVR_ZelUsbAsyncCipherBootloaderDevice.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <cstdint>
#include <memory>
#include <string>

// The Kelto10A interface on USB (product id 0x611, device type 57
// "KELTO10A"): two DMX universes with timing tuning, computed stand-alone
// shows, a clock, three bytes of port state, an ECDH-keyed enciphered DMX
// channel, and the ESP82xx Wi-Fi module behind an AT pipe on the bulk pair
// 0x03/0x83, which serves as the device's Ethernet (1), Wi-Fi (22) and
// Internet (21) facets. Its bootloader is KVR_Kelto10A_BL (0x610).
//
// The settings schema and block, the limits and the universe records are the
// family's; opening, frames and the bootloader entry the second NXP
// generation's. Firmware 0x10 brings the clock, RDM, the module state and
// UPnP; the four network facets need a pipe with asynchronous transfers.
//
// Lifecycle: the Wi-Fi module is started at the end of every successful
// initialize (its outcome does not fail the open) and stopped, with every
// RDM universe put back to output, whenever the device becomes Closed, Open
// not initialised, Error, Error Disconnected or Restarting, and before it
// enters its bootloader.
//
// The device's static ECC key is the key data item ECC_DEVICE_KEY of holder
// "KVR_Kelto10AUsb"; without a valid one a full open fails with 54.
class KVR_API KVR_Kelto10AUsb
    : public KVR_UsbModelRowNames<kvr_kelto10_facts::Kelto10AUsb>,
      public KVR_FamilyVariant<
          KVR_Kelto10A, KVR_UsbModel<KVR_Kelto10AUsb, KVR_ModelFirmware<KVR_Kelto10AUsb, KVR_ZelVarlowNxpDevice>, KVR_UsbModelRanges::Family>,
          KVR_FamilyAnswers{.reload = true, .storeAndRestore = true, .peripherals = true, .secrets = true}>,
      public KVR_SettingsBlockCopy<KVR_Kelto10AUsb, KVR_Kelto10A::BlockSize, KVR_SettingsReadPolicy{.keepsBlock = false}>,
      public KVR_UsbCsaDevice,
      public KVR_UsbNamedFunctionPort<KVR_Kelto10AUsb, KVR_UsbIoPortDevice<3>>,
      public KVR_UsbRtc,
      public KVR_UsbWifiModule<KVR_Kelto10AUsb> {
 public:
  class KVR_Kelto10AUsbDmxUniverse;

  static constexpr const char* KeyHolder = "KVR_Kelto10AUsb";
  // Firmware from which the clock, RDM, module state and UPnP exist.
  static constexpr unsigned int NetworkFirmware = kvr_kelto10_facts::Kelto10ANetworkFirmware;
  static constexpr uint32_t MaxFirmwareVersion = Facts.firmware.max;
  // From this serial number on the module's access point has the model's
  // own default password.
  static constexpr uint32_t OwnPasswordSerial = 179001;
  static constexpr uint32_t IoRefreshPeriodMs = 10;
  static constexpr uint8_t AtOutEndpoint = 0x03;
  static constexpr uint8_t AtInEndpoint = 0x83;
  // The device's busy flag (request 0x26) is polled this long at most.
  static constexpr uint32_t BusyLimitMs = 5000;
  static constexpr uint32_t BusyPollMs = 10;
  // The module's own firmware version (major.minor.patch as 0xMMmmpp) from
  // which it knows the UPnP commands.
  static constexpr uint32_t UpnpModuleVersion = 256;
  // Recorded with 19 when the firmware is older than NetworkFirmware.
  static constexpr const char* ModuleStateText = "[KVR_Kelto10AUsb] The firmware cannot tell the module state";

  KVR_Kelto10AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto10AUsb() override;

  // USB identity, facets, firmware range and picture: the row (Facts); the
  // serial range and the block size: the family.
  // Polls request 0x26 until it reads 0: false with 17 after BusyLimitMs of
  // the library clock, with the pipe's error when the read fails, 15 without
  // a pipe.
  bool waitWhileBusy() override;

  // Device.
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;
  // The module stops and RDM universes go back to output first: a restart
  // the bus sees as a removal never passes through the Restarting state.
  bool pRestart(bool closeOnRemoval, bool waitForDevice) override;

  // Maker's device base.
  // Reads the 200-byte block while the settings are not synchronised: the
  // check, the read and the copy (into the family's) under the device mutex;
  // 48 without a pipe.
  bool updateParameters(bool) override { return pReadSettingsBlockOnce(); }

  // Settings: the family's, the Ethernet items through the module (they do
  // not mark the settings changed).
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // Firmware management.
  bool pCanUpdatefirmware() const override { return true; }
  // Stops the Wi-Fi module first.
  bool enterBootloaderMode(bool closeOnRemoval) override;
  // Peripheral 0 is the Wi-Fi module; another index gives 23.
  bool canUpdatePeripheral(unsigned int index) override;
  bool needUpdatePeripheral(unsigned int index) override;
  // Reflashes the module; on success the setting items are built again.
  bool updatePeripheral(unsigned int index) override;

  // DMX.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return UniverseCount; }
  bool setDmxIoMode() override { return KVR_ZelVarlowNxpDevice::setDmxIoMode(); }
  using KVR_ZelDevice::setDmxIoMode;

  // I/O ports: the inputs of InputMask and the functions FunctionNames
  // (empty beyond).
  static constexpr uint32_t InputMask = 0xFFFF;
  static constexpr const char* FunctionNames[] = {"Next", "Previous", "Dimmer/Bootloader", "Func"};

  // Wi-Fi: the module's restart, state and UPnP answers, and the network
  // check, as KVR_UsbWifiModule gives them.
  // The model's own default from serial number OwnPasswordSerial on (the
  // build setting KAVRONE_KELTO10A_DEFAULT_WIFI_PASSWORD; without it empty,
  // error 19 naming it), else the generic one.
  std::string getDefaultPassword() override;

  // Clock: the family's readiness, the USB device's transfers.
  int getDstRuleLevel() override { return KVR_UsbRtc::getDstRuleLevel(); }

  // The key agreement's cipher of the DMX frames; for the universes.
  bool encipherFrame(uint8_t* buffer, uint32_t length);

 protected:
  bool initialize(bool full) override;
  bool pIsOwnerConfigReady(bool force) override { return KVR_Kelto10A::pIsOwnerConfigReady(force); }

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;
  class Cipher;

  // The taking of a block read from the device: the header, the copy, the
  // network items refreshed, synchronised.
  void setSettingsBlock(const uint8_t* block);

  std::unique_ptr<Cipher> m_cipher;
};

// One DMX port of the Kelto10A: the LPC15xx timing set, frames enciphered
// by the owner's key agreement, RDM from firmware 0x10.
class KVR_API KVR_Kelto10AUsb::KVR_Kelto10AUsbDmxUniverse : public KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse {
 public:
  KVR_Kelto10AUsbDmxUniverse(uint16_t index, bool channelCountByTuning, KVR_Kelto10AUsb* owner,
                             const KVR_DmxUniverseConfiguration& configuration);
  ~KVR_Kelto10AUsbDmxUniverse() override;

  bool isIoModeSupported(KVR_IoMode mode) const override;
  unsigned int getFrameSize() override { return ChannelsPerUniverse; }
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override { return m_device->encipherFrame(buffer, length); }

 protected:
  // A frame is refused with 24 after a partial open: without the key
  // agreement there is no stream to encipher it with.
  bool pPrepareDmx() override;
  KVR_DmxTuning* pCreateTuning() override;

 private:
  KVR_Kelto10AUsb* const m_device;
  const bool m_channelCountByTuning;
};

// The Kelto10A's bootloader (product id 0x610, device type 56
// "KELTO10A_BL"): it takes the model's images, each after its 33-byte key
// block, and is polled while it programs.
class KVR_API KVR_Kelto10A_BL
    : public KVR_UsbBootloaderModel<KVR_Kelto10AUsb, KVR_Kelto10A_BL, KVR_ZelUsbAsyncCipherBootloaderDevice<1>, 14>,
      public KVR_Kelto10A_Firmware {
 public:
  KVR_Kelto10A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
};
