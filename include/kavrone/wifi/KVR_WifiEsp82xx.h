#pragma once

#include <kavrone/facets/KVR_AtInterface.h>
#include <kavrone/facets/KVR_ZelInternetInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/KVR_WaitCondition.h>
#include <kavrone/runtime/values/KVR_SettingUids.h>
#include <kavrone/wifi/KVR_WifiAccessPointRecord.h>
#include <kavrone/wifi/KVR_WifiConnectionRecord.h>
#include <kavrone/wifi/KVR_WifiInterface.h>
#include <kavrone/wifi/KVR_WifiStationRecord.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

class KVR_FirmwareManagementInterface;
class KVR_ZelDevice;

// The driver of the ESP8266/ESP8285 Wi-Fi module over a device's AT channel:
// the device's Wi-Fi facet, with AT commands. Abstract: the device variant
// supplies the hardware reset, the module state and the module status.
//
// Each operation a host calls holds the owner device's lock across sending
// the command, waiting for its reply and reading it; the reply arrives on
// the channel's receiving thread, which only collects it and wakes the
// waiter (and tells the Wi-Fi event listeners). Operations called on that
// thread are refused with error 63 by the device's thread check.
//
// Reply text waiting to be completed is bounded (64 KiB); a longer run of
// text without an end is dropped.
class KVR_API KVR_WifiEsp82xx : public virtual KVR_Object,
                                public virtual KVR_WifiInterface,
                                public KVR_ZelInternetInterface,
                                private KVR_AtInterface::AtReplyListener {
 public:
  using AccessPointRecord = KVR_WifiAccessPointRecord;
  using StationRecord = KVR_WifiStationRecord;
  using ConnectionRecord = KVR_WifiConnectionRecord;

  // The module's identity as last read.
  struct ModuleVersion {
    bool known = false;
    ExtendedFirmwareVersion at;
    FirmwareVersion sdk;
    // The version of the module firmware's own extensions; 0 when it
    // reports none.
    FirmwareVersion custom;
    // Seconds since 1970: the compile time read as the host's local time.
    unsigned long long buildTime = 0;
  };

  // The "Ethernet" setting items.
  // Longest reply text kept while it has no end.
  static constexpr size_t MaxPendingText = 65536;

  // channel may be null (the driver then cannot start); progress reports
  // module flashing and may be null. The driver listens to the channel from
  // here on until it is destroyed.
  KVR_WifiEsp82xx(KVR_ZelDevice* owner, KVR_AtInterface* channel, KVR_FirmwareManagementInterface* progress);
  ~KVR_WifiEsp82xx() override;
  KVR_WifiEsp82xx(const KVR_WifiEsp82xx&) = delete;
  KVR_WifiEsp82xx& operator=(const KVR_WifiEsp82xx&) = delete;

  // Lifecycle.
  bool initWifi() override;
  bool deinitWifi() override;
  bool reInitWifi() override;
  bool waitReady(unsigned int timeoutMs) override;
  bool testAt() override;
  bool resetModule() override;
  bool restoreModule() override;
  bool readFirmwareVersion(ExtendedFirmwareVersion& at, FirmwareVersion& sdk, unsigned long long& buildTime) override;
  // The cached identity (read from the module the first time); its known flag.
  bool getModuleVersion(ModuleVersion& version);
  // True when the identity cannot be read or the module firmware's own
  // version is below 0.1.0.
  bool isModuleUpdateNeeded();
  // Forgets the cached IP configurations (after a hardware reset).
  void invalidateCaches();
  bool isModuleDefective() const { return m_moduleDefective.load(); }

  // Station and module settings.
  bool setWifiMode(uint8_t mode, bool saveAsDefault) override;
  bool getWifiMode(uint8_t& mode, bool fromDefault) override;
  bool setUartConfiguration(const std::string& baudRate, unsigned dataBits, unsigned stopBits, unsigned parity,
                            unsigned flowControl, bool saveAsDefault) override;
  bool getDhcpStates(bool& station, bool& accessPoint, bool fromDefault) override;
  bool setDhcpStates(bool station, bool accessPoint, bool saveAsDefault) override;
  bool STA_getDhcpState(bool& enabled, bool fromDefault) override;
  bool STA_setDhcpState(bool enabled, bool saveAsDefault) override;
  bool AP_getDhcpState(bool& enabled, bool fromDefault) override;
  bool AP_setDhcpState(bool enabled, bool saveAsDefault) override;
  bool STA_setIp(const KVR_HostAddress& ip, const KVR_HostAddress& gateway, const KVR_HostAddress& mask,
                 bool saveAsDefault) override;
  bool STA_setMac(const std::string& mac, bool saveAsDefault) override;
  bool pSTA_getIp(KVR_HostAddress& ip, KVR_HostAddress& gateway, KVR_HostAddress& mask, bool fromDefault) override;
  bool getAddresses(KVR_HostAddress& accessPointIp, KVR_HostAddress& stationIp, std::vector<uint8_t>& accessPointMac,
                    std::vector<uint8_t>& stationMac) override;
  void addWifiEventListener(WifiEventListener* listener) override;
  void removeWifiEventListener(WifiEventListener* listener) override;
  uint32_t getModuleState() override;

  // Access point.
  bool AP_getStations(std::vector<StationRecord>& list) override;
  bool AP_setConfiguration(const std::string& ssid, const std::string& password, uint8_t channel, uint8_t encryption,
                           uint8_t maxStations, bool sendMaxStations, bool hidden, bool sendHidden,
                           bool saveAsDefault) override;
  bool AP_getConfiguration(std::string& ssid, std::string& password, uint8_t& channel, uint8_t& encryption,
                           int32_t& maxStations, bool& hidden, bool fromDefault) override;
  bool AP_setDhcpRange(bool enable, const std::string& leaseTime, const std::string& firstAddress,
                       const std::string& lastAddress, bool saveAsDefault) override;
  bool AP_setIp(const std::string& address, bool saveAsDefault) override;
  bool AP_setMac(const std::string& mac, bool saveAsDefault) override;
  bool AP_getMac(std::string& mac, bool fromDefault) override;
  bool AP_setDefaultConfiguration(int32_t channel) override;

  // Joining, scanning, WPS.
  bool STA_getJoinedAccessPoint(AccessPointRecord& record, bool fromDefault) override;
  bool STA_setScanOptions(bool sortBySignal) override;
  bool STA_scanAccessPoints(std::vector<AccessPointRecord>& list) override;
  bool STA_joinAccessPoint(const std::string& ssid, const std::string& password, bool saveAsDefault) override;
  bool STA_quitAccessPoint() override;
  bool STA_startWps() override;
  bool STA_stopWps() override;

  // Connections.
  bool getMultipleConnections(bool& enabled) override;
  bool getTransparentMode(unsigned char& mode) override;
  bool closeConnection(bool withLinkId, unsigned char linkId) override;
  bool sendData(bool withLinkId, unsigned char linkId, unsigned char length, bool udp, std::string data,
                std::string udpTarget) override;
  bool setMultipleConnections(unsigned char mode) override;
  bool getConnectionStatus(unsigned char& status, std::vector<ConnectionRecord>& list) override;
  bool setTransparentMode(bool enable) override;
  bool startConnection(unsigned char linkId, std::string type, std::string remoteAddress, std::string remotePort,
                       std::string keepAlive, std::string udpLocalPort, std::string udpMode) override;

  // The Ethernet facet: adapter 0 is the station, 1 the access point;
  // indexes from 2 give error 23.
  const KVR_HostAddress& getLocalNetworkAddress() override;
  const KVR_HostAddress& getNetworkMask() override;
  // The station's MAC.
  bool getMac(std::vector<uint8_t>& mac) override;
  // The module firmware's DHCP release (error 19 without its own commands).
  bool releaseDhcp() override;
  bool isDhcpReleaseSupported() override;
  bool canModifyMac(uint32_t adapter) const override;
  bool setMac(uint32_t adapter, const std::vector<uint8_t>& mac) override;
  bool canModifyIpConf(uint32_t adapter) override;
  bool getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                          uint32_t& dnsUsed) override;
  bool getCurrentIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                        KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override;
  // The station's saved configuration; the enable flag lives in setting
  // item 11 of the owner's settings. The access point's cannot be set (19).
  bool setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                 const KVR_HostAddress& gateway, const std::vector<uint8_t>& mac,
                 const std::list<KVR_HostAddress>& dns) override;
  bool getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                 KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override;
  uint32_t getNetworkAdaptersCount() const override { return 2; }
  std::string getNetworkAdapterName(uint32_t adapter) override;
  bool getDiscoveryRecordFlag() override { return false; }

  // The Internet facet: the status queries are refused; the UPnP state
  // comes from the module firmware's address translation command on devices
  // that declare UPnP support (isUpnpIgdSupported).
  bool getInternetStatus() override { return false; }
  KVR_HostAddress getInternetStatusAddress() override;
  uint16_t getInternetStatusPort() override;
  bool isGetUpnpInformationsSupported() override { return isUpnpIgdSupported(); }
  bool getUpnpInformations(UpnpInformations* informations) override;

  // The module firmware's own commands.
  bool isCustomCommandSupported() override;
  bool STA_eraseDefaultAccessPoint() override;

  // Rewrites the module's flash with the three images of the resource
  // folder (firmware/Esp82xx-boot.bin at 0x00000, at most 0x1000 bytes;
  // firmware/Esp82xx-user1.bin at 0x01000, at most 0xFB000;
  // firmware/esp_init_data_default.bin at 0xFC000, at most 0x4000) through
  // the module's ROM bootloader, then brings the module back. Progress goes
  // to the firmware-management interface given at construction. Holds the
  // owner device's lock throughout (minutes).
  bool updateModuleFirmware();
  // An answer of the ROM loader: its value field and its body.
  struct EspAnswer {
    uint32_t value = 0;
    std::vector<uint8_t> body;
  };
  // The erase size FLASH_BEGIN announces for an image, as the ESP8266 ROM
  // loader needs it.
  static uint32_t pEspEraseSize(uint32_t size, uint32_t offset);

  // Adds the "Ethernet" items 11 to 16 to the settings (16, the MAC,
  // disabled), then the UPnP items when the device declares UPnP support;
  // true when those were added. The device families call it while they
  // build a device's settings.
  bool addEthernetSettingItems(KVR_ZelSettingsInterface* settings, KVR_SettingItemChanger* changer);

  // Probes until the module answers: on time-out (17) and busy (29) it tries
  // again after timeoutMs / 100 ms (at least 50 ms); other errors end it.
  // The caller holds the owner device's lock once.
  bool waitAtReady(uint32_t timeoutMs);

 protected:
  // The module state (0, 1 or 2) read through the device.
  virtual uint32_t pReadModuleState() = 0;

  KVR_ZelDevice* getOwner() const { return m_owner; }
  KVR_AtInterface* getChannel() const { return m_channel; }
  KVR_FirmwareManagementInterface* getProgressSink() const { return m_progress; }

  // The command cycle's steps, for the operations of the device variants.
  // The owner device's lock is held exactly once, else error 63.
  bool pCheckNotReentered();
  // The module is usable: network status at least 1000 (else 153), AT
  // channel started (else 19).
  bool pIsWifiAvailable();
  // The device's thread check (error 63 on its data-delivery thread).
  bool pCheckThread();
  bool pCheckCallerThread() override { return pCheckThread(); }
  // The device communicates, else error 12.
  bool pCheckLink();
  // Arms the reply for one command; an empty echo accepts any reply.
  bool pExpectAtReply(const std::string& expectedEcho);
  void pResetAtReply();
  // Copies the last accepted reply.
  std::string pTakeReply();
  // Waits for the armed reply: error 54 ("at not started") when the channel
  // is stopped, 17 when no reply came in time.
  bool pWaitAtReply(uint32_t timeoutMs);
  // One command: command mode on, arm, send (5000 ms), wait, command mode
  // off; the accepted reply in reply. With modeOffRequired a failure to
  // switch command mode off fails the command too.
  bool pExchange(const std::string& command, const std::string& expectedEcho, uint32_t waitMs, std::string& reply,
                 bool modeOffRequired = false);
  // The AT probe; the caller holds the owner device's lock once.
  bool pTestAt();
  // The cached identity, read again with force.
  bool pReadModuleVersion(bool force);
  bool pCommandMode(bool on);
  // The ROM loader exchange and the steps of the update.
  bool pEspSendCommand(uint8_t command, const uint8_t* data, size_t length, uint32_t checksum, uint64_t timeoutMs,
                       EspAnswer& answer);
  bool pEspSync();
  bool pEspFlashBegin(uint32_t size, uint32_t offset);
  bool espcomm_upload_mem(uint32_t offset, const uint8_t* image, uint32_t size, uint32_t start, uint32_t end,
                          uint32_t maximum);
  bool pEspFlashFile(uint32_t offset, const std::string& path, uint32_t regionSize, uint32_t start, uint32_t end,
                     uint32_t maximum);
  void pEspFlashEnd();
  void pReport(int done, int total, const char* text);
  void pDropSlipFrames();
  bool pSend(const std::string& command);

  // The network settings of the families read and set its saved station
  // addresses.
  friend class KVR_WifiSavedStationHook;

 private:
  void onAtReply(std::vector<uint8_t> reply) override;
  // Tests the collected text for a reply's end; raises the events of the
  // event lines into events.
  bool pIsReplyComplete(const std::string& pending, std::vector<uint32_t>& events);
  void pEmitEvent(uint32_t event);
  // The mode commands without the lock and the re-entry check, for WPS,
  // which runs them under its own hold of the lock.
  bool pSetWifiMode(uint8_t mode, bool saveAsDefault);
  bool pGetWifiMode(uint8_t& mode, bool fromDefault);
  bool pSetDhcp(char target, bool enable, bool saveAsDefault);
  bool pReadDhcpReply(const std::string& reply, bool fromDefault, bool& station, bool& accessPoint);
  bool pSimpleSet(const std::string& command, std::string_view pattern, uint32_t waitMs);
  bool pJoinReplyWalk(const std::string& reply, const std::string& echo);
  bool pReadScanEntry(size_t& cursor, const std::string& reply, AccessPointRecord& record);
  // The caches; the caller holds the owner device's lock once.
  bool pRefreshStaCurrentIpCache();
  bool pRefreshStaIpCache();
  bool pRefreshApIpCache();
  bool pIsModuleInitialised();
  bool pCheckAdapter(uint32_t adapter) const;
  KVR_ZelSettingsInterface* pOwnerSettings();

  KVR_ZelDevice* m_owner;
  KVR_AtInterface* m_channel;
  KVR_FirmwareManagementInterface* m_progress;

  // Join progress, one join reply walk at a time (under the device lock).
  bool m_disconnectSeen = false;
  bool m_connectedSeen = false;
  bool m_gotIpSeen = false;
  // Guarded by the owner device's lock.
  ModuleVersion m_moduleVersion;
  std::string m_lastVersionReply;
  KVR_ListenerManager<WifiEventListener> m_eventListeners;

  // The module's answers kept for the Ethernet facet, 5000 ms each; under
  // the owner device's lock.
  struct AddressCache {
    uint64_t readAtMs = 0;
    bool valid = false;
    KVR_HostAddress address, gateway, mask;
  };
  struct ModuleAddressCache {
    uint64_t readAtMs = 0;
    bool valid = false;
    KVR_HostAddress accessPointIp, stationIp;
    std::vector<uint8_t> accessPointMac, stationMac;
  };
  AddressCache m_stationCache;       // current station setting
  AddressCache m_savedStationCache;  // saved station setting
  ModuleAddressCache m_addressesCache;

  // WPS, under the owner device's lock.
  uint8_t m_modeBeforeWps = 0;
  bool m_wpsActive = false;

  // Touched only by the receiving thread.
  std::string m_pending;
  // The reply state, under m_replyLock.
  KVR_Mutex m_replyLock{KVR_Mutex::Mode0};
  KVR_WaitCondition m_replyCondition;
  std::string m_expectedEcho;
  bool m_waiting = false;
  bool m_done = false;
  std::string m_reply;
  std::atomic<bool> m_wpsListening{false};

  std::atomic<bool> m_moduleDefective{false};
};
