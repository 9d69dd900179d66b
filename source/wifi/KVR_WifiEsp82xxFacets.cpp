// The module's link as the device's Ethernet and Internet facets: two
// adapters (station, access point) answered from the module through short
// caches, the DHCP release and the UPnP state of the module firmware.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports a false "may be used uninitialized" inside libstdc++'s
// <regex> when built with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>

#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "wifi/KVR_Esp82xxCustom.h"
#include "wifi/KVR_Esp82xxReply.h"
#include "wifi/KVR_Esp82xxVocabulary.h"
#include "wifi/KVR_WifiCommandScope.h"

namespace {

constexpr uint64_t CacheLifeMs = 5000;
constexpr uint64_t BusyPauseMs = 600;
constexpr uint64_t BusyLimitMs = 30000;
constexpr uint32_t CommandWaitMs = 2000;
constexpr uint32_t StationAdapter = 0;
constexpr uint32_t AccessPointAdapter = 1;

const KVR_HostAddress& accessPointMask() {
  static const KVR_HostAddress mask(255, 255, 255, 0);
  return mask;
}

}  // namespace

bool KVR_Esp82xx_ParseQmtrNat(const std::string& reply, KVR_InternetInterface::UpnpInformations& out,
                              size_t& position) {
  static const std::regex pattern{std::string(KVR_Esp82xxAt::QmtrNatPattern)};
  position = 0;
  const std::string text = KVR_Esp82xx_ReplyText(reply);
  std::smatch match;
  if (!std::regex_search(text, match, pattern)) return false;
  uint32_t v[13];
  // Octets (groups 7 to 10) first, then the values in line order.
  const int order[] = {7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 11, 12};
  for (int group : order) {
    if (!KVR_Esp82xx_ToUint32(match[group].str(), v[group])) return false;
  }
  out.flag = static_cast<uint8_t>(v[1]);
  out.state = static_cast<uint8_t>(v[2]);
  out.number1 = static_cast<uint16_t>(v[5]);
  out.publicTcpPort = static_cast<uint16_t>(v[6]);
  out.number3 = static_cast<uint16_t>(v[3]);
  out.publicUdpPort = static_cast<uint16_t>(v[4]);
  out.publicIpAddress = KVR_HostAddress(static_cast<unsigned char>(v[7]), static_cast<unsigned char>(v[8]),
                                        static_cast<unsigned char>(v[9]), static_cast<unsigned char>(v[10]))
                            .toIPv4Address();
  out.value8 = static_cast<uint8_t>(v[11]);
  out.value16 = static_cast<uint16_t>(v[12]);
  position = static_cast<size_t>(match.position(0) + match.length(0));
  return true;
}

bool KVR_WifiEsp82xx::pCheckAdapter(uint32_t adapter) const {
  if (adapter <= AccessPointAdapter) return true;
  return KVR_FAIL(KVR_Error_OutOfBounds, "");
}

bool KVR_WifiEsp82xx::pIsModuleInitialised() {
  NetworkStatus status = NetworkStatus_Booting;
  return getNetworkStatus(status) && status >= NetworkStatus_PeripheralInitialized;
}

bool KVR_WifiEsp82xx::pRefreshStaCurrentIpCache() {
  if (!pIsWifiAvailable()) return false;
  const KVR_Clock& clock = KVR_Clock::current();
  if (m_stationCache.valid && clock.getElapsedMilliSeconds() - m_stationCache.readAtMs <= CacheLifeMs) return true;
  const uint64_t start = clock.getElapsedMilliSeconds();
  for (;;) {
    if (pSTA_getIp(m_stationCache.address, m_stationCache.gateway, m_stationCache.mask, false)) {
      m_stationCache.valid = true;
      m_stationCache.readAtMs = clock.getElapsedMilliSeconds();
      return true;
    }
    m_stationCache.valid = false;
    if (getLastError() != KVR_Error_TryAgain || clock.getElapsedMilliSeconds() - start >= BusyLimitMs) return false;
    clock.sleepMilliSeconds(BusyPauseMs);
  }
}

bool KVR_WifiEsp82xx::pRefreshStaIpCache() {
  if (!pIsWifiAvailable()) return false;
  const KVR_Clock& clock = KVR_Clock::current();
  if (m_savedStationCache.valid && clock.getElapsedMilliSeconds() - m_savedStationCache.readAtMs <= CacheLifeMs)
    return true;
  m_savedStationCache.valid =
      pSTA_getIp(m_savedStationCache.address, m_savedStationCache.gateway, m_savedStationCache.mask, true);
  if (m_savedStationCache.valid) m_savedStationCache.readAtMs = clock.getElapsedMilliSeconds();
  return m_savedStationCache.valid;
}

bool KVR_WifiEsp82xx::pRefreshApIpCache() {
  const KVR_Clock& clock = KVR_Clock::current();
  if (m_addressesCache.valid && clock.getElapsedMilliSeconds() - m_addressesCache.readAtMs <= CacheLifeMs) return true;
  ModuleAddressCache& c = m_addressesCache;
  c.valid = getAddresses(c.accessPointIp, c.stationIp, c.accessPointMac, c.stationMac);
  if (c.valid) c.readAtMs = clock.getElapsedMilliSeconds();
  return c.valid;
}

const KVR_HostAddress& KVR_WifiEsp82xx::getLocalNetworkAddress() {
  KVR_WifiCommandScope scope(m_owner);
  if (scope && pRefreshStaCurrentIpCache()) return m_stationCache.address;
  return KVR_HostAddress::NoAddress();
}

const KVR_HostAddress& KVR_WifiEsp82xx::getNetworkMask() {
  KVR_WifiCommandScope scope(m_owner);
  if (scope && pIsModuleInitialised() && pRefreshStaCurrentIpCache()) return m_stationCache.mask;
  return KVR_HostAddress::NoAddress();
}

bool KVR_WifiEsp82xx::getMac(std::vector<uint8_t>& mac) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pIsModuleInitialised() || !pRefreshApIpCache()) return false;
  mac = m_addressesCache.stationMac;
  return true;
}

bool KVR_WifiEsp82xx::isDhcpReleaseSupported() {
  return isCustomCommandSupported();
}

bool KVR_WifiEsp82xx::releaseDhcp() {
  if (!isDhcpReleaseSupported()) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pCheckThread()) return false;
  std::string reply;
  return pExchange(std::string(KVR_Esp82xxAt::QmtrDhcpRelease), std::string(KVR_Esp82xxAt::QmtrDhcpReleaseEcho),
                   CommandWaitMs, reply);
}

bool KVR_WifiEsp82xx::canModifyMac(uint32_t adapter) const {
  pCheckAdapter(adapter);
  return false;
}

bool KVR_WifiEsp82xx::setMac(uint32_t adapter, const std::vector<uint8_t>&) {
  if (!pCheckAdapter(adapter)) return false;
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_WifiEsp82xx::canModifyIpConf(uint32_t adapter) {
  return pCheckAdapter(adapter) && adapter == StationAdapter;
}

bool KVR_WifiEsp82xx::getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                                         uint32_t& dnsUsed) {
  if (!pCheckAdapter(adapter)) return false;
  const bool station = adapter == StationAdapter;
  enableUsed = false;
  dhcpUsed = station;
  gatewayUsed = station;
  dnsUsed = station && isDnsSupported() ? 2 : 0;
  return true;
}

bool KVR_WifiEsp82xx::getCurrentIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address,
                                       KVR_HostAddress& mask, KVR_HostAddress& gateway, std::vector<uint8_t>& mac,
                                       std::list<KVR_HostAddress>& dns) {
  if (!pCheckAdapter(adapter)) return false;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  enable = dhcp = false;
  address = mask = gateway = KVR_HostAddress::NoAddress();
  mac.clear();
  dns.clear();
  const bool station = adapter == StationAdapter;
  if (station && !pRefreshStaCurrentIpCache()) return false;
  if (!pRefreshApIpCache()) return false;
  uint8_t mode = 0;
  bool stationDhcp = false, accessPointDhcp = false;
  // The mode query without its own lock: this operation holds it already.
  if (!pIsWifiAvailable() || !pGetWifiMode(mode, false) || !getDhcpStates(stationDhcp, accessPointDhcp, false)) {
    return false;
  }
  if (station) {
    enable = (mode & 1) != 0;
    dhcp = stationDhcp;
    address = m_stationCache.address;
    mask = m_stationCache.mask;
    gateway = m_stationCache.gateway;
    mac = m_addressesCache.stationMac;
  } else {
    enable = (mode & 2) != 0;
    dhcp = accessPointDhcp;
    address = m_addressesCache.accessPointIp;
    mask = accessPointMask();
    mac = m_addressesCache.accessPointMac;
  }
  return true;
}

std::string KVR_WifiEsp82xx::getNetworkAdapterName(uint32_t adapter) {
  if (adapter == StationAdapter) return "Station adapter";
  if (adapter == AccessPointAdapter) return "Access point adapter";
  pCheckAdapter(adapter);
  return "Unknown adapter";
}

KVR_HostAddress KVR_WifiEsp82xx::getInternetStatusAddress() {
  setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
  return KVR_HostAddress::NoAddress();
}

uint16_t KVR_WifiEsp82xx::getInternetStatusPort() {
  setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
  return 0;
}

bool KVR_WifiEsp82xx::getUpnpInformations(UpnpInformations* informations) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!informations || !isGetUpnpInformationsSupported()) {
    return KVR_FAIL(informations ? KVR_Error_NotSupported : KVR_Error_InvalidArgument, "");
  }
  if (!pIsModuleInitialised()) {
    return KVR_FAIL(KVR_Error_DeviceInternalError, "");
  }
  if (!pCheckNotReentered() || !pCheckThread()) return false;
  std::string reply;
  if (!pExchange(std::string(KVR_Esp82xxAt::QmtrNatQuery), std::string(KVR_Esp82xxAt::QmtrNatEcho), CommandWaitMs,
                 reply)) {
    return false;
  }
  if (KVR_Esp82xx_FindLine(reply, 0, KVR_Esp82xxAt::Error) != std::string::npos) return false;
  UpnpInformations read{};
  size_t position = 0;
  if (!KVR_Esp82xx_ParseQmtrNat(reply, read, position) || !KVR_Esp82xx_ExpectOk(position, reply)) {
    return KVR_FAIL(KVR_Error_DeviceInternalError, "");
  }
  *informations = read;
  return true;
}
