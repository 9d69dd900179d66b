#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// The IP configuration of a device with a network side. Device classes
// supply the abstract operations; optional features answer by default that
// they are not supported (error 19). Per-adapter operations take an index
// from 0 to getNetworkAdaptersCount() - 1.
//
// The base holds no lock; device classes that talk to hardware lock their
// device themselves.
class KVR_API KVR_EthernetInterface : public KVR_Interface {
 public:
  using NetworkStatus = int32_t;
  enum : NetworkStatus {
    NetworkStatus_Booting = 0,
    NetworkStatus_NotSupported = 1,
    NetworkStatus_PeripheralInitFailed = 500,
    NetworkStatus_PeripheralInitialized = 1000,
    NetworkStatus_Disconnected = 2000,
    NetworkStatus_Connected = 3000,
    NetworkStatus_HasIpAddress = 4000,
    NetworkStatus_Ready = 10000,
  };

  ~KVR_EthernetInterface() override = default;

  std::string getInterfaceName() const override { return "Ethernet"; }
  virtual const KVR_HostAddress& getLocalNetworkAddress() = 0;
  virtual const KVR_HostAddress& getNetworkMask() = 0;
  virtual bool getMac(std::vector<uint8_t>& mac) = 0;
  // Tests that the device can be reached over its network; the value goes to
  // the device's own test.
  virtual bool checkNetworkConnection(uint32_t value) = 0;
  virtual bool releaseDhcp();
  virtual bool isDhcpReleaseSupported() = 0;
  virtual void enabledSendAlive(bool enable);
  virtual bool isSendAliveEnabled();
  virtual void setSendAlivePeriod(uint64_t periodMs);
  virtual uint64_t getSendAlivePeriod() const;
  // status := 1 (no status feedback), error 19, false here.
  virtual bool getNetworkStatus(NetworkStatus& status);
  virtual bool isDnsSupported() const;
  virtual bool dnsDummyQuery();
  virtual bool canModifyMac(uint32_t adapter) const;
  virtual bool setMac(uint32_t adapter, const std::vector<uint8_t>& mac);
  virtual bool canModifyIpConf(uint32_t adapter) = 0;
  // Which fields of the configuration the device has.
  virtual bool getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                                  uint32_t& dnsUsed) = 0;
  virtual bool setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address,
                         const KVR_HostAddress& mask, const KVR_HostAddress& gateway, const std::vector<uint8_t>& mac,
                         const std::list<KVR_HostAddress>& dns) = 0;
  // The configured (stored) values.
  virtual bool getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                         KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) = 0;
  // The values in use. Here: enabled, no DHCP, the local address and mask,
  // no gateway, the MAC as getMac gives it (its failure is ignored) and no
  // DNS; a bad adapter index records error 23 and leaves the outputs alone.
  virtual bool getCurrentIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address,
                                KVR_HostAddress& mask, KVR_HostAddress& gateway, std::vector<uint8_t>& mac,
                                std::list<KVR_HostAddress>& dns);
  virtual bool setDnsServers(uint32_t adapter, const std::list<KVR_HostAddress>& servers);
  virtual bool getDnsServers(uint32_t adapter, std::list<KVR_HostAddress>& servers) const;
  virtual uint32_t getNetworkAdaptersCount() const;
  virtual std::string getNetworkAdapterName(uint32_t adapter);
  // Network devices answer a flag of their discovery record; others false.
  virtual bool getDiscoveryRecordFlag() = 0;
  virtual bool getExtendedNetworkStatus(NetworkStatus& status);

  // The status text; "Unknown (" value ")" for a value without one.
  static std::string getNetworkStatusName(NetworkStatus status);
  bool isGetCurrentIpConfSupported() const { return true; }

 protected:
  KVR_EthernetInterface() : KVR_Interface(KVR_InterfaceType_Ethernet) {}
};
