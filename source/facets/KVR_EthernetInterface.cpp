#include "kavrone/facets/KVR_EthernetInterface.h"

#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Fail.h"

namespace {

bool notSupported() {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

}  // namespace

bool KVR_EthernetInterface::releaseDhcp() {
  return notSupported();
}

void KVR_EthernetInterface::enabledSendAlive(bool) {}

bool KVR_EthernetInterface::isSendAliveEnabled() {
  return false;
}

void KVR_EthernetInterface::setSendAlivePeriod(uint64_t) {}

uint64_t KVR_EthernetInterface::getSendAlivePeriod() const {
  return 0;
}

bool KVR_EthernetInterface::getNetworkStatus(NetworkStatus& status) {
  status = NetworkStatus_NotSupported;
  return notSupported();
}

bool KVR_EthernetInterface::isDnsSupported() const {
  return false;
}

bool KVR_EthernetInterface::dnsDummyQuery() {
  return notSupported();
}

bool KVR_EthernetInterface::canModifyMac(uint32_t) const {
  return false;
}

bool KVR_EthernetInterface::setMac(uint32_t, const std::vector<uint8_t>&) {
  return notSupported();
}

bool KVR_EthernetInterface::getCurrentIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address,
                                             KVR_HostAddress& mask, KVR_HostAddress& gateway, std::vector<uint8_t>& mac,
                                             std::list<KVR_HostAddress>& dns) {
  if (adapter >= getNetworkAdaptersCount()) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  enable = true;
  dhcp = false;
  address = getLocalNetworkAddress();
  mask = getNetworkMask();
  gateway = KVR_HostAddress::NoAddress();
  getMac(mac);
  dns.clear();
  return true;
}

bool KVR_EthernetInterface::setDnsServers(uint32_t, const std::list<KVR_HostAddress>&) {
  return notSupported();
}

bool KVR_EthernetInterface::getDnsServers(uint32_t, std::list<KVR_HostAddress>&) const {
  return notSupported();
}

uint32_t KVR_EthernetInterface::getNetworkAdaptersCount() const {
  return 1;
}

std::string KVR_EthernetInterface::getNetworkAdapterName(uint32_t) {
  return "Default adapter";
}

bool KVR_EthernetInterface::getExtendedNetworkStatus(NetworkStatus& status) {
  status = NetworkStatus_NotSupported;
  return notSupported();
}

std::string KVR_EthernetInterface::getNetworkStatusName(NetworkStatus status) {
  switch (status) {
    case NetworkStatus_Booting:
      return "Device is booting";
    case NetworkStatus_NotSupported:
      return "Status feedback not supported";
    case NetworkStatus_PeripheralInitFailed:
      return "Network peripheral cannot be initialized";
    case NetworkStatus_PeripheralInitialized:
      return "Network peripheral is initialized";
    case NetworkStatus_Disconnected:
      return "Network is disconnected";
    case NetworkStatus_Connected:
      return "Network is connected";
    case NetworkStatus_HasIpAddress:
      return "Device has an Ip address";
    case NetworkStatus_Ready:
      return "Device is ready to communicate";
    default:
      return "Unknown (" + std::to_string(status) + ")";
  }
}
