#include "kavrone/net/KVR_Network.h"

#include <cstdio>

KVR_Network::KVR_Network() : KVR_Object("KVR_Network") {}

KVR_Network::KVR_Network(const std::string& name, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                         const std::vector<uint8_t>& mac)
    : KVR_Object("KVR_Network"), m_name(name), m_address(address), m_mask(mask), m_mac(mac) {}

KVR_Network::KVR_Network(const KVR_Network& other)
    : KVR_Object(other),
      KVR_ApiObject(other),
      m_name(other.m_name),
      m_address(other.m_address),
      m_mask(other.m_mask),
      m_mac(other.m_mac) {}

KVR_Network& KVR_Network::operator=(const KVR_Network& other) {
  if (this != &other) {
    KVR_ApiObject::operator=(other);
    m_name = other.m_name;
    m_address = other.m_address;
    m_mask = other.m_mask;
    m_mac = other.m_mac;
  }
  return *this;
}

KVR_Network::~KVR_Network() = default;

KVR_HostAddress KVR_Network::getNetworkBroadcastAddress() const {
  if (!m_address.isIpv4() || !m_mask.isIpv4()) return KVR_HostAddress::NoAddress();
  return KVR_HostAddress(m_address.toIPv4Address() | ~m_mask.toIPv4Address());
}

bool KVR_Network::isLoopBack() const {
  return m_address.isLoopbackAddress();
}

bool KVR_Network::isReachable(const KVR_HostAddress& host) const {
  if (!m_address.isIpv4() || !host.isIpv4()) return false;
  unsigned int mask = m_mask.toIPv4Address();
  return (host.toIPv4Address() & mask) == (m_address.toIPv4Address() & mask);
}

std::string KVR_Network::stringifyMac(std::vector<uint8_t> mac) {
  if (mac.empty()) return "Invalid Mac Address";
  std::string text;
  for (size_t i = 0; i < mac.size(); ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", mac[i]);
    if (i) text += ":";
    text += digits;
  }
  return text;
}

bool KVR_Network::operator==(const KVR_Network& other) const {
  return m_address == other.m_address && m_mask == other.m_mask;
}
