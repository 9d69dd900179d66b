#pragma once

#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelRowNames.h>
#include <kavrone/zel/common/KVR_NetModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/models/brane3/KVR_Brane3A.h>
#include <kavrone/zel/models/brane3/KVR_Brane3A_BL.h>
#include <kavrone/zel/models/brane3/KVR_Brane3NetFacts.h>
#include <kavrone/zel/net/KVR_ZelNetBus.h>
#include <kavrone/zel/net/KVR_ZelNetCryptDmxUniverse.h>
#include <kavrone/zel/net/KVR_ZelNetDmxUniverse.h>
#include <kavrone/zel/net/KVR_ZelNetFirmware.h>
#include <kavrone/zel/net/KVR_ZelNetInternet.h>
#include <kavrone/zel/net/KVR_ZelNetRemoteControl.h>
#include <kavrone/zel/net/KVR_ZelNetRtc.h>
#include <kavrone/zel/net/KVR_ZelNetSSaDevice.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The Brane3A stand-alone controller on the network (family row 3, magic
// "Brane_3A", device type 41 "BRANE3"): two DMX universes of 512 slots,
// sampled shows kept as files on the device's storage, remote control with
// live status messages, a clock, Ethernet with UPnP/Internet access.
//
// What the device firmware decides, read at each call:
//   - 0x0094: remote control can be started;
//   - 0x0101: firmware update; 0x0102 and above 0x0100: show limits;
//   - 0x0200: enciphered universes (opcode 25) and the session key agreed
//     when the DMX session starts, remote control offered as a facet, the
//     two-byte show erase and the newer old-protocol file manager;
//   - 0x0210: the FAT file manager over the device's sectors (facet 25),
//     Internet (21), the IP configuration requests, no restart when going
//     from DMX mode 2 to stand-alone;
//   - above 0x0210: the IP configuration can be changed;
//   - 0x0220: 44-byte alive frames (42 before) and RDM on the universes.
//
// The session cipher's device key and initialisation vector are the key
// data items ECC_DEVICE_KEY and AES_IV of the holder "KVR_Brane3AUsb", the
// same as the USB variant's; they are read for each agreement and never
// logged. The firmware images are those of the USB variant.
//
// Threads: the three requests of the IP configuration hold the device
// mutex, then the communication mutex; they are refused (63) on the bus's
// receive thread. Status messages are parsed on the remote-control thread,
// which alone touches the status cache; their notifications reach the
// listeners on that thread with no lock of the device held.
//
// Its identity, frame size and facets are its row
// (kvr_brane3_facts::Brane3ANet), which KVR_NetModel answers; the serial range
// and the block size are the family's.
class KVR_API KVR_Brane3ANet : public KVR_NetModelRowNames<kvr_brane3_facts::Brane3ANet>,
                               public KVR_FamilyVariant<KVR_Brane3A,
                                                        KVR_NetModel<KVR_Brane3ANet, KVR_ModelFirmware<KVR_Brane3ANet, KVR_ZelNetSSaDevice>,
                                                                     KVR_NetModelFamilyAnswers::SerialsAndBlockSize>,
                                                        KVR_FamilyAnswers{.familyFirst = false,
                                                                          .reload = true,
                                                                          .storeAndRestore = true,
                                                                          .secrets = true}>,
                               public KVR_ZelNetRemoteControl,
                               public KVR_ZelNetFileFirmware,
                               public KVR_ZelNetInternet,
                               public virtual KVR_ZelNetRtc {
 public:
  class KVR_Brane3A_DmxUniverse;
  class KVR_Brane3CryptDmxUniverse;

  static constexpr const char* FamilyMagic = "Brane_3A";
  static constexpr const char* KeyHolder = "KVR_Brane3AUsb";
  static constexpr const char* FirmwareFileName = "KVR_Brane3A_Firmware.bin";
  static constexpr unsigned int UniverseCount = 2;
  static constexpr unsigned int ChannelsPerUniverse = 512;
  static constexpr uint32_t FrameSize = Facts.frameSize;
  static constexpr uint32_t FirstAckAttempts = 3;
  static constexpr uint32_t AckAttempts = 1;

  // Firmware thresholds.
  static constexpr unsigned int AckFirmware = 0x0099;
  static constexpr unsigned int RemoteControlFirmware = 0x0094;
  static constexpr unsigned int UpdateFirmware = 0x0101;
  static constexpr unsigned int FamilySlotFirmware = 0x0103;
  static constexpr unsigned int EccFirmware = kvr_brane3_facts::Brane3ANetEccFirmware;
  static constexpr unsigned int NetworkFirmware = kvr_brane3_facts::Brane3ANetworkFirmware;
  static constexpr unsigned int RdmFirmware = 0x0220;
  // A firmware dated after this (seconds since 1970 UTC) can be restarted.
  static constexpr unsigned long long RestartableAfter = 1361439941ULL;
  static constexpr uint32_t RequestTimeoutMs = 5000;
  static constexpr uint32_t ShortAliveReplySize = 51;
  static constexpr uint32_t MediumAliveReplySize = 56;
  static constexpr uint32_t FullAliveReplySize = 58;
  // How long the settings read by probes waits for the record.
  static constexpr uint64_t SettingsProbeMs = 2000;
  static constexpr uint32_t IpConfAdapters = 1;

  // The three requests of the IP configuration.
  static constexpr uint16_t OpDnsDummyQuery = 118;
  static constexpr uint16_t OpCurrentIpConf = 121;
  static constexpr uint16_t OpUpnpInformations = 122;
  static constexpr uint32_t RequestSize = 18;
  static constexpr uint32_t DnsReplySize = 22;
  static constexpr uint32_t IpConfReplySize = 38;
  static constexpr uint32_t UpnpReplySize = 42;
  // Block bytes the current IP configuration reads.
  static constexpr uint32_t EthernetEnableOffset = 104;
  static constexpr uint32_t DhcpOffset = 105;

  // Remote control.
  static constexpr uint16_t OpEvent = 101;
  static constexpr uint32_t EventRequestSize = 14;
  static constexpr uint16_t OpStatus0 = 34;
  static constexpr uint16_t OpStatus1 = 291;
  static constexpr uint16_t OpStatus2 = 547;
  static constexpr uint16_t OpStatus3 = 803;
  static constexpr uint16_t OpStatusVersioned = 35;
  static constexpr uint8_t StatusVersion = 4;
  static constexpr const char* EndStatusMessage = "EndStatusMessage";

  // One status message taken apart: the values of the properties its
  // format carries (indexes of KVR_Brane3A::StateValueNames), in the order
  // they are reported. A name keeps all the bytes of its field.
  struct StatusField {
    uint32_t property = 0;
    int value = 0;
    bool text = false;
    std::array<uint8_t, 12> bytes{};
    uint8_t length = 0;
  };
  struct StatusMessage {
    int format = -1;
    std::vector<StatusField> fields;
  };
  // The whole byte size of a status message of the opcode (for 35 with its
  // version byte at 10); 0 for an opcode that carries none.
  static size_t statusMessageSize(uint16_t opcode);
  // False for a message of another opcode, one cut short, or a format-4
  // message whose version byte is not 4. Nothing past size is read.
  static bool parseStatusMessage(const uint8_t* message, size_t size, StatusMessage& out);
  // The 14-byte event request.
  static std::array<uint8_t, EventRequestSize> buildEventRequest(uint8_t code, uint8_t value, uint16_t argument);

  KVR_Brane3ANet(const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus, const Record& record);
  KVR_Brane3ANet(const KVR_ZelNetBus::DiscoveryEntry& entry, const KVR_HostAddress& mask, KVR_ZelNetBus* bus);
  ~KVR_Brane3ANet() override;

  // Network device constants.
  uint32_t getAliveRequestSize() const override;
  // The alive reply carries the record in the form of the firmware: 41
  // bytes below 0x0200, 46 below 0x0220, the whole 48 from it. It comes
  // later: the request does not wait for it.
  uint32_t getAliveReplySize() const override;
  bool sendAlive() override { return sendAlive_Async(); }
  bool isModeAcknowledged() const override;
  uint32_t getFirstAckAttempts() const override { return FirstAckAttempts; }
  uint32_t getAckAttempts() const override { return AckAttempts; }
  // Datagrams under 9 bytes or from another address are dropped; opcode 37
  // goes to remote control, the others to the show base.
  void onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) override;

  // Device.
  // A firmware dated after 2013-02-21 09:45:41 UTC.
  bool canRestart() override;
  bool isBackEndVersionCheckSupported() override { return true; }

  // Maker's device base.
  bool readHardwareUid(uint8_t*) override;
  // Unless they are in memory: below firmware 0x0200, and for a discovered
  // device without a session read not in full, the record the device
  // answers to probes (17 after 2,000 ms); else the record and the 236-byte
  // block over the session (12 without one).
  bool updateParameters(bool full) override;
  bool setSettingsBlock(const unsigned char* block) override;

  // Settings and universe timings: the family's.

  // Firmware management.
  bool pCanUpdatefirmware() const override;
  unsigned int getDeviceFirmwareVersion() override { return KVR_ZelNetFileFirmware::getDeviceFirmwareVersion(); }
  unsigned long long getDeviceFirmwareDate() override { return KVR_ZelNetFileFirmware::getDeviceFirmwareDate(); }
  bool isDeviceFirmwareCompatible(bool& compatible) override {
    return KVR_ZelNetFileFirmware::isDeviceFirmwareCompatible(compatible);
  }
  // 36 for a library image older than 0x0101; else the image is written as
  // the file "KVR_Brane3A_Firmware.bin" and the device restarts.
  bool updateFirmware(KVR_FirmwareChannel channel) override;
  std::string getFirmwareFileName() override { return FirmwareFileName; }
  bool enterBootloaderMode(bool closeOnRemoval) override {
    return KVR_ZelNetDevice::enterBootloaderMode(closeOnRemoval);
  }
  bool needUpdatePeripheral(unsigned int index) override;

  // DMX.
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return UniverseCount; }
  const KVR_DmxUniverseConfiguration* getUniverseConfiguration(unsigned int index) const override;
  KVR_ZelCryptography* getDmxCipher() override;
  bool setDmxIoMode() override { return KVR_ZelNetDevice::setDmxIoMode(); }
  using KVR_ZelDevice::setDmxIoMode;

  // Sampled show.
  bool eraseShow() override;

  // Ethernet.
  const KVR_HostAddress& getLocalNetworkAddress() override { return KVR_ZelNetDevice::getLocalNetworkAddress(); }
  const KVR_HostAddress& getNetworkMask() override { return KVR_ZelNetDevice::getNetworkMask(); }
  using KVR_ZelNetDevice::getNetworkMask;
  // The setting item 16; 19 without it.
  bool getMac(std::vector<uint8_t>& mac) override;
  bool checkNetworkConnection(uint32_t value) override { return KVR_ZelNetDevice::checkNetworkConnection(value); }
  using KVR_ZelNetDevice::checkNetworkConnection;
  bool isDhcpReleaseSupported() override { return false; }
  bool isSendAliveEnabled() override { return KVR_ZelNetDevice::isSendAliveEnabled(); }
  bool getDiscoveryRecordFlag() override { return KVR_ZelNetDevice::getDiscoveryRecordFlag(); }
  uint32_t getNetworkAdaptersCount() const override { return IpConfAdapters; }
  bool isDnsSupported() const override;
  bool dnsDummyQuery() override;
  bool canModifyIpConf(uint32_t adapter) override;
  bool getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                          uint32_t& dnsUsed) override;
  bool getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                 KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override;
  // Opcode 121: the addresses of the reply, enabled and DHCP from the
  // block; the DNS server is appended to dns; mac is left alone.
  bool getCurrentIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                        KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override;

  // Internet.
  bool isUpnpIgdSupported() override { return KVR_Brane3A::isUpnpIgdSupported(); }
  bool isGetUpnpInformationsSupported() override { return KVR_Brane3A::isGetUpnpInformationsSupported(); }
  bool getUpnpInformations(UpnpInformations* informations) override;

  // Clock.
  int getDstRuleLevel() override { return KVR_Brane3A::getDstRuleLevel(); }

  // Remote control.
  std::vector<std::string> getSupportedProperties() override;
  std::vector<std::string> pGetSupportedEvent() override;
  // The event's code, value byte (type) and argument (flag) as opcode 101;
  // 24 while remote control is stopped or for an unknown name.
  bool sendEvent(const std::string& event, const EventType& type, bool flag) override;
  std::set<EventType> pGetSupportedEventType(const std::string& event) override;
  // 36 below firmware 0x0094; the status cache starts afresh.
  bool startRemoteControlling(RemoteControlProtocol protocol) override;
  unsigned int getModelConstant() override { return 255; }
  bool getModelFlag() override { return false; }
  bool pHandleModelFrame(uint16_t opcode, const unsigned char* header, KVR_TcpSocket* socket) override;
  // One whole status message: its changes go to the listeners (every value
  // after a start or an emit-all request), then "EndStatusMessage". False
  // for bytes that are no status message.
  bool onStatusMessage(const uint8_t* message, size_t size);

 protected:
  // Full open: the base's, then from firmware 0x0200 the session key.
  bool initialize(bool full) override;
  // From DMX mode 2 to 3 below firmware 0x0210 the device restarts first.
  bool pSetDmxIoMode(int32_t mode) override;
  // 19 when canRestart is false.
  bool pRestart(bool first, bool wait) override;
  KVR_FileManagerInterface* pCreateFileManager() override;
  void pAboutToBeDestroyed() override;
  bool pIsOwnerConfigReady(bool force) override { return KVR_ZelNetRtc::pIsOwnerConfigReady(force); }

 private:
  class SessionCipher;

  uint16_t pFirmware() { return static_cast<uint16_t>(getDeviceFirmwareVersion()); }
  // One 18-byte request and its reply of replyLength bytes on the session;
  // false with the error as the failure table of the requests gives it.
  bool pExchange(uint16_t opcode, uint8_t* reply, uint32_t replyLength);

  std::unique_ptr<SessionCipher> m_cipher;
  const KVR_DmxUniverseConfiguration m_universeConfiguration{ChannelsPerUniverse, true, true, true};

  // The status cache, touched by the remote-control thread only (and by
  // startRemoteControlling before that thread runs).
  std::array<int, StateValueCount> m_statusValues{};
  std::array<std::array<uint8_t, 12>, StateValueCount> m_statusNames{};
  std::atomic<bool> m_statusValid{false};
};

// A plain DMX port (opcode 23), set to Output when made.
class KVR_API KVR_Brane3ANet::KVR_Brane3A_DmxUniverse : public KVR_ZelNetDmxUniverse {
 public:
  KVR_Brane3A_DmxUniverse(uint16_t index, KVR_Brane3ANet* owner, const KVR_DmxUniverseConfiguration* configuration);
  ~KVR_Brane3A_DmxUniverse() override;
  // Never Input; RDM from firmware 0x0220.
  bool isIoModeSupported(KVR_IoMode mode) const override;
  // 24: the device sends no DMX input.
  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;

 private:
  KVR_Brane3ANet* const m_device;
};

// An enciphered DMX port (opcode 25) with the device's session cipher.
class KVR_API KVR_Brane3ANet::KVR_Brane3CryptDmxUniverse : public KVR_ZelNetCryptDmxUniverse {
 public:
  KVR_Brane3CryptDmxUniverse(uint16_t index, KVR_Brane3ANet* owner, const KVR_DmxUniverseConfiguration* configuration,
                             KVR_ZelCryptography* cipher);
  ~KVR_Brane3CryptDmxUniverse() override;
  bool isIoModeSupported(KVR_IoMode mode) const override;
  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;

 private:
  KVR_Brane3ANet* const m_device;
};
