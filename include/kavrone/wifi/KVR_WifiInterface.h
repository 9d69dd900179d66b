#pragma once

#include <kavrone/facets/KVR_EthernetInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/wifi/KVR_WifiAccessPointRecord.h>
#include <kavrone/wifi/KVR_WifiConnectionRecord.h>
#include <kavrone/wifi/KVR_WifiStationRecord.h>

#include <cstdint>
#include <string>
#include <vector>

class KVR_Device;

// The Wi-Fi facet of a device (interface type 22, reached with
// KVR_Device::getInterface): it drives the device's Wi-Fi module. As a
// KVR_Interface it is the device's Ethernet facet (type 1) named "Wifi".
//
// Every operation returns false on failure and records the reason as the
// calling thread's last error. An argument named saveAsDefault or
// fromDefault selects the module's stored setting ("_DEF") instead of the
// current one ("_CUR"). The module's operations serialise on the owner
// device's lock; they must not be called from a Wi-Fi event listener (error
// 63).
class KVR_API KVR_WifiInterface : public virtual KVR_EthernetInterface {
 public:
  // Wi-Fi events, told to the listeners on the thread that receives the
  // module's output, while a commanding thread may hold the device lock: a
  // listener must not command the module and must not block.
  enum : uint32_t {
    WifiEvent_Connected = 0,
    WifiEvent_Disconnected = 1,
    WifiEvent_GotIp = 2,
    WifiEvent_WpsSucceeded = 3,
    WifiEvent_WpsFailed = 4,
  };

  class WifiEventListener : public KVR_Listener {
   public:
    ~WifiEventListener() override = default;
    virtual void onWifiEvent(KVR_Device* device, uint32_t event) = 0;
  };

  // A module firmware version of three parts packed as
  // major * 65536 + minor * 256 + patch (each part reduced to 8 bits).
  class FirmwareVersion {
   public:
    FirmwareVersion() = default;
    explicit FirmwareVersion(uint32_t value) : m_value(value) {}
    FirmwareVersion(uint32_t major, uint32_t minor, uint32_t patch)
        : m_value(((major & 0xFF) << 16) | ((minor & 0xFF) << 8) | (patch & 0xFF)) {}
    virtual ~FirmwareVersion() = default;

    virtual uint32_t getMajor() const { return (m_value >> 16) & 0xFF; }
    virtual uint32_t getMinor() const { return (m_value >> 8) & 0xFF; }
    virtual uint32_t getPatch() const { return m_value & 0xFF; }
    // "major.minor.patch", for example "1.5.4".
    virtual std::string toString() const;
    uint32_t getValue() const { return m_value; }

   protected:
    uint32_t m_value = 0;
  };

  // A version of four parts a.b.c.d packed as a * 16777216 + b * 65536 +
  // c * 256 + d. getMinor answers b and getPatch d; c has no accessor.
  class ExtendedFirmwareVersion : public FirmwareVersion {
   public:
    ExtendedFirmwareVersion() = default;
    explicit ExtendedFirmwareVersion(uint32_t value) : FirmwareVersion(value) {}
    ExtendedFirmwareVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
      m_value = ((a & 0xFF) << 24) | ((b & 0xFF) << 16) | ((c & 0xFF) << 8) | (d & 0xFF);
    }
    uint32_t getMajor() const override { return (m_value >> 24) & 0xFF; }
    uint32_t getMinor() const override { return (m_value >> 16) & 0xFF; }
    uint32_t getPatch() const override { return m_value & 0xFF; }
    // "a.b.c.d", for example "1.1.0.0".
    std::string toString() const override;
  };

  explicit KVR_WifiInterface(KVR_Device* owner);
  ~KVR_WifiInterface() override = default;

  std::string getInterfaceName() const override { return "Wifi"; }

  // Bringing the module up and down. The facet's bodies answer false.
  virtual bool initWifi();
  virtual bool deinitWifi();
  // initWifi again.
  virtual bool reInitWifi();
  // Waits, at most timeoutMs, until the module answers its probe.
  virtual bool waitReady(unsigned int timeoutMs) = 0;

  // Mode 1 station, 2 access point, 3 both.
  virtual bool setWifiMode(uint8_t mode, bool saveAsDefault) = 0;
  // Mode 1, 2 or 3; 0 for any other value the module reports.
  virtual bool getWifiMode(uint8_t& mode, bool fromDefault) = 0;
  // The baud rate in decimal; the others index the module's codes: data
  // bits 5 to 8 (0 to 3), stop bits 1, 1.5, 2 (0 to 2), parity none, odd,
  // even (0 to 2), flow control none, RTS, CTS, both (0 to 3).
  virtual bool setUartConfiguration(const std::string& baudRate, unsigned dataBits, unsigned stopBits, unsigned parity,
                                    unsigned flowControl, bool saveAsDefault) = 0;
  virtual bool getDhcpStates(bool& station, bool& accessPoint, bool fromDefault) = 0;
  virtual bool setDhcpStates(bool station, bool accessPoint, bool saveAsDefault) = 0;
  virtual bool STA_getDhcpState(bool& enabled, bool fromDefault) = 0;
  virtual bool STA_setDhcpState(bool enabled, bool saveAsDefault) = 0;
  // record.valid is false (with success) when the station has joined none.
  virtual bool STA_getJoinedAccessPoint(KVR_WifiAccessPointRecord& record, bool fromDefault) = 0;
  virtual bool STA_setScanOptions(bool sortBySignal) = 0;
  // Empties the list, then appends every access point found.
  virtual bool STA_scanAccessPoints(std::vector<KVR_WifiAccessPointRecord>& list) = 0;
  virtual bool STA_setIp(const KVR_HostAddress& ip, const KVR_HostAddress& gateway, const KVR_HostAddress& mask,
                         bool saveAsDefault) = 0;
  // mac: "xx:xx:xx:xx:xx:xx".
  virtual bool STA_setMac(const std::string& mac, bool saveAsDefault) = 0;
  // Empties the list, then appends the stations attached to the access point.
  virtual bool AP_getStations(std::vector<KVR_WifiStationRecord>& list) = 0;
  // Errors 147 (wrong password), 148 (access point not found), 17 (time-out).
  virtual bool STA_joinAccessPoint(const std::string& ssid, const std::string& password, bool saveAsDefault) = 0;
  virtual bool STA_quitAccessPoint() = 0;
  virtual bool STA_startWps() = 0;
  // Error 24 unless WPS was started.
  virtual bool STA_stopWps() = 0;
  virtual bool AP_getDhcpState(bool& enabled, bool fromDefault) = 0;
  virtual bool AP_setDhcpState(bool enabled, bool saveAsDefault) = 0;
  virtual bool AP_setConfiguration(const std::string& ssid, const std::string& password, uint8_t channel,
                                   uint8_t encryption, uint8_t maxStations, bool sendMaxStations, bool hidden,
                                   bool sendHidden, bool saveAsDefault) = 0;
  virtual bool AP_getConfiguration(std::string& ssid, std::string& password, uint8_t& channel, uint8_t& encryption,
                                   int32_t& maxStations, bool& hidden, bool fromDefault) = 0;
  // Lease time in minutes, addresses as dotted texts.
  virtual bool AP_setDhcpRange(bool enable, const std::string& leaseTime, const std::string& firstAddress,
                               const std::string& lastAddress, bool saveAsDefault) = 0;
  virtual bool AP_setIp(const std::string& address, bool saveAsDefault) = 0;
  virtual bool AP_setMac(const std::string& mac, bool saveAsDefault) = 0;
  virtual bool AP_getMac(std::string& mac, bool fromDefault) = 0;
  // Links of the module's TCP/IP layer. Numbers (modes, link ids, lengths)
  // are written in decimal below 100. Multiple connections: mode 0 off, 1 on.
  virtual bool getMultipleConnections(bool& enabled) = 0;
  virtual bool getTransparentMode(unsigned char& mode) = 0;
  virtual bool closeConnection(bool withLinkId, unsigned char linkId) = 0;
  // Sends exactly data on a link; length must equal its size. For a UDP
  // link udpTarget may name the peer as "address:port".
  virtual bool sendData(bool withLinkId, unsigned char linkId, unsigned char length, bool udp, std::string data,
                        std::string udpTarget) = 0;
  virtual bool setMultipleConnections(unsigned char mode) = 0;
  // Empties the list, then appends the links the module reports.
  virtual bool getConnectionStatus(unsigned char& status, std::vector<KVR_WifiConnectionRecord>& list) = 0;
  virtual bool setTransparentMode(bool enable) = 0;
  // linkId 0 to 4, or 255 in single-connection mode; type "TCP", "UDP" or
  // "SSL"; the remote address is a dotted IPv4 address or a host name; the
  // other texts are decimal numbers and may be empty where optional.
  virtual bool startConnection(unsigned char linkId, std::string type, std::string remoteAddress,
                               std::string remotePort, std::string keepAlive, std::string udpLocalPort,
                               std::string udpMode) = 0;
  // One probe of the module.
  virtual bool testAt() = 0;
  // Software reset and factory restore of the module.
  virtual bool resetModule() = 0;
  virtual bool restoreModule() = 0;
  // Restarts the module through the device.
  virtual bool resetModuleHardware() = 0;
  virtual bool getAddresses(KVR_HostAddress& accessPointIp, KVR_HostAddress& stationIp,
                            std::vector<uint8_t>& accessPointMac, std::vector<uint8_t>& stationMac) = 0;
  // The caller holds the owner device's lock; buildTime in seconds since
  // 1970 (the module's compile time read as the host's local time).
  virtual bool readFirmwareVersion(ExtendedFirmwareVersion& at, FirmwareVersion& sdk,
                                   unsigned long long& buildTime) = 0;
  // The caller holds the owner device's lock exactly once: use STA_getIp.
  virtual bool pSTA_getIp(KVR_HostAddress& ip, KVR_HostAddress& gateway, KVR_HostAddress& mask, bool fromDefault) = 0;
  // Listeners belong to the host; a null one is ignored.
  virtual void addWifiEventListener(WifiEventListener* listener) = 0;
  virtual void removeWifiEventListener(WifiEventListener* listener) = 0;
  // The stored access point the device gets from the factory: channel -1
  // chooses one from the serial number. Without a default password (see
  // getDefaultPassword) it fails with 19 and sends nothing.
  virtual bool AP_setDefaultConfiguration(int32_t channel) = 0;
  // 0, 1 or 2 as the device reports; 0 when it cannot be asked.
  virtual uint32_t getModuleState() = 0;
  // The module firmware's own commands are there: its version, as last
  // read from the module, is at least 0.1.0. Sends nothing.
  virtual bool isCustomCommandSupported() = 0;
  // Erases the station's stored access point (error 19 without the module
  // firmware's own commands).
  virtual bool STA_eraseDefaultAccessPoint() = 0;
  // Resets the module by hardware and gives it the device's default
  // configuration (both modes, the default access point). Without a default
  // password (see getDefaultPassword) it fails with 19 and does nothing.
  virtual bool restoreDefaultWifiSettings();
  // The default password of the module's access point: the library's build
  // setting KAVRONE_WIFI_DEFAULT_AP_PASSWORD (eight decimal digits); device
  // models may override it. A build without it answers empty, with error 19
  // naming the setting.
  virtual std::string getDefaultPassword();
  // The raw module status the device reads (a NetworkStatus value), polled
  // while the module starts. Here: 1 (no status feedback) and error 19.
  virtual bool pReadModuleStatus(NetworkStatus& status);

  // pSTA_getIp under the owner device's lock.
  bool STA_getIp(KVR_HostAddress& ip, KVR_HostAddress& gateway, KVR_HostAddress& mask, bool fromDefault);
  // Bit 0: access-point DHCP server on; bit 1: station DHCP client on.
  bool getDhcpState(unsigned char& flags, bool fromDefault);
  // which: 0 access point, 1 station, 2 both; above 2 false without an error.
  bool setDhcpState(unsigned char which, bool enable, bool saveAsDefault);
  // readFirmwareVersion under the owner device's lock.
  bool getFirmwareVersion(ExtendedFirmwareVersion& at, FirmwareVersion& sdk, unsigned long long& buildTime);
  // The same as texts: "a.b.c.d", "x.y.z" and the build time in the C
  // library's ctime form (weekday month day time year and a line feed).
  bool getFirmwareVersion(std::string& at, std::string& sdk, std::string& buildTime);

 protected:
  KVR_Device* getWifiOwnerDevice() const { return m_owner; }
  // False (with the device's error) on a thread that must not wait for the
  // owner device's lock, checked before the lock is taken. True here.
  virtual bool pCheckCallerThread() { return true; }

 private:
  KVR_Device* m_owner;
};
