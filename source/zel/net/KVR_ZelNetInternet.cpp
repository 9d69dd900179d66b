#include "kavrone/zel/net/KVR_ZelNetInternet.h"

#include "kavrone/zel/net/KVR_ZelNetDevice.h"

KVR_ZelNetInternet::KVR_ZelNetInternet(KVR_ZelNetDevice* device)
    : KVR_Object("KVR_ZelNetInternet"), KVR_ZelInternetInterface(device), m_device(device) {}

KVR_ZelNetInternet::~KVR_ZelNetInternet() = default;

// A manual device's address and port are those of its reference.
bool KVR_ZelNetInternet::getInternetStatus() {
  return m_device && m_device->isManual();
}

KVR_HostAddress KVR_ZelNetInternet::getInternetStatusAddress() {
  return getInternetStatus() ? m_device->getDeviceAddress() : KVR_HostAddress();
}

uint16_t KVR_ZelNetInternet::getInternetStatusPort() {
  return getInternetStatus() ? m_device->getTcpPort() : 0;
}
