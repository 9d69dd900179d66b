#include "kavrone/zeldevice/KVR_ZelEthernetInterface.h"

#include "kavrone/facets/KVR_ZelSettingsInterface.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingItemChanger.h"
#include "kavrone/zeldevice/KVR_ZelDevice.h"
#include "runtime/KVR_Fail.h"

namespace {

const char* const EthernetGroup = "Ethernet";
const char* const MissingSettings = "Failed to get KVR_ZelSettingsInterface interface";

struct ItemRow {
  uint32_t id;
  const char* name;
  KVR_Variant::VariantType type;
};

// The items every Ethernet device has, in the order they are added.
const ItemRow AlwaysAdded[] = {
    {SUID_EthernetEnabled, "Enable Ethernet", KVR_Variant::BoolType}, {SUID_Dhcp, "DHCP", KVR_Variant::BoolType},
    {SUID_Address, "Address", KVR_Variant::HostAddressType},          {SUID_Mask, "Mask", KVR_Variant::HostAddressType},
    {SUID_Gateway, "Gateway", KVR_Variant::HostAddressType},
};
const ItemRow MacRow = {SUID_Mac, "Mac", KVR_Variant::ByteArrayType};
const ItemRow DnsRow = {SUID_DnsServer, "DNS server", KVR_Variant::HostAddressType};

bool badAdapter(uint32_t adapter) {
  if (adapter < 1) return false;
  KVR_SET_ERROR(KVR_Error_OutOfBounds, "Invalid network adapter " + std::to_string(adapter));
  return true;
}

bool isAddressItem(const KVR_SettingItem* item) {
  return item && item->getPropertyType() == KVR_Variant::HostAddressType;
}

// The item's value reduced to its IPv4 address.
KVR_HostAddress ipv4Of(const KVR_SettingItem* item) {
  return KVR_HostAddress(item->getValue().to_KVR_HostAddress().toIPv4Address());
}

void setIpv4(KVR_SettingItem* item, const KVR_HostAddress& address) {
  item->setValue(KVR_Variant(KVR_HostAddress(address.toIPv4Address())), true);
}

bool missingItem(const char* name) {
  return KVR_FAIL(KVR_Error_NotSupported, std::string("The device has no \"") + name + "\" setting");
}

}  // namespace

KVR_ZelEthernetInterface::KVR_ZelEthernetInterface(KVR_ZelDevice* device)
    : KVR_Object("KVR_ZelEthernetInterface"), m_device(device) {}

KVR_ZelEthernetInterface::~KVR_ZelEthernetInterface() = default;

KVR_ZelSettingsInterface* KVR_ZelEthernetInterface::pSettings() const {
  // The settings are offered only while the device can be talked to.
  KVR_ZelSettingsInterface* settings = nullptr;
  if (m_device && m_device->isInterfaceSupported(KVR_InterfaceType_ZelSettings)) {
    settings = m_device->getInterface<KVR_InterfaceType_ZelSettings>();
  }
  if (!settings) KVR_SET_ERROR(KVR_Error_InternalError, MissingSettings);
  return settings;
}

bool KVR_ZelEthernetInterface::pStore() const {
  KVR_ZelSettingsInterface* settings = pSettings();
  return settings && settings->storeSettings(false);
}

void KVR_ZelEthernetInterface::addSettingItems(bool withMac) {
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return;
  KVR_SettingItemChanger* changer = dynamic_cast<KVR_SettingItemChanger*>(m_device);
  auto add = [&](const ItemRow& row) {
    settings->addSettingItem(new KVR_SettingItem(row.id, changer, EthernetGroup, row.name, "", row.type));
  };
  for (const ItemRow& row : AlwaysAdded) add(row);
  if (withMac) add(MacRow);
  if (isDnsSupported()) add(DnsRow);
}

bool KVR_ZelEthernetInterface::getNetworkStatus(NetworkStatus& status) {
  if (m_device && m_device->isCommunicationOpen()) {
    status = NetworkStatus_Ready;
    return true;
  }
  status = NetworkStatus_NotSupported;
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_ZelEthernetInterface::canModifyMac(uint32_t adapter) const {
  if (badAdapter(adapter)) return false;
  KVR_ZelSettingsInterface* settings = pSettings();
  return settings && settings->getSettingItemByUID(SUID_Mac);
}

bool KVR_ZelEthernetInterface::setMac(uint32_t adapter, const std::vector<uint8_t>& mac) {
  if (badAdapter(adapter)) return false;
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return false;
  KVR_SettingItem* item = settings->getSettingItemByUID(SUID_Mac);
  if (!item) return missingItem(MacRow.name);
  item->setValue(KVR_Variant(mac), true);
  return pStore();
}

bool KVR_ZelEthernetInterface::canModifyIpConf(uint32_t adapter) {
  if (badAdapter(adapter)) return false;
  KVR_ZelSettingsInterface* settings = pSettings();
  return settings && settings->getSettingItemByUID(SUID_Address) && settings->getSettingItemByUID(SUID_Mask);
}

bool KVR_ZelEthernetInterface::getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                                                  uint32_t& dnsUsed) {
  if (badAdapter(adapter)) return false;
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) {
    enableUsed = dhcpUsed = gatewayUsed = false;
    dnsUsed = 0;
    return false;
  }
  enableUsed = settings->getSettingItemByUID(SUID_EthernetEnabled) != nullptr;
  dhcpUsed = settings->getSettingItemByUID(SUID_Dhcp) != nullptr;
  gatewayUsed = settings->getSettingItemByUID(SUID_Gateway) != nullptr;
  dnsUsed = settings->getSettingItemByUID(SUID_DnsServer) ? 1 : 0;
  return true;
}

bool KVR_ZelEthernetInterface::setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address,
                                         const KVR_HostAddress& mask, const KVR_HostAddress& gateway,
                                         const std::vector<uint8_t>&, const std::list<KVR_HostAddress>& dns) {
  if (badAdapter(adapter)) return false;
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return false;
  if (KVR_SettingItem* item = settings->getSettingItemByUID(SUID_EthernetEnabled)) {
    item->setValue(KVR_Variant(enable), true);
  }
  if (KVR_SettingItem* item = settings->getSettingItemByUID(SUID_Dhcp)) item->setValue(KVR_Variant(dhcp), true);
  KVR_SettingItem* addressItem = settings->getSettingItemByUID(SUID_Address);
  if (!isAddressItem(addressItem)) return missingItem("Address");
  setIpv4(addressItem, address);
  KVR_SettingItem* maskItem = settings->getSettingItemByUID(SUID_Mask);
  if (!isAddressItem(maskItem)) return missingItem("Mask");
  setIpv4(maskItem, mask);
  if (KVR_SettingItem* item = settings->getSettingItemByUID(SUID_Gateway)) setIpv4(item, gateway);
  KVR_SettingItem* dnsItem = settings->getSettingItemByUID(SUID_DnsServer);
  if (dnsItem && !dns.empty()) setIpv4(dnsItem, dns.front());
  return pStore();
}

bool KVR_ZelEthernetInterface::getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address,
                                         KVR_HostAddress& mask, KVR_HostAddress& gateway, std::vector<uint8_t>& mac,
                                         std::list<KVR_HostAddress>& dns) {
  if (badAdapter(adapter)) return false;
  if (!m_device || !m_device->updateParameters(true)) return false;
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return false;
  KVR_SettingItem* enableItem = settings->getSettingItemByUID(SUID_EthernetEnabled);
  enable = enableItem && enableItem->getValue().toBool();
  KVR_SettingItem* dhcpItem = settings->getSettingItemByUID(SUID_Dhcp);
  dhcp = dhcpItem && dhcpItem->getValue().toBool();
  KVR_SettingItem* addressItem = settings->getSettingItemByUID(SUID_Address);
  if (!isAddressItem(addressItem)) return missingItem("Address");
  address = ipv4Of(addressItem);
  KVR_SettingItem* maskItem = settings->getSettingItemByUID(SUID_Mask);
  if (!isAddressItem(maskItem)) return missingItem("Mask");
  mask = ipv4Of(maskItem);
  if (KVR_SettingItem* item = settings->getSettingItemByUID(SUID_Gateway)) gateway = ipv4Of(item);
  dns.clear();
  if (isDnsSupported()) {
    KVR_SettingItem* dnsItem = settings->getSettingItemByUID(SUID_DnsServer);
    if (!isAddressItem(dnsItem)) return missingItem(DnsRow.name);
    dns.push_back(ipv4Of(dnsItem));
  }
  mac.clear();
  return true;
}

bool KVR_ZelEthernetInterface::setDnsServers(uint32_t adapter, const std::list<KVR_HostAddress>& servers) {
  if (badAdapter(adapter)) return false;
  if (servers.size() != 1) {
    return KVR_FAIL(KVR_Error_OutOfBounds,
                    "Exactly one DNS server is supported, " + std::to_string(servers.size()) + " given");
  }
  if (!isDnsSupported()) return KVR_FAIL(KVR_Error_NotSupported, "");
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return false;
  KVR_SettingItem* item = settings->getSettingItemByUID(SUID_DnsServer);
  if (!item) return missingItem(DnsRow.name);
  setIpv4(item, servers.front());
  return pStore();
}

bool KVR_ZelEthernetInterface::getDnsServers(uint32_t adapter, std::list<KVR_HostAddress>& servers) const {
  servers.clear();
  if (badAdapter(adapter)) return false;
  if (!isDnsSupported()) return KVR_FAIL(KVR_Error_NotSupported, "");
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return false;
  if (KVR_SettingItem* item = settings->getSettingItemByUID(SUID_DnsServer)) servers.push_back(ipv4Of(item));
  return true;
}
