// The module firmware's own "+QMTR_" commands.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports a false "may be used uninitialized" inside libstdc++'s
// <regex> when built with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>

#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_Fail.h"
#include "wifi/KVR_Esp82xxCustom.h"
#include "wifi/KVR_Esp82xxReply.h"
#include "wifi/KVR_Esp82xxVocabulary.h"
#include "wifi/KVR_WifiCommandScope.h"

namespace {

constexpr uint32_t CommandWaitMs = 2000;
constexpr uint32_t FirstCustomVersion = 0x100;  // 0.1.0

}  // namespace

bool KVR_Esp82xx_ParseQmtrApl(const std::string& reply, uint32_t& count, size_t& position) {
  static const std::regex pattern{std::string(KVR_Esp82xxAt::QmtrApCountPattern)};
  position = 0;
  const std::string text = KVR_Esp82xx_ReplyText(reply);
  std::smatch match;
  if (!std::regex_search(text, match, pattern)) return false;
  uint32_t value = 0;
  if (!KVR_Esp82xx_ToUint32(match[1].str(), value)) return false;
  count = value;
  position = static_cast<size_t>(match.position(0) + match.length(0));
  return true;
}

bool KVR_Esp82xx_ParseQmtrApg(const std::string& reply, KVR_WifiAccessPointRecord& record, size_t& position) {
  static const std::regex pattern{std::string(KVR_Esp82xxAt::QmtrApEntryPattern)};
  record.valid = false;
  position = 0;
  const std::string text = KVR_Esp82xx_ReplyText(reply);
  std::smatch match;
  if (!std::regex_search(text, match, pattern)) return false;
  KVR_WifiAccessPointRecord fresh;
  fresh.encryption = static_cast<uint8_t>(match[1].str()[0] - '0');
  fresh.ssid = match[2].str();
  const std::string level = match[3].str();
  uint32_t channel = 0;
  if (level.size() < 2 || !KVR_Esp82xx_ToUint32(match[5].str(), channel) || channel > 255) return false;
  fresh.rssi = std::stof(level);
  const std::string bssid = match[4].str();
  size_t cursor = 0;
  if (!KVR_Esp82xx_ReadQuotedMac(cursor, bssid, fresh.bssid)) return false;
  fresh.channel = static_cast<uint8_t>(channel);
  fresh.valid = true;
  record = fresh;
  position = static_cast<size_t>(match.position(0) + match.length(0));
  return true;
}

bool KVR_WifiEsp82xx::isCustomCommandSupported() {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  return m_moduleVersion.known && m_moduleVersion.custom.getValue() >= FirstCustomVersion;
}

bool KVR_WifiEsp82xx::STA_eraseDefaultAccessPoint() {
  if (!isCustomCommandSupported()) {
    return KVR_FAIL(KVR_Error_NotSupported, "");
  }
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  std::string reply;
  if (!pExchange(std::string(KVR_Esp82xxAt::QmtrEraseDefaultAp), std::string(KVR_Esp82xxAt::QmtrEraseDefaultApEcho),
                 CommandWaitMs, reply)) {
    return false;
  }
  return KVR_Esp82xx_FindLine(reply, 0, KVR_Esp82xxAt::Ok) != std::string::npos;
}
