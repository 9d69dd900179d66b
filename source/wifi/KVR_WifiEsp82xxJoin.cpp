// The station's access points: the joined one, scanning, joining, leaving
// and WPS.
#include <charconv>
#include <string>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_Fail.h"
#include "wifi/KVR_Esp82xxReply.h"
#include "wifi/KVR_Esp82xxVocabulary.h"
#include "wifi/KVR_WifiCommandScope.h"
#include "zeldevice/KVR_ZelDevice.h"

namespace {

constexpr uint32_t CommandWaitMs = 2000;
constexpr uint32_t ScanOptionsWaitMs = 200;
constexpr uint32_t ScanWaitMs = 15000;
constexpr uint32_t JoinWaitMs = 30000;
constexpr uint32_t WpsStopWaitMs = 10000;

std::string pick(bool stored, std::string_view current, std::string_view def) {
  return std::string(stored ? def : current);
}

// The text from the cursor up to the next stop character; the cursor moves
// past the stop. False at the end of the reply.
bool readUpTo(size_t& cursor, const std::string& reply, char stop, std::string& text) {
  size_t end = reply.find(stop, cursor);
  if (end == std::string::npos) return false;
  text = reply.substr(cursor, end - cursor);
  cursor = end + 1;
  return true;
}

bool expect(size_t& cursor, const std::string& reply, char c) {
  if (cursor < reply.size() && reply[cursor] == c) {
    ++cursor;
    return true;
  }
  return KVR_FAIL(KVR_Error_CommunicationError, "");
}

bool parseFloat(const std::string& text, float& value) {
  float v = 0.0F;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  value = v;
  return true;
}

bool parseInt(const std::string& text, int64_t& value) {
  int64_t v = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  value = v;
  return true;
}

// A number field of a scan entry: text that is no number reads 0.
int64_t numberOrZero(const std::string& text) {
  int64_t value = 0;
  return parseInt(text, value) ? value : 0;
}

}  // namespace

bool KVR_WifiEsp82xx::STA_getJoinedAccessPoint(AccessPointRecord& record, bool fromDefault) {
  using namespace KVR_Esp82xxAt;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread() || !pIsWifiAvailable()) return false;
  const std::string echo = pick(fromDefault, JoinQueryEchoCur, JoinQueryEchoDef);
  std::string reply;
  if (!pExchange(pick(fromDefault, JoinQueryCur, JoinQueryDef), echo, CommandWaitMs, reply)) return false;
  size_t cursor = 0;
  if (!KVR_Esp82xx_SkipPast(cursor, reply, echo)) return false;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (!KVR_Esp82xx_SkipPast(cursor, reply, fromDefault ? JoinedDef : JoinedCur)) {
    if (KVR_Esp82xx_FindLine(reply, cursor, NoAp) != std::string::npos) {
      record.valid = false;
      return true;
    }
    if (KVR_Esp82xx_FindLine(reply, cursor, Busy) != std::string::npos) {
      setErrorD(KVR_Error_TryAgain, "", true, __FILE__, __LINE__);
    } else {
      setErrorD(KVR_Error_UnknownError, "", true, __FILE__, __LINE__);
    }
    return false;
  }
  std::string text;
  if (!expect(cursor, reply, '"') || !readUpTo(cursor, reply, '"', text)) return false;
  record.ssid = text;
  std::vector<uint8_t> bssid;
  if (!expect(cursor, reply, ',') || !KVR_Esp82xx_ReadQuotedMac(cursor, reply, bssid)) return false;
  record.bssid = bssid;
  int64_t channel = 0;
  if (!expect(cursor, reply, ',') || !readUpTo(cursor, reply, ',', text) || !parseInt(text, channel) || channel < 0 ||
      channel > 255) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  record.channel = static_cast<uint8_t>(channel);
  float rssi = 0.0F;
  if (!readUpTo(cursor, reply, '\r', text) || !parseFloat(text, rssi)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  record.rssi = rssi;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (!KVR_Esp82xx_ExpectOk(cursor, reply)) return false;
  record.valid = true;
  return true;
}

bool KVR_WifiEsp82xx::STA_setScanOptions(bool sortBySignal) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread() || !pIsWifiAvailable()) return false;
  return pSimpleSet(std::string(sortBySignal ? KVR_Esp82xxAt::ScanOptionsSorted : KVR_Esp82xxAt::ScanOptionsUnsorted),
                    KVR_Esp82xxAt::ScanOptionsEcho, ScanOptionsWaitMs);
}

bool KVR_WifiEsp82xx::pReadScanEntry(size_t& cursor, const std::string& reply, AccessPointRecord& record) {
  record.valid = false;
  if (cursor >= reply.size()) return false;
  const char code = reply[cursor++];
  if (code >= '0' && code <= '4') record.encryption = static_cast<uint8_t>(code - '0');
  std::string text;
  if (!expect(cursor, reply, ',') || !expect(cursor, reply, '"') || !readUpTo(cursor, reply, '"', text)) return false;
  record.ssid = text;
  float rssi = 0.0F;
  if (!expect(cursor, reply, ',') || !readUpTo(cursor, reply, ',', text)) return false;
  if (!parseFloat(text, rssi)) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  record.rssi = rssi;
  if (!expect(cursor, reply, '"') || !readUpTo(cursor, reply, '"', text)) return false;
  std::vector<uint8_t> bssid;
  size_t from = 0;
  for (;;) {
    size_t colon = text.find(':', from);
    std::string part = text.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (part.size() < 2) return false;
    int high = KVR_Esp82xx_HexValue(part[0]);
    int low = KVR_Esp82xx_HexValue(part[1]);
    if (high < 0 || low < 0) {
      return KVR_FAIL(KVR_Error_CommunicationError, "");
    }
    bssid.push_back(static_cast<uint8_t>(high * 16 + low));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  record.bssid = bssid;
  std::string channel, offset, calibration;
  if (!expect(cursor, reply, ',') || !readUpTo(cursor, reply, ',', channel) || !readUpTo(cursor, reply, ',', offset) ||
      !readUpTo(cursor, reply, ')', calibration)) {
    return false;
  }
  const int64_t channelValue = numberOrZero(channel);
  record.channel = channelValue >= 0 && channelValue <= 255 ? static_cast<uint8_t>(channelValue) : 0;
  record.frequencyOffset = static_cast<int32_t>(numberOrZero(offset));
  record.frequencyCalibration = static_cast<int32_t>(numberOrZero(calibration));
  record.valid = true;
  return true;
}

bool KVR_WifiEsp82xx::STA_scanAccessPoints(std::vector<AccessPointRecord>& list) {
  using namespace KVR_Esp82xxAt;
  list.clear();
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread() || !pIsWifiAvailable()) return false;
  std::string reply;
  if (!pExchange(std::string(Scan), std::string(ScanEcho), ScanWaitMs, reply)) return false;
  size_t cursor = 0;
  if (!KVR_Esp82xx_SkipPast(cursor, reply, ScanEcho)) return false;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (KVR_Esp82xx_FindLine(reply, cursor, Error) != std::string::npos) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  AccessPointRecord record;
  while (KVR_Esp82xx_SkipPast(cursor, reply, ScanEntry)) {
    if (!pReadScanEntry(cursor, reply, record)) return false;
    list.push_back(record);
  }
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::STA_joinAccessPoint(const std::string& ssid, const std::string& password, bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  std::string quotedSsid, quotedPassword;
  if (!KVR_Esp82xx_QuoteText(ssid, "SSID", quotedSsid) ||
      !KVR_Esp82xx_QuoteText(password, "password", quotedPassword)) {
    return false;
  }
  if (!pCheckLink()) return false;
  const std::string echo =
      pick(saveAsDefault, KVR_Esp82xxAt::JoinCur, KVR_Esp82xxAt::JoinDef) + quotedSsid + "," + quotedPassword;
  std::string reply;
  if (!pExchange(echo + "\r\n", echo, JoinWaitMs, reply)) return false;
  return pJoinReplyWalk(reply, echo);
}

bool KVR_WifiEsp82xx::pJoinReplyWalk(const std::string& reply, const std::string& echo) {
  using namespace KVR_Esp82xxAt;
  m_disconnectSeen = m_connectedSeen = m_gotIpSeen = false;
  size_t cursor = reply.find(echo);
  cursor = cursor == std::string::npos ? 0 : cursor + echo.size();
  while (cursor < reply.size()) {
    KVR_Esp82xx_SkipLineBreaks(cursor, reply);
    if (KVR_Esp82xx_SkipPast(cursor, reply, WifiDisconnect)) {
      m_disconnectSeen = true;
    } else if (KVR_Esp82xx_SkipPast(cursor, reply, WifiConnected)) {
      m_connectedSeen = true;
    } else if (m_connectedSeen && KVR_Esp82xx_SkipPast(cursor, reply, WifiGotIp)) {
      m_gotIpSeen = true;
    } else if (m_gotIpSeen && KVR_Esp82xx_SkipPast(cursor, reply, Ok)) {
      return true;
    } else if (KVR_Esp82xx_SkipPast(cursor, reply, JoinFailure)) {
      std::string digits;
      if (!KVR_Esp82xx_ReadDigits(digits, cursor, reply)) {
        return KVR_FAIL(KVR_Error_CommunicationError, "");
      }
      if (digits.size() > 3 || std::stoul(digits) > 255) return false;
      switch (std::stoul(digits)) {
        case 1:
          setErrorD(KVR_Error_KvrTimeout, "", true, __FILE__, __LINE__);
          break;
        case 2:
          setErrorD(KVR_Error_WrongPassword, "", true, __FILE__, __LINE__);
          break;
        case 3:
          setErrorD(KVR_Error_AccessPointNotFound, "", true, __FILE__, __LINE__);
          break;
        case 4:
          setErrorD(KVR_Error_UnknownError, "", true, __FILE__, __LINE__);
          break;
        default:
          break;
      }
      return false;
    } else if (cursor < reply.size()) {
      ++cursor;
    }
  }
  return true;
}

bool KVR_WifiEsp82xx::STA_quitAccessPoint() {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread()) return false;
  std::string reply;
  if (!pExchange(std::string(KVR_Esp82xxAt::Quit), "", CommandWaitMs, reply)) return false;
  size_t cursor = 0;
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::STA_startWps() {
  using namespace KVR_Esp82xxAt;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread() || !pIsWifiAvailable()) return false;
  uint8_t mode = 0;
  if (!pGetWifiMode(mode, false)) return false;
  m_modeBeforeWps = mode;
  if (mode != 1) pSetWifiMode(1, false);
  if (!pCommandMode(true)) return false;
  pExpectAtReply("");
  m_wpsListening = true;
  bool started = false;
  if (pSend(std::string(WpsStart))) {
    if (pWaitAtReply(CommandWaitMs)) {
      const std::string reply = pTakeReply();
      size_t cursor = 0;
      if (!KVR_Esp82xx_SkipPast(cursor, reply, WpsStarted)) {
        setErrorD(KVR_Error_UnknownError, "", true, __FILE__, __LINE__);
      } else {
        started = KVR_Esp82xx_ExpectOk(cursor, reply);
      }
    }
  } else {
    pResetAtReply();
  }
  if (started) {
    // Command mode stays on so that the module's outcome line reaches us.
    m_wpsActive = true;
    return true;
  }
  // A start that failed leaves nothing listening, so that a later start or
  // stop begins clean.
  m_wpsListening = false;
  KVR_ErrorCode error = getLastError();
  pCommandMode(false);
  if (getLastError() != error) setErrorD(error, "", true, __FILE__, __LINE__);
  return false;
}

bool KVR_WifiEsp82xx::STA_stopWps() {
  using namespace KVR_Esp82xxAt;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!m_wpsActive) {
    return KVR_FAIL(KVR_Error_UsageError, "");
  }
  if (!pCheckThread()) return false;
  pExpectAtReply(std::string(WpsStopped));
  m_wpsListening = false;
  if (!pSend(std::string(WpsStop))) {
    KVR_ErrorCode error = getLastError();
    pResetAtReply();
    pCommandMode(false);
    if (getLastError() != error) setErrorD(error, "", true, __FILE__, __LINE__);
    return false;
  }
  if (!pWaitAtReply(WpsStopWaitMs)) {
    KVR_ErrorCode error = getLastError();
    pCommandMode(false);
    if (getLastError() != error) setErrorD(error, "", true, __FILE__, __LINE__);
    return false;
  }
  const std::string reply = pTakeReply();
  size_t cursor = 0;
  if (!KVR_Esp82xx_SkipPast(cursor, reply, WpsStopped)) {
    return KVR_FAIL(KVR_Error_UnknownError, "");
  }
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (!KVR_Esp82xx_ExpectOk(cursor, reply)) return false;
  m_wpsActive = false;
  pCommandMode(false);
  if (m_modeBeforeWps != 1 && m_modeBeforeWps != 0) pSetWifiMode(m_modeBeforeWps, false);
  return true;
}
