#pragma once

#include <kavrone/facets/KVR_EthernetInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/values/KVR_SettingUids.h>

#include <cstdint>
#include <list>
#include <vector>

class KVR_ZelDevice;
class KVR_ZelSettingsInterface;

// The Ethernet facet of the maker's devices, kept in their settings: it adds
// the "Ethernet" group of setting items to the owner's settings interface and
// reads and writes the IP configuration through them, so that the family
// stores it in the settings block with the other settings. The changer of
// every item is the owner device seen as KVR_SettingItemChanger.
//
// One adapter: an adapter index of 1 or more gives error 23. Without the
// settings interface (a device whose communication is not open) the
// item-based operations fail with 54. The operations
// that change items end with the settings interface's storeSettings(false)
// and give its result. No lock of its own: the settings interface guards its
// list and storeSettings takes the device lock.
class KVR_API KVR_ZelEthernetInterface : public virtual KVR_EthernetInterface, public virtual KVR_Object {
 public:
  // The setting ids of this facet.
  explicit KVR_ZelEthernetInterface(KVR_ZelDevice* device);
  ~KVR_ZelEthernetInterface() override;
  KVR_ZelEthernetInterface(const KVR_ZelEthernetInterface&) = delete;
  KVR_ZelEthernetInterface& operator=(const KVR_ZelEthernetInterface&) = delete;

  // Adds items 11 to 15, then 16 with withMac and 27 when DNS is supported,
  // in that order; nothing without a settings interface. The family calls it
  // while it builds its settings list.
  void addSettingItems(bool withMac);

  // 10000 while the device's communication is open; else 1, error 19.
  bool getNetworkStatus(NetworkStatus& status) override;
  // Whether the "Mac" item exists.
  bool canModifyMac(uint32_t adapter) const override;
  // Writes the "Mac" item; error 19 without it.
  bool setMac(uint32_t adapter, const std::vector<uint8_t>& mac) override;
  // Whether both the "Address" and "Mask" items exist.
  bool canModifyIpConf(uint32_t adapter) override;
  // Which items exist; without a settings interface every answer is cleared
  // and the call fails with 54.
  bool getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                          uint32_t& dnsUsed) override;
  // Writes the items that exist: "Address" and "Mask" are required (19),
  // the gateway goes only to a "Gateway" item, the first DNS address only to
  // a "DNS server" item (an empty list leaves it). The MAC is not written
  // here (setMac writes it).
  bool setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                 const KVR_HostAddress& gateway, const std::vector<uint8_t>& mac,
                 const std::list<KVR_HostAddress>& dns) override;
  // Reads the settings from the device when they are not synchronised, then
  // the items; mac is emptied (getMac reads it) and the gateway is left
  // alone without a "Gateway" item.
  bool getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                 KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override;
  // Exactly one address (23 otherwise), with DNS support (19 otherwise).
  bool setDnsServers(uint32_t adapter, const std::list<KVR_HostAddress>& servers) override;
  bool getDnsServers(uint32_t adapter, std::list<KVR_HostAddress>& servers) const override;

  KVR_ZelDevice* getZelDevice() const { return m_device; }

 private:
  // The owner's settings interface while it is offered, or null with 54.
  KVR_ZelSettingsInterface* pSettings() const;
  // The settings interface's storeSettings(false), or false without one.
  bool pStore() const;

  KVR_ZelDevice* m_device;
};
