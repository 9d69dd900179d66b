// Bringing the module up and down, probing, resetting and identifying it.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports a false "may be used uninitialized" inside libstdc++'s
// <regex> when built with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_CalendarTimePlateform.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "wifi/KVR_Esp82xxReply.h"
#include "wifi/KVR_Esp82xxVersion.h"
#include "wifi/KVR_Esp82xxVocabulary.h"
#include "wifi/KVR_WifiCommandScope.h"
#include "zeldevice/KVR_ZelDevice.h"

namespace {

constexpr uint64_t BootPollMs = 200;
constexpr uint64_t BootLimitMs = 10000;
constexpr uint32_t CommandWaitMs = 2000;
constexpr uint32_t VersionWaitMs = 4000;
constexpr uint32_t FirstCustomVersion = 0x100;  // 0.1.0

// The local time of a date, the summer-time flag chosen for that date.
int64_t localTimeOf(KVR_CalendarTime parts) {
  parts.dst = false;
  int64_t standard = KVR_CalendarTimePlateform::fromLocal(parts);
  KVR_CalendarTime check;
  if (standard != -1 && KVR_CalendarTimePlateform::toLocal(standard, check) && check.dst) {
    parts.dst = true;
    return KVR_CalendarTimePlateform::fromLocal(parts);
  }
  return standard;
}

}  // namespace

// Reads the versions and the build time out of an AT+GMR reply.
bool KVR_Esp82xx_ParseGmrReply(const std::string& reply, KVR_WifiInterface::ExtendedFirmwareVersion& at,
                               KVR_WifiInterface::FirmwareVersion& sdk, unsigned long long& buildTime) {
  size_t start = 0;
  if (!KVR_Esp82xx_SkipPast(start, reply, KVR_Esp82xxAt::GmrEcho)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  KVR_Esp82xx_SkipLineBreaks(start, reply);
  const std::string text = KVR_Esp82xx_ReplyText(reply);
  const std::string lines = start < text.size() ? text.substr(start) : std::string();

  std::smatch atMatch, sdkMatch, timeMatch, dateMatch;
  static const std::regex atPattern{std::string(KVR_Esp82xxAt::AtVersionPattern)};
  static const std::regex sdkPattern{std::string(KVR_Esp82xxAt::SdkVersionPattern)};
  static const std::regex timePattern{std::string(KVR_Esp82xxAt::BuildTimePattern)};
  static const std::regex datePattern{std::string(KVR_Esp82xxAt::BuildDatePattern)};
  if (!std::regex_search(lines, atMatch, atPattern)) return false;
  if (!std::regex_search(lines, sdkMatch, sdkPattern)) return false;
  if (!std::regex_search(lines, timeMatch, timePattern)) return false;
  const std::string when = timeMatch[1].str();
  if (!std::regex_search(when, dateMatch, datePattern)) return false;

  uint32_t a[4];
  for (int i = 0; i < 4; ++i) {
    if (!KVR_Esp82xx_ToUint32(atMatch[i + 1].str(), a[i])) return false;
  }
  uint32_t s[3];
  for (int i = 0; i < 3; ++i) {
    if (!KVR_Esp82xx_ToUint32(sdkMatch[i + 1].str(), s[i])) return false;
  }
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = -1;
  for (int i = 0; i < 12; ++i) {
    if (dateMatch[1].str() == months[i]) month = i;
  }
  if (month < 0) return false;
  const std::string clock = dateMatch[4].str();  // hh:mm:ss
  KVR_CalendarTime parts;
  parts.day = std::stoi(dateMatch[2].str());
  parts.month = month;
  parts.year = std::stoi(dateMatch[3].str()) - 1900;
  parts.hour = std::stoi(clock.substr(0, 2));
  parts.minute = std::stoi(clock.substr(3, 2));
  parts.second = std::stoi(clock.substr(6, 2));
  const int64_t built = localTimeOf(parts);

  size_t cursor = start + atMatch.length(0) + sdkMatch.length(0) + timeMatch.length(0);
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (!KVR_Esp82xx_ExpectOk(cursor, reply)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  at = KVR_WifiInterface::ExtendedFirmwareVersion(a[0], a[1], a[2], a[3]);
  sdk = KVR_WifiInterface::FirmwareVersion(s[0], s[1], s[2]);
  buildTime = built < 0 ? 0 : static_cast<unsigned long long>(built);
  return true;
}

// The version of the module firmware's own extensions; 0 when the reply has
// none.
KVR_WifiInterface::FirmwareVersion KVR_Esp82xx_ParseCustomVersion(const std::string& reply) {
  static const std::regex pattern{std::string(KVR_Esp82xxAt::CustomVersionPattern)};
  const std::string text = KVR_Esp82xx_ReplyText(reply);
  std::smatch match;
  uint32_t parts[3];
  if (!std::regex_search(text, match, pattern)) return KVR_WifiInterface::FirmwareVersion();
  for (int i = 0; i < 3; ++i) {
    if (!KVR_Esp82xx_ToUint32(match[i + 1].str(), parts[i])) return KVR_WifiInterface::FirmwareVersion();
  }
  return KVR_WifiInterface::FirmwareVersion(parts[0], parts[1], parts[2]);
}

bool KVR_WifiEsp82xx::initWifi() {
  if (!m_owner || !m_channel) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  m_moduleDefective = false;
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  NetworkStatus status = NetworkStatus_Booting;
  if (!pReadModuleStatus(status)) return false;
  while (status == NetworkStatus_Booting) {
    clock.sleepMilliSeconds(BootPollMs);
    if (clock.getElapsedMilliSeconds() - start >= BootLimitMs) break;
    if (!pReadModuleStatus(status)) return false;
  }
  if (status == NetworkStatus_Booting || status == NetworkStatus_PeripheralInitFailed) {
    m_moduleDefective = true;
    setErrorD(KVR_Error_WifiAdapterDefective, "", true, __FILE__, __LINE__);
    deinitWifi();
    return false;
  }
  if (status == NetworkStatus_NotSupported) {
    setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
    deinitWifi();
    return false;
  }
  return m_channel->startAt();
}

bool KVR_WifiEsp82xx::reInitWifi() {
  return initWifi();
}

bool KVR_WifiEsp82xx::deinitWifi() {
  {
    KVR_WifiCommandScope scope(m_owner);
    if (!scope) return false;
    m_moduleVersion.known = false;
  }
  if (!m_channel) return false;
  if (m_channel->isAtStarted()) m_channel->stopAt();
  return true;
}

bool KVR_WifiEsp82xx::waitReady(unsigned int timeoutMs) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  return waitAtReady(timeoutMs);
}

bool KVR_WifiEsp82xx::testAt() {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  return pCheckThread() && pIsWifiAvailable() && pTestAt();
}

bool KVR_WifiEsp82xx::resetModule() {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread() || !pIsWifiAvailable()) return false;
  std::string reply;
  if (!pExchange(std::string(KVR_Esp82xxAt::Reset), "", CommandWaitMs, reply)) return false;
  size_t cursor = 0;
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::restoreModule() {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread()) return false;
  // Armed before command mode is on: the module answers as soon as it is.
  pExpectAtReply("");
  if (!pCommandMode(true)) {
    pResetAtReply();
    return false;
  }
  if (!pSend(std::string(KVR_Esp82xxAt::Restore))) {
    KVR_ErrorCode error = getLastError();
    pResetAtReply();
    pCommandMode(false);
    if (getLastError() != error) setErrorD(error, "", true, __FILE__, __LINE__);
    return false;
  }
  bool answered = pWaitAtReply(CommandWaitMs);
  KVR_ErrorCode error = getLastError();
  pCommandMode(false);
  if (!answered) {
    if (getLastError() != error) setErrorD(error, "", true, __FILE__, __LINE__);
    return false;
  }
  std::string reply = pTakeReply();
  size_t cursor = 0;
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::readFirmwareVersion(ExtendedFirmwareVersion& at, FirmwareVersion& sdk,
                                          unsigned long long& buildTime) {
  if (!m_channel || !m_channel->isAtStarted()) {
    return KVR_FAIL(KVR_Error_WifiAdapterDefective, "");
  }
  std::string reply;
  if (!pExchange(std::string(KVR_Esp82xxAt::Gmr), std::string(KVR_Esp82xxAt::GmrEcho), VersionWaitMs, reply)) {
    return false;
  }
  ExtendedFirmwareVersion atRead;
  FirmwareVersion sdkRead;
  unsigned long long built = 0;
  if (!KVR_Esp82xx_ParseGmrReply(reply, atRead, sdkRead, built)) return false;
  m_lastVersionReply = reply;
  at = atRead;
  sdk = sdkRead;
  buildTime = built;
  return true;
}

bool KVR_WifiEsp82xx::pReadModuleVersion(bool force) {
  KVR_MutexLocker locker(m_owner);
  if (m_moduleVersion.known && !force) return true;
  m_moduleVersion.known = readFirmwareVersion(m_moduleVersion.at, m_moduleVersion.sdk, m_moduleVersion.buildTime);
  if (m_moduleVersion.known) m_moduleVersion.custom = KVR_Esp82xx_ParseCustomVersion(m_lastVersionReply);
  return m_moduleVersion.known;
}

bool KVR_WifiEsp82xx::getModuleVersion(ModuleVersion& version) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  bool known = pReadModuleVersion(false);
  version = m_moduleVersion;
  return known;
}

bool KVR_WifiEsp82xx::isModuleUpdateNeeded() {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return true;
  if (!pReadModuleVersion(false)) return true;
  return m_moduleVersion.custom.getValue() < FirstCustomVersion;
}

void KVR_WifiEsp82xx::invalidateCaches() {
  KVR_MutexLocker locker(m_owner);
  m_stationCache.valid = false;
  m_savedStationCache.valid = false;
  m_addressesCache.valid = false;
}

uint32_t KVR_WifiEsp82xx::getModuleState() {
  return pReadModuleState();
}
