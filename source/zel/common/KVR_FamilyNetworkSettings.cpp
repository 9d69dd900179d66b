#include "kavrone/zel/common/KVR_FamilyNetworkSettings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "facets/KVR_ZelInternetSettingItemsHook.h"
#include "kavrone/facets/KVR_ZelInternetInterface.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/runtime/values/KVR_WString.h"
#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "wifi/KVR_WifiCommandScope.h"
#include "wifi/KVR_WifiSavedStationHook.h"

namespace {

constexpr uint8_t RemoteAccessBit = 0x01;
constexpr uint8_t UpnpIgdBit = 0x02;
constexpr uint8_t LanUsageBit = 0x01;

void putBit(uint8_t& flags, uint8_t bit, bool on) {
  flags = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
}

// The length of the longest prefix of at most width bytes that ends on a
// whole UTF-8 character.
size_t wholeCharacterPrefix(const std::string& utf8, size_t width) {
  if (utf8.size() <= width) return utf8.size();
  size_t length = width;
  // utf8[length] exists: back off while it continues the character before.
  while (length > 0 && (static_cast<uint8_t>(utf8[length]) & 0xC0) == 0x80) --length;
  return length;
}

KVR_Variant readPassword(const uint8_t* record, uint32_t lengthOffset, uint32_t field) {
  const size_t length = std::min<size_t>(record[lengthOffset], KVR_FamilyNetworkSettings::PasswordWidth);
  std::string utf8(reinterpret_cast<const char*>(record + field), length);
  KVR_WString text;
  text.fromUtf8String(utf8);
  std::fill(utf8.begin(), utf8.end(), '\0');
  return KVR_Variant(text);
}

void storePassword(uint8_t* record, uint32_t lengthOffset, uint32_t field, const KVR_Variant& value) {
  std::string utf8 = value.toWString().toUtf8String();
  const size_t length = wholeCharacterPrefix(utf8, KVR_FamilyNetworkSettings::PasswordWidth);
  // Nothing of a longer old password stays behind the new one.
  std::memset(record + field, 0, KVR_FamilyNetworkSettings::PasswordWidth);
  std::memcpy(record + field, utf8.data(), length);
  record[lengthOffset] = static_cast<uint8_t>(length);
  std::fill(utf8.begin(), utf8.end(), '\0');
}

// An address item's new value: an IPv4 host address, or its 32-bit value.
uint32_t addressValue(const KVR_Variant& value) {
  if (value.getInternalType() == KVR_Variant::HostAddressType) {
    const KVR_HostAddress address = value.to_KVR_HostAddress();
    if (address.isIpv4()) return address.toIPv4Address();
  }
  return value.toUint32();
}

}  // namespace

bool KVR_FamilyNetworkSettings::isIpSetting(uint32_t id) {
  return (id >= SUID_EthernetEnabled && id <= SUID_Mac) || id == SUID_DnsServer;
}

bool KVR_FamilyNetworkSettings::isInternetSetting(uint32_t id) {
  return id >= SUID_InternetEnabled && id <= SUID_UpnpIgdEnabled;
}

void KVR_FamilyNetworkSettings::pGetIpSettingValue(KVR_WifiEsp82xx& wifi, const uint8_t* record, uint32_t id,
                                                   KVR_Variant& value) {
  switch (id) {
    case SUID_EthernetEnabled:
      value = KVR_Variant(record[m_layout.ethernetEnabled] != 0);
      return;
    case SUID_Dhcp: {
      bool enabled = false;
      if (!wifi.STA_getDhcpState(enabled, false)) enabled = false;
      value = KVR_Variant(enabled);
      return;
    }
    case SUID_Address:
    case SUID_Mask:
    case SUID_Gateway: {
      KVR_HostAddress address = KVR_HostAddress::NoAddress();
      {
        KVR_WifiCommandScope scope(KVR_WifiSavedStationHook::owner(wifi));
        if (scope && KVR_WifiSavedStationHook::refresh(wifi)) {
          const auto& cache = KVR_WifiSavedStationHook::addresses(wifi);
          address = id == SUID_Address ? cache.address : id == SUID_Mask ? cache.mask : cache.gateway;
        }
      }
      value = address.isIpv4() ? KVR_Variant(address.toIPv4Address()) : KVR_Variant(KVR_HostAddress::NoAddress());
      return;
    }
    case SUID_Mac: {
      std::vector<uint8_t> mac;
      if (!wifi.getMac(mac)) mac.clear();
      value = KVR_Variant(mac);
      return;
    }
    default:
      return;
  }
}

void KVR_FamilyNetworkSettings::pSetIpSettingValue(KVR_WifiEsp82xx& wifi, uint8_t* record, uint32_t id,
                                                   const KVR_Variant& value) {
  switch (id) {
    case SUID_EthernetEnabled:
      record[m_layout.ethernetEnabled] = value.toBool() ? 1 : 0;
      return;
    case SUID_Dhcp:
      wifi.STA_setDhcpState(value.toBool(), false);
      return;
    case SUID_Address:
    case SUID_Mask:
    case SUID_Gateway: {
      const KVR_HostAddress changed(addressValue(value));
      KVR_HostAddress address, gateway, mask;
      {
        KVR_WifiCommandScope scope(KVR_WifiSavedStationHook::owner(wifi));
        if (!scope || !KVR_WifiSavedStationHook::refresh(wifi)) return;
        const auto& cache = KVR_WifiSavedStationHook::addresses(wifi);
        address = id == SUID_Address ? changed : cache.address;
        mask = id == SUID_Mask ? changed : cache.mask;
        gateway = id == SUID_Gateway ? changed : cache.gateway;
      }
      // The driver takes the owner's lock for the command itself.
      if (!wifi.STA_setIp(address, gateway, mask, true)) return;
      KVR_WifiCommandScope scope(KVR_WifiSavedStationHook::owner(wifi));
      if (!scope) return;
      auto& cache = KVR_WifiSavedStationHook::addresses(wifi);
      (id == SUID_Address ? cache.address : id == SUID_Mask ? cache.mask : cache.gateway) = changed;
      return;
    }
    default:  // the MAC cannot be changed; 27 is not kept here
      return;
  }
}

void KVR_FamilyNetworkSettings::clearPasswords(uint8_t* record, size_t length) const {
  auto clear = [&](uint32_t offset, uint32_t width) {
    for (size_t i = offset; i < offset + width && i < length; ++i) record[i] = 0;
  };
  clear(m_layout.softwarePasswordLength, 1);
  clear(m_layout.remotePasswordLength, 1);
  clear(m_layout.softwarePassword, PasswordWidth);
  clear(m_layout.remotePassword, PasswordWidth);
}

void KVR_FamilyNetworkSettings::pRefreshItems(KVR_ZelInternetInterface& internet, bool upnpActive) {
  m_refreshing = true;
  KVR_ZelInternetSettingItemsHook::update(internet, upnpActive);
  m_refreshing = false;
}

void KVR_FamilyNetworkSettings::pGetWifiSettingValue(KVR_ZelInternetInterface& internet, const uint8_t* record,
                                                     uint32_t id, KVR_Variant& value) {
  if (!isInternetSetting(id)) return;
  const bool upnp = (record[m_layout.remoteFlags] & UpnpIgdBit) != 0;
  if (id >= SUID_PublicTcpPort && !m_refreshing && m_refreshPending.exchange(false)) pRefreshItems(internet, upnp);
  switch (id) {
    case SUID_InternetEnabled:
      value = KVR_Variant((record[m_layout.remoteFlags] & RemoteAccessBit) != 0);
      return;
    case SUID_LanUsageEnabled:
      value = KVR_Variant((record[m_layout.lanFlags] & LanUsageBit) != 0);
      return;
    case SUID_SoftwarePassword:
      value = record[m_layout.softwarePassword] != 0
                  ? readPassword(record, m_layout.softwarePasswordLength, m_layout.softwarePassword)
                  : KVR_Variant(KVR_WString());
      return;
    case SUID_RemotePassword:
      value = readPassword(record, m_layout.remotePasswordLength, m_layout.remotePassword);
      return;
    case SUID_Port:
      value = KVR_Variant(static_cast<unsigned short>(KVR_FamilyBlock::getU16(record, m_layout.remotePort)));
      return;
    case SUID_PublicTcpPort:
    case SUID_PublicUdpPort: {
      const bool tcp = id == SUID_PublicTcpPort;
      uint16_t port = KVR_FamilyBlock::getU16(record, tcp ? m_layout.publicTcpPort : m_layout.publicUdpPort);
      KVR_InternetInterface::UpnpInformations upnpState{};
      if (upnp && internet.getUpnpInformations(&upnpState)) {
        port = tcp ? upnpState.publicTcpPort : upnpState.publicUdpPort;
      }
      value = KVR_Variant(static_cast<unsigned short>(port));
      return;
    }
    case SUID_UpnpIgdEnabled:
      value = KVR_Variant(upnp);
      return;
    default:
      return;
  }
}

void KVR_FamilyNetworkSettings::pSetWifiSettingValue(KVR_ZelInternetInterface& internet, uint8_t* record, uint32_t id,
                                                     const KVR_Variant& value) {
  switch (id) {
    case SUID_InternetEnabled:
      putBit(record[m_layout.remoteFlags], RemoteAccessBit, value.toBool());
      return;
    case SUID_LanUsageEnabled:
      putBit(record[m_layout.lanFlags], LanUsageBit, value.toBool());
      return;
    case SUID_SoftwarePassword:
      storePassword(record, m_layout.softwarePasswordLength, m_layout.softwarePassword, value);
      return;
    case SUID_RemotePassword:
      storePassword(record, m_layout.remotePasswordLength, m_layout.remotePassword, value);
      return;
    case SUID_Port:
      KVR_FamilyBlock::putU16(record, m_layout.remotePort, static_cast<uint16_t>(value.toUint32()));
      return;
    case SUID_PublicTcpPort:
    case SUID_PublicUdpPort:
      if (m_refreshing) return;
      KVR_FamilyBlock::putU16(record, id == SUID_PublicTcpPort ? m_layout.publicTcpPort : m_layout.publicUdpPort,
                              static_cast<uint16_t>(value.toUint32()));
      return;
    case SUID_UpnpIgdEnabled: {
      const bool upnp = value.toBool();
      putBit(record[m_layout.remoteFlags], UpnpIgdBit, upnp);
      m_refreshPending = false;
      pRefreshItems(internet, upnp);
      return;
    }
    default:
      return;
  }
}
