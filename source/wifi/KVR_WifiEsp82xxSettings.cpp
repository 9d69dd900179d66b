// The station's stored IP configuration and the "Ethernet" setting items of
// a device whose network link is its Wi-Fi module.
#include <string>

#include "kavrone/facets/KVR_ZelSettingsInterface.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_Fail.h"
#include "wifi/KVR_WifiCommandScope.h"

namespace {

constexpr uint32_t StationAdapter = 0;
constexpr const char* EthernetCategory = "Ethernet";

const KVR_HostAddress& accessPointMask() {
  static const KVR_HostAddress mask(255, 255, 255, 0);
  return mask;
}

}  // namespace

KVR_ZelSettingsInterface* KVR_WifiEsp82xx::pOwnerSettings() {
  if (!m_owner || !m_owner->isInterfaceSupported(KVR_InterfaceType_ZelSettings)) return nullptr;
  return dynamic_cast<KVR_ZelSettingsInterface*>(m_owner->getInterface(KVR_InterfaceType_ZelSettings));
}

bool KVR_WifiEsp82xx::addEthernetSettingItems(KVR_ZelSettingsInterface* settings, KVR_SettingItemChanger* changer) {
  if (!settings) return false;
  struct Item {
    uint32_t id;
    const char* name;
    KVR_Variant::VariantType type;
  } items[] = {
      {SUID_EthernetEnabled, "Enable Ethernet", KVR_Variant::BoolType},
      {SUID_Dhcp, "DHCP", KVR_Variant::BoolType},
      {SUID_Address, "Address", KVR_Variant::HostAddressType},
      {SUID_Mask, "Mask", KVR_Variant::HostAddressType},
      {SUID_Gateway, "Gateway", KVR_Variant::HostAddressType},
      {SUID_Mac, "Mac", KVR_Variant::ByteArrayType},
  };
  KVR_SettingItem* mac = nullptr;
  for (const Item& item : items) {
    auto* made = new KVR_SettingItem(item.id, changer, EthernetCategory, item.name, "", item.type);
    if (item.id == SUID_Mac) mac = made;
    settings->addSettingItem(made);
  }
  if (!canModifyMac(StationAdapter)) mac->setEnabled(false);
  if (!isUpnpIgdSupported()) return false;
  addUpnpSettingItems();
  return true;
}

bool KVR_WifiEsp82xx::setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address,
                                const KVR_HostAddress& mask, const KVR_HostAddress& gateway,
                                const std::vector<uint8_t>&, const std::list<KVR_HostAddress>&) {
  if (!pCheckAdapter(adapter)) return false;
  if (adapter != StationAdapter) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  if (!m_owner || !m_owner->isConfigReady(true)) return false;
  KVR_ZelSettingsInterface* settings = pOwnerSettings();
  if (!settings) return false;
  if (KVR_SettingItem* item = settings->getSettingItemByUID(SUID_EthernetEnabled)) {
    item->setValue(KVR_Variant(enable), true);
    if (!settings->storeSettings()) return false;
  }
  if (!setDhcpStates(dhcp, true, true)) return false;
  return dhcp || STA_setIp(address, gateway, mask, true);
}

bool KVR_WifiEsp82xx::getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address,
                                KVR_HostAddress& mask, KVR_HostAddress& gateway, std::vector<uint8_t>& mac,
                                std::list<KVR_HostAddress>& dns) {
  if (!pCheckAdapter(adapter)) return false;
  enable = dhcp = false;
  address = mask = gateway = KVR_HostAddress::NoAddress();
  mac.clear();
  dns.clear();
  if (adapter == StationAdapter) {
    if (!m_owner || !m_owner->isConfigReady(true)) {
      return KVR_FAIL(KVR_Error_InternalError, "Device config is not ready");
    }
    KVR_ZelSettingsInterface* settings = pOwnerSettings();
    if (!settings) {
      return KVR_FAIL(KVR_Error_InternalError, "No settings interface implemented");
    }
    if (KVR_SettingItem* item = settings->getSettingItemByUID(SUID_EthernetEnabled)) enable = item->getValue().toBool();
    if (!STA_getDhcpState(dhcp, true)) return false;
    KVR_WifiCommandScope scope(m_owner);
    if (!scope || !pRefreshStaIpCache() || !pRefreshApIpCache()) return false;
    address = m_savedStationCache.address;
    mask = m_savedStationCache.mask;
    gateway = m_savedStationCache.gateway;
    mac = m_addressesCache.stationMac;
    return true;
  }
  if (!AP_getDhcpState(dhcp, true)) return false;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pRefreshApIpCache()) return false;
  address = m_addressesCache.accessPointIp;
  mask = accessPointMask();
  mac = m_addressesCache.accessPointMac;
  return true;
}
