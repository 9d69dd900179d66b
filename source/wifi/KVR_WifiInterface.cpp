#include "kavrone/wifi/KVR_WifiInterface.h"

#include <cstdio>

#include "kavrone/core/KVR_Device.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_CalendarTimePlateform.h"
#include "runtime/KVR_Fail.h"
#include "zeldevice/KVR_DefaultPasswords.h"

namespace {

constexpr unsigned int ReadyTimeoutMs = 60000;

// The C library's ctime text of a time: "Wed Jun 30 21:49:08 1993\n".
std::string ctimeText(unsigned long long seconds) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int64_t clamped = seconds > 4294967295ULL ? 4294967295LL : static_cast<int64_t>(seconds);
  KVR_CalendarTime local;
  if (!KVR_CalendarTimePlateform::toLocal(clamped, local)) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%s %s%3d %02d:%02d:%02d %d\n", days[local.dayOfWeek % 7], months[local.month % 12],
                local.day, local.hour, local.minute, local.second, local.year + 1900);
  return text;
}

}  // namespace

std::string KVR_WifiInterface::FirmwareVersion::toString() const {
  return std::to_string(getMajor()) + "." + std::to_string(getMinor()) + "." + std::to_string(getPatch());
}

std::string KVR_WifiInterface::ExtendedFirmwareVersion::toString() const {
  return std::to_string(getMajor()) + "." + std::to_string(getMinor()) + "." + std::to_string((m_value >> 8) & 0xFF) +
         "." + std::to_string(getPatch());
}

KVR_WifiInterface::KVR_WifiInterface(KVR_Device* owner) : m_owner(owner) {}

bool KVR_WifiInterface::initWifi() {
  return false;
}

bool KVR_WifiInterface::deinitWifi() {
  return false;
}

bool KVR_WifiInterface::reInitWifi() {
  return initWifi();
}

bool KVR_WifiInterface::restoreDefaultWifiSettings() {
  // Without a default password (getDefaultPassword recorded which build
  // setting is missing) the module is neither reset nor configured.
  if (getDefaultPassword().empty()) return false;
  return waitReady(ReadyTimeoutMs) && resetModuleHardware() && waitReady(ReadyTimeoutMs) && setWifiMode(3, true) &&
         AP_setDefaultConfiguration(-1);
}

std::string KVR_WifiInterface::getDefaultPassword() {
  std::string password;
  KVR_DefaultPasswords::require(KVR_DefaultPasswords::WifiAccessPoint, password);
  return password;
}

bool KVR_WifiInterface::pReadModuleStatus(NetworkStatus& status) {
  status = NetworkStatus_NotSupported;
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_WifiInterface::STA_getIp(KVR_HostAddress& ip, KVR_HostAddress& gateway, KVR_HostAddress& mask,
                                  bool fromDefault) {
  if (!pCheckCallerThread()) return false;
  KVR_MutexLocker locker(m_owner);
  return pSTA_getIp(ip, gateway, mask, fromDefault);
}

bool KVR_WifiInterface::getDhcpState(unsigned char& flags, bool fromDefault) {
  flags = 0;
  bool station = false;
  bool accessPoint = false;
  if (!getDhcpStates(station, accessPoint, fromDefault)) return false;
  if (accessPoint) flags |= 1;
  if (station) flags |= 2;
  return true;
}

bool KVR_WifiInterface::setDhcpState(unsigned char which, bool enable, bool saveAsDefault) {
  switch (which) {
    case 0:
      return AP_setDhcpState(enable, saveAsDefault);
    case 1:
      return STA_setDhcpState(enable, saveAsDefault);
    case 2:
      return setDhcpStates(enable, enable, saveAsDefault);
    default:
      return false;
  }
}

bool KVR_WifiInterface::getFirmwareVersion(ExtendedFirmwareVersion& at, FirmwareVersion& sdk,
                                           unsigned long long& buildTime) {
  if (!pCheckCallerThread()) return false;
  KVR_MutexLocker locker(m_owner);
  return readFirmwareVersion(at, sdk, buildTime);
}

bool KVR_WifiInterface::getFirmwareVersion(std::string& at, std::string& sdk, std::string& buildTime) {
  ExtendedFirmwareVersion atVersion;
  FirmwareVersion sdkVersion;
  unsigned long long built = 0;
  if (!pCheckCallerThread()) return false;
  {
    KVR_MutexLocker locker(m_owner);
    if (!readFirmwareVersion(atVersion, sdkVersion, built)) return false;
  }
  at = atVersion.toString();
  sdk = sdkVersion.toString();
  buildTime = ctimeText(built);
  return true;
}
