#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_SettingsBlockCopy.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane3/KVR_Brane3A.h>
#include <kavrone/zel/models/brane3/KVR_Brane3A_BL.h>
#include <kavrone/zel/models/brane3/KVR_Brane3Facts.h>
#include <kavrone/zel/usb/KVR_CapSensFirmware.h>
#include <kavrone/zel/usb/KVR_UsbEthernetInterface.h>
#include <kavrone/zel/usb/KVR_UsbIoPortDevice.h>
#include <kavrone/zel/usb/KVR_UsbRtc.h>
#include <kavrone/zel/usb/KVR_UsbSsaDevice.h>
#include <kavrone/zel/usb/KVR_UsbZelDhRsaCryptography.h>
#include <kavrone/zel/usb/KVR_ZelUsbVrFileManagerInterface.h>
#include <kavrone/zel/usb/KVR_ZelUsbVrInternetInterface.h>
#include <kavrone/zel/usb/KVR_ZelVarlowNxpDevice.h>

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class KVR_KeyDataEccCipher;

// The Brane3A stand-alone controller on USB (product id 0x481, device type
// 41 "BRANE3"): two DMX universes, sampled stand-alone shows kept as files
// on the device's card, a clock, an Ethernet port with Internet (UPnP)
// access, four bytes of port state (buttons and the touch colour wheel) and
// the touch-key controller. Its bootloader is KVR_Brane3A_BL (0x480).
//
// What the device firmware decides, asked at each call:
//   - the channel cipher: 1024-bit Diffie-Hellman (RSA modulus of key-data
//     holder "KVR_Brane3AUsb") below 0x200, ECDH P-256 (key data item
//     ECC_DEVICE_KEY of the same holder) from 0x200, for the agreement and
//     every frame;
//   - the settings block it sends: 132 bytes up to 0x100, 140 below 0x200,
//     204 below 0x210, 236 from 0x210 (the rest of the copy stays 0);
//   - the file manager: the device's own file system below 0x210, FAT on
//     the host over the device's sectors from 0x210 (also interface 25);
//   - Internet (21), the current IP configuration and DNS from 0x210; the
//     DHCP release from 0x107; 10 port functions and the colour wheel from
//     0x101; RDM from 0x220.
//
// Going from DMX mode 2 to stand-alone (mode 3) restarts the device first
// below firmware 0x210.
class KVR_API KVR_Brane3AUsb : public KVR_UsbModelRowNames<kvr_brane3_facts::Brane3AUsb>,
                               public KVR_FamilyVariant<KVR_Brane3A,
                                                        KVR_UsbModel<KVR_Brane3AUsb, KVR_ModelFirmware<KVR_Brane3AUsb, KVR_ZelVarlowNxpDevice>, KVR_UsbModelRanges::Family>,
                                                        KVR_FamilyAnswers{.reload = true, .storeAndRestore = true, .secrets = true}>,
                               public KVR_SettingsBlockCopy<KVR_Brane3AUsb, KVR_Brane3A::BlockSize,
                                                            KVR_SettingsReadPolicy{.keepsBlock = false,
                                                                                   .wipesRead = true}>,
                               public KVR_UsbSsaDevice,
                               public KVR_UsbZelDhRsaCryptography<1024>,
                               public KVR_UsbRtc,
                               public KVR_UsbEthernetInterface,
                               public KVR_Brane3A_Capsens,
                               public KVR_ZelUsbVrInternetInterface,
                               public KVR_UsbIoPortDevice<4>,
                               public KVR_UsbStorageSize {
 public:
  class KVR_Brane3DmxUniverse;

  static constexpr const char* KeyHolder = "KVR_Brane3AUsb";
  static constexpr unsigned int UniverseCount = 2;
  static constexpr unsigned int ChannelsPerUniverse = 512;
  static constexpr uint32_t MinFirmwareVersion = Facts.firmware.min;
  static constexpr uint32_t MaxFirmwareVersion = Facts.firmware.max;
  static constexpr uint32_t RestartDelayMs = 1200;
  static constexpr uint32_t IoRefreshPeriodMs = 10;
  // From this firmware the port has 10 functions and the colour wheel, and
  // the firmware counts as recent.
  static constexpr unsigned int WheelFirmware = 0x101;
  static constexpr unsigned int DhcpReleaseFirmware = 0x107;
  static constexpr unsigned int EccFirmware = 0x200;
  static constexpr unsigned int NetworkFirmware = kvr_brane3_facts::Brane3ANetworkFirmware;
  static constexpr unsigned int RdmFirmware = 0x220;
  // The touch-key controller can be reprogrammed from this firmware on
  // devices from this serial number.
  static constexpr unsigned int CapsensFirmware = 0x107;
  static constexpr uint32_t CapsensSerial = 653001;
  static constexpr unsigned int FunctionCount = 10;
  static constexpr uint8_t RequestIpConf = 0x53;
  static constexpr uint32_t IpConfLength = 22;

  KVR_Brane3AUsb(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Brane3AUsb() override;

  // How many bytes of the block a device of that firmware sends.
  static uint32_t readBlockSize(uint16_t firmware);

  // USB identity, facets, firmware range and picture: the row (Facts); the
  // serial range and the block size: the family.
  uint32_t getRestartDelay() override { return RestartDelayMs; }
  CapSensFirmware getCapSensFirmware() override { return getCapSensFirmwareRecord(); }

  // Device.
  // Open with firmware 0x101 or later (the firmware version stands for the
  // generation's firmware date).
  bool canRestart() override;
  bool isBackEndVersionCheckSupported() override { return getDeviceFirmwareVersion() >= WheelFirmware; }
  // RDM universes go back to output first: a restart the bus sees as a
  // removal never passes through the Restarting state.
  bool pRestart(bool closeOnRemoval, bool waitForDevice) override;

  // Maker's device base.
  // Reads the block (length by firmware) while the settings are not
  // synchronised, then setSettingsBlock: all under the device mutex, 48
  // without a pipe, the buffer wiped after (it holds the passwords).
  bool updateParameters(bool) override { return pReadSettingsBlockOnce(); }
  // The 236-byte copy, the header into the device base, synchronised.
  bool setSettingsBlock(const unsigned char* block) override;
  // The card holds the show files and "Show1\conf.ini".
  uint64_t getStorageMemorySize() const override { return getShowMemorySize(); }

  // Settings and universe timings: the family's.

  // Firmware management.
  bool pCanUpdatefirmware() const override { return true; }
  // DMX mode 2 first; false when it cannot be set.
  bool enterBootloaderMode(bool closeOnRemoval) override;
  unsigned int getPeripheralFirmwareCount() override { return 1; }
  // 0 "Capsens"; another index gives 23.
  std::string getPeripheralName(unsigned int index) override;
  bool updatePeripheral(unsigned int index) override;
  // Firmware 0x107 and serial number 653001 or later, both read fresh.
  bool canUpdatePeripheral(unsigned int index) override;

  // DMX: universes 0 and 1 (24 for another).
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return UniverseCount; }
  bool setDmxIoMode() override { return KVR_ZelVarlowNxpDevice::setDmxIoMode(); }
  using KVR_ZelDevice::setDmxIoMode;
  // The cipher of the firmware: ECDH from 0x200, Diffie-Hellman below.
  bool process(unsigned char* buffer, unsigned int length) override;
  using KVR_UsbZelDhRsaCryptography<1024>::process;
  const unsigned char* getPublicModulus() override { return pLoadPublicModulus(KeyHolder); }

  // Ethernet. From firmware 0x210 the current address and mask through
  // getCurrentIpConf (the last good read-out stands when it fails); below,
  // 19 and no address.
  const KVR_HostAddress& getLocalNetworkAddress() override;
  const KVR_HostAddress& getNetworkMask() override;
  bool isDhcpReleaseSupported() override { return getDeviceFirmwareVersion() >= DhcpReleaseFirmware; }
  bool isDnsSupported() const override;
  uint32_t getNetworkAdaptersCount() const override { return 1; }
  // Request 0x53 and the MAC: 19 below firmware 0x210, 23 for an adapter
  // other than 0. The DNS server is appended to dnsServers.
  bool getCurrentIpConf(uint32_t adapter, bool& enabled, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                        KVR_HostAddress& gateway, std::vector<uint8_t>& mac,
                        std::list<KVR_HostAddress>& dnsServers) override;
  using KVR_UsbEthernetInterface::checkNetworkConnection;
  using KVR_UsbEthernetInterface::getDiscoveryRecordFlag;
  using KVR_UsbEthernetInterface::getMac;

  // Internet: the family's UPnP answers, the USB facet's state.
  bool isUpnpIgdSupported() override { return KVR_Brane3A::isUpnpIgdSupported(); }
  bool isGetUpnpInformationsSupported() override { return KVR_Brane3A::isGetUpnpInformationsSupported(); }

  // I/O port: byte 0 the inputs, bytes 1 and 2 the functions (all active
  // low; bit 2 of byte 2 is also the wheel's presence), byte 3 the wheel.
  bool getInputStates(uint32_t& states) override;
  uint32_t getInputMask() override { return 0xFF; }
  unsigned int getFunctionCount() override;
  // Empty with 23 from 10 on.
  std::string getFunctionName(unsigned int index) override;
  // False with 23 from 16 on.
  bool getFunctionState(unsigned int index, bool& active) override;
  unsigned int getIoPeripheralCount() override;
  std::string getIoPeripheralName(unsigned int index) override;
  uint32_t getIoPeripheralFirmwareVersion(unsigned int index) override;
  bool getIoPeripheralState(unsigned int index, bool& present, uint32_t& value) override;

  int getDstRuleLevel() override { return KVR_Brane3A::getDstRuleLevel(); }

 protected:
  bool initialize(bool full) override;
  bool pSetDmxIoMode(int32_t mode) override;
  void setDeviceState(KVR_DeviceState state, KVR_ErrorCode error) override;
  KVR_FileManagerInterface* pCreateFileManager() override;
  bool pIsOwnerConfigReady(bool force) override { return KVR_UsbRtc::pIsOwnerConfigReady(force); }

 private:
  template <class, uint32_t, KVR_SettingsReadPolicy>
  friend class KVR_SettingsBlockCopy;

  // A shorter block leaves the tail of the copy 0.
  uint32_t pSettingsReadLength() { return readBlockSize(getDeviceFirmwareVersion()); }
  bool pEcc() { return getDeviceFirmwareVersion() >= EccFirmware; }
  // One whole status record: the refresh and the copy under one hold of
  // the device mutex.
  bool pReadState(std::array<uint8_t, 4>& state);

  std::unique_ptr<KVR_KeyDataEccCipher> m_cipher;
  // The read-out behind getLocalNetworkAddress and getNetworkMask, under
  // the device mutex.
  KVR_HostAddress m_address;
  KVR_HostAddress m_mask;
};

// One DMX port of the Brane3A: Output, RDM from firmware 0x220, frames
// enciphered with the owner's cipher.
class KVR_API KVR_Brane3AUsb::KVR_Brane3DmxUniverse : public KVR_ZelVarlowNxpDevice::KVR_ZelVarlowNxpDmxUniverse {
 public:
  KVR_Brane3DmxUniverse(uint16_t index, KVR_Brane3AUsb* owner, const KVR_DmxUniverseConfiguration& configuration);
  ~KVR_Brane3DmxUniverse() override;

  bool isIoModeSupported(KVR_IoMode mode) const override;
  unsigned int getFrameSize() override { return ChannelsPerUniverse; }
  bool encryptDmxBuffer(uint8_t* buffer, uint32_t length) override { return m_device->process(buffer, length); }

 private:
  KVR_Brane3AUsb* const m_device;
};
