#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/net/KVR_ZelNetAt.h>
#include <kavrone/zel/net/KVR_ZelNetCryptDmxUniverse.h>
#include <kavrone/zel/net/KVR_ZelNetCsaDevice.h>
#include <kavrone/zel/net/KVR_ZelNetDevice.h>
#include <kavrone/zel/net/KVR_ZelNetEsp82xx.h>
#include <kavrone/zel/net/KVR_ZelNetFirmware.h>
#include <kavrone/zel/net/KVR_ZelNetRemoteControl.h>
#include <kavrone/zel/net/KVR_ZelNetRtc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

// What the network variants of the Kelto10A and the Brane5A share: a family
// base (the settings block, its items, the limits, the clock), the ZelNet
// device with its TCP session, the AT tunnel with the ESP82xx Wi-Fi module
// behind it, the network clock, remote control, and two DMX universes whose
// frames are enciphered with a session key agreed by ECDH at every full open.
//
// Open (initialize): a full open marks the settings stale, starts the DMX
// session (opcode 70), reads the settings, sets DMX output (mode 2) and agrees
// the session key (opcodes 15 to 17); a partial open only reads the settings.
// From firmware 0x10 the Wi-Fi module is started too (its outcome does not
// fail the open), and the Wi-Fi (22), Internet (21) and AT (23) facets exist
// while communication is open (FacetRows, the facets both models share).
//
// Each model's identity, firmware range and frame size are its row, which
// KVR_NetModel answers; the serial range and the block size are the
// family's, answered here.
//
// Settings cache (loadSettingsCache): over the session, the device record,
// then the settings block; a discovered device without a session waits for
// its record by UDP probes (17 after 2,000 ms of the library clock). A store
// of a LAN or remote-access item (17 to 24) marks the cache stale, so the next
// load reads the device again; the IP items (11 to 16, 27) leave it.
//
// The device's static ECC key and the AES vector are the key data items
// ECC_DEVICE_KEY and AES_IV of the model's key holder (the USB twin's); a full
// open without them fails with 19 naming the item, with a key that is not a
// point of the curve with 54. Neither is logged.
//
// A model class is the most derived one: it constructs the virtual bases
// with itself, KVR_CsaForCsaDevices(this), KVR_ZelRtc(this) and
// KVR_WifiInterface(this), before this class.
//
// Threads: the datagrams the bus routes arrive on a library worker; remote
// control frames on its own thread; everything else on the host's threads,
// under the device mutex where the device base asks for it.
template <class Family>
class KVR_API KVR_ZelNetWifiModel : public Family,
                                    public KVR_ZelNetDevice,
                                    public KVR_ZelNetRtc,
                                    public KVR_ZelNetAt,
                                    public KVR_ZelNetEsp82xx,
                                    public KVR_ZelNetRemoteControl,
                                    public KVR_ZelNetCsaDevice,
                                    public KVR_ZelNetFlashFirmware {
 public:
  class CryptUniverse;

  static constexpr uint32_t UniverseCount = 2;
  // Firmware from which the Wi-Fi module, RDM and UPnP exist.
  static constexpr unsigned int NetworkFirmware = 0x10;
  // DMX I/O and the computed stand-alone show while Open; remote control
  // always; the Internet, Wi-Fi and AT facets while communication is open,
  // from firmware 0x10 on; the rest as the network device base.
  static constexpr KVR_FacetRow FacetRows[] = {
      {KVR_InterfaceType_DmxIo, KVR_FacetWhen::Open},
      {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
      {KVR_InterfaceType_RemoteControl, KVR_FacetWhen::Always},
      {KVR_InterfaceType_Internet, KVR_FacetWhen::CommunicationOpen, NetworkFirmware},
      {KVR_InterfaceType_Wifi, KVR_FacetWhen::CommunicationOpen, NetworkFirmware},
      {KVR_InterfaceType_At, KVR_FacetWhen::CommunicationOpen, NetworkFirmware},
  };
  static constexpr KVR_FacetSet Facets{FacetRows, KVR_FacetRest::Base};
  // The module's own firmware version from which it knows UPnP.
  static constexpr uint32_t UpnpModuleVersion = 256;
  // The parameter wait over UDP.
  static constexpr uint32_t ParameterWaitMs = 2000;
  static constexpr uint32_t NetworkAdapters = 2;
  // The remote-control value of these models.
  static constexpr unsigned int RemoteModelConstant = 1530;

  ~KVR_ZelNetWifiModel() override;

  // Device.
  // The device answers an alive request with its whole record (58 bytes),
  // later: the request does not wait for it.
  static constexpr uint32_t AliveReplySize = 58;
  uint32_t getAliveReplySize() const override { return AliveReplySize; }
  bool sendAlive() override { return sendAlive_Async(); }
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  using KVR_ZelNetDevice::getInterface;

  // Maker's device base.
  uint32_t getMinSerialNumber() const override { return Family::MinSerialNumber; }
  uint32_t getMaxSerialNumber() const override { return Family::MaxSerialNumber; }
  uint32_t getSettingsBlockSize() const override { return Family::BlockSize; }
  bool isBackEndVersionCheckSupported() override { return false; }
  bool readHardwareUid(uint8_t*) override;
  // The settings cache: true at once while valid, else read as described
  // above. full: called from a full open.
  bool loadSettingsCache(bool full);
  bool updateParameters(bool full) override { return loadSettingsCache(full); }
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override {
    return Family::applyConfigurationBlock(block);
  }
  bool storeSettings(bool noRestart) override { return Family::storeSettings(noRestart); }
  using KVR_ZelSettingsInterface::storeSettings;
  // Reads the device again.
  bool reloadSettings() override;
  bool restoreDefaultSettings(bool noRestart) override { return Family::restoreDefaultSettings(noRestart); }
  void createSettingItems() override { Family::createSettingItems(); }
  void getSettingValue(uint32_t id, KVR_Variant& value) override { Family::getSettingValue(id, value); }
  // The family's store; a LAN or remote-access item marks the cache stale.
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;
  // The whole block as bytes is not offered by the network variants: 19.
  bool readSettingsBlockBytes(std::vector<unsigned char>& block);
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override {
    return Family::setUniverseTimings(index, timings);
  }

  // Firmware facet: the images the USB twin carries (the model's row names
  // its holder, KVR_ModelFirmware answers them); never sent from here.
  bool pCanUpdatefirmware() const override { return false; }
  bool enterBootloaderMode(bool closeOnRemoval) override {
    return KVR_ZelNetDevice::enterBootloaderMode(closeOnRemoval);
  }

  // The record: the show memory size, then the base's fields.
  void applyDeviceRecord(const Record& record) override;
  // Datagrams of another address are dropped; opcode 37 goes to remote
  // control, the others to the device base.
  void onDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& sender) override;

  // DMX.
  unsigned int getUniversesCount() override { return UniverseCount; }
  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  const KVR_DmxUniverseConfiguration* getUniverseConfiguration(unsigned int index) const override;
  KVR_ZelCryptography* getDmxCipher() override;
  bool setDmxIoMode() override { return KVR_ZelNetDevice::setDmxIoMode(); }
  using KVR_ZelDevice::setDmxIoMode;

  // Ethernet facet: the addresses and liveness are the network device's, the
  // IP configuration the Wi-Fi module's (station and access point).
  using W = KVR_ZelNetEsp82xx;
  const KVR_HostAddress& getLocalNetworkAddress() override { return KVR_ZelNetDevice::getLocalNetworkAddress(); }
  const KVR_HostAddress& getNetworkMask() override { return KVR_ZelNetDevice::getNetworkMask(); }
  bool getMac(std::vector<uint8_t>& mac) override { return W::getMac(mac); }
  bool isDhcpReleaseSupported() override { return W::isDhcpReleaseSupported(); }
  bool canModifyMac(uint32_t adapter) const override { return W::canModifyMac(adapter); }
  bool setMac(uint32_t adapter, const std::vector<uint8_t>& mac) override { return W::setMac(adapter, mac); }
  bool canModifyIpConf(uint32_t adapter) override { return W::canModifyIpConf(adapter); }
  bool getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                          uint32_t& dnsUsed) override {
    return W::getIpConfUsedField(adapter, enableUsed, dhcpUsed, gatewayUsed, dnsUsed);
  }
  bool setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                 const KVR_HostAddress& gateway, const std::vector<uint8_t>& mac,
                 const std::list<KVR_HostAddress>& dns) override {
    return W::setIpConf(adapter, enable, dhcp, address, mask, gateway, mac, dns);
  }
  bool getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                 KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override {
    return W::getIpConf(adapter, enable, dhcp, address, mask, gateway, mac, dns);
  }
  bool getDiscoveryRecordFlag() override { return KVR_ZelNetDevice::getDiscoveryRecordFlag(); }
  bool isSendAliveEnabled() override { return KVR_ZelNetDevice::isSendAliveEnabled(); }
  bool checkNetworkConnection(uint32_t value) override { return KVR_ZelNetDevice::checkNetworkConnection(value); }
  // Always ready to communicate (10000).
  bool getNetworkStatus(NetworkStatus& status) override;

  // Wi-Fi facet.
  // Firmware 0x10, readable module versions and the module's own version
  // 256 or more.
  bool isCustomApListSupported() override { return pModuleHasExtensions(); }
  bool isUpnpIgdSupported() override { return pModuleHasExtensions(); }
  // Only the USB variants reset the module: 19.
  bool resetModuleHardware() override;

  // Remote control.
  unsigned int getModelConstant() override { return RemoteModelConstant; }
  bool getModelFlag() override { return false; }
  void pAboutToBeDestroyed() override;

  // Clock: the family's readiness.
  bool pIsOwnerConfigReady(bool force) override { return this->isConfigReady(force); }

 protected:
  // A device of a manual reference. keyHolder: the key data holder of the
  // model's static key and vector (a literal).
  KVR_ZelNetWifiModel(const char* keyHolder, const KVR_ZelNetManualDeviceReference& reference, KVR_ZelNetBus* bus);
  // A discovered device: its session goes to the record's TCP port.
  KVR_ZelNetWifiModel(const char* keyHolder, const KVR_HostAddress& sender,
                      const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus, const Record& record);

  // The open procedure (see above).
  bool initialize(bool full) override;
  void pInvalidateSettingsCache() override {
    m_cacheValid = false;
    KVR_ZelNetDevice::pInvalidateSettingsCache();
  }
  void pClearSecrets(std::vector<unsigned char>& block) override { Family::pClearSecrets(block); }
  // Whether a new universe starts as output, and then keeps it (old
  // firmware).
  virtual bool pUniverseStartsAsOutput() const { return false; }
  // Whether the universes may take DMX input, and hand it out.
  virtual bool pInputSupported() const = 0;
  virtual bool pInputReadable() const { return true; }
  // The object name of the model's universes.
  virtual const char* pUniverseClassName() const = 0;

 private:
  class Cipher;

  bool pModuleHasExtensions();
  // DMX output, set with its echo during the open.
  static constexpr int32_t OutputMode = 2;

  std::unique_ptr<Cipher> m_cipher;
  std::atomic<bool> m_cacheValid{false};
  // Both ports: 512 channels of the 1024 the model has, input, output and
  // RDM allowed. Kept by pointer by the universes.
  const std::array<KVR_DmxUniverseConfiguration, UniverseCount> m_configurations{
      KVR_DmxUniverseConfiguration(512, true, true, true), KVR_DmxUniverseConfiguration(512, true, true, true)};
};

// An enciphered DMX port of these models; the model decides the I/O modes
// its firmware allows.
template <class Family>
class KVR_API KVR_ZelNetWifiModel<Family>::CryptUniverse : public KVR_ZelNetCryptDmxUniverse {
 public:
  // className: the model's name for its universes (a literal).
  CryptUniverse(const char* className, uint16_t index, KVR_ZelNetWifiModel* owner,
                const KVR_DmxUniverseConfiguration* configuration, KVR_ZelCryptography* cipher)
      : KVR_Object(className), KVR_ZelNetCryptDmxUniverse(index, owner, configuration, cipher), m_model(owner) {}
  ~CryptUniverse() override = default;

  bool isIoModeSupported(KVR_IoMode mode) const override;
  bool setIoMode(KVR_IoMode mode) override;
  // 24 on a model that hands out no input.
  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;

  // The start mode of old firmware, nothing sent.
  void startAsOutput();

 protected:
  bool pResetFramesStatistics() override;

 private:
  bool m_quietStart = false;  // under the owner's mutex, while it makes the universe
  KVR_ZelNetWifiModel* const m_model;
};
