// The module's own access point: its configuration, addresses and stations.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports a false "may be used uninitialized" inside libstdc++'s
// <regex> when built with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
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
constexpr uint32_t ShortWaitMs = 500;
constexpr uint8_t EncryptionWpaWpa2Psk = 4;

std::string pick(bool stored, std::string_view current, std::string_view def) {
  return std::string(stored ? def : current);
}

bool expectComma(size_t& cursor, const std::string& reply) {
  if (cursor < reply.size() && reply[cursor] == ',') {
    ++cursor;
    return true;
  }
  return KVR_FAIL(KVR_Error_CommunicationError, "");
}

// A run of decimal digits read as a signed 32-bit number.
bool readNumber(size_t& cursor, const std::string& reply, int32_t& value) {
  std::string digits;
  if (!KVR_Esp82xx_ReadDigits(digits, cursor, reply) || digits.size() > 10 || std::stoll(digits) > 2147483647LL) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  value = static_cast<int32_t>(std::stoll(digits));
  return true;
}

// A number below 256 followed by one skipped character.
bool readOctet(size_t& cursor, const std::string& reply, unsigned char& octet) {
  std::string digits;
  if (!KVR_Esp82xx_ReadDigits(digits, cursor, reply) || digits.size() > 3 || std::stoul(digits) > 255) return false;
  octet = static_cast<unsigned char>(std::stoul(digits));
  if (cursor < reply.size()) ++cursor;
  return true;
}

// One line of the station list: "a.b.c.d,xx:xx:xx:xx:xx:xx".
bool readStation(size_t& cursor, const std::string& reply, KVR_WifiStationRecord& station) {
  unsigned char ip[4];
  for (unsigned char& octet : ip) {
    if (!readOctet(cursor, reply, octet)) return false;
  }
  std::vector<uint8_t> mac;
  for (int part = 0; part < 6; ++part) {
    if (cursor + 1 >= reply.size()) return false;
    int high = KVR_Esp82xx_HexValue(reply[cursor]);
    int low = KVR_Esp82xx_HexValue(reply[cursor + 1]);
    if (high < 0 || low < 0) {
      return KVR_FAIL(KVR_Error_CommunicationError, "");
    }
    mac.push_back(static_cast<uint8_t>(high * 16 + low));
    cursor += 2;
    if (cursor < reply.size()) ++cursor;
  }
  station.ip.assignFrom(ip[0], ip[1], ip[2], ip[3]);
  station.mac = mac;
  return true;
}

}  // namespace

bool KVR_WifiEsp82xx::AP_getStations(std::vector<StationRecord>& list) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  list.clear();
  if (!pCheckThread()) return false;
  std::string reply;
  if (!pExchange(std::string(KVR_Esp82xxAt::StationList), "", ShortWaitMs, reply)) return false;
  size_t cursor = 0;
  if (!KVR_Esp82xx_SkipPast(cursor, reply, KVR_Esp82xxAt::StationListEcho)) return false;
  for (;;) {
    KVR_Esp82xx_SkipLineBreaks(cursor, reply);
    if (cursor >= reply.size()) return KVR_Esp82xx_ExpectOk(cursor, reply);
    if (reply[cursor] == 'O') return cursor + 1 < reply.size() && reply[cursor + 1] == 'K';
    const size_t lineStart = cursor;
    StationRecord station;
    if (!readStation(cursor, reply, station)) {
      if (getLastError() != KVR_Error_CommunicationError) {
        size_t from = lineStart;
        KVR_Esp82xx_ClassifyReply(from, reply);
      }
      return false;
    }
    list.push_back(station);
  }
}

bool KVR_WifiEsp82xx::AP_setConfiguration(const std::string& ssid, const std::string& password, uint8_t channel,
                                          uint8_t encryption, uint8_t maxStations, bool sendMaxStations, bool hidden,
                                          bool sendHidden, bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  std::string quotedSsid, quotedPassword, channelText, encryptionText, maxText;
  if (!KVR_Esp82xx_DecimalText(channel, channelText) || !KVR_Esp82xx_DecimalText(encryption, encryptionText) ||
      (sendMaxStations && !KVR_Esp82xx_DecimalText(maxStations, maxText))) {
    return false;
  }
  if (!KVR_Esp82xx_QuoteText(ssid, "SSID", quotedSsid) ||
      !KVR_Esp82xx_QuoteText(password, "password", quotedPassword)) {
    return false;
  }
  std::string command = pick(saveAsDefault, KVR_Esp82xxAt::ApSetCur, KVR_Esp82xxAt::ApSetDef) + quotedSsid + "," +
                        quotedPassword + "," + channelText + "," + encryptionText;
  if (sendMaxStations) command += "," + maxText;
  if (sendHidden) command += hidden ? ",1" : ",0";
  command += "\r\n";
  if (!pCheckLink()) return false;
  std::string reply;
  if (!pExchange(command, "", CommandWaitMs, reply)) return false;
  size_t cursor = 0;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::AP_getConfiguration(std::string& ssid, std::string& password, uint8_t& channel,
                                          uint8_t& encryption, int32_t& maxStations, bool& hidden, bool fromDefault) {
  using namespace KVR_Esp82xxAt;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread() || !pIsWifiAvailable()) return false;
  const std::string prefix = pick(fromDefault, ApCur, ApDef);
  std::string reply;
  if (!pExchange(pick(fromDefault, ApQueryCur, ApQueryDef), prefix, CommandWaitMs, reply)) return false;
  size_t cursor = 0;
  if (!KVR_Esp82xx_SkipPast(cursor, reply, prefix)) return false;
  std::string text;
  if (!KVR_Esp82xx_ReadQuotedText(cursor, reply, text)) return false;
  ssid = text;
  if (!expectComma(cursor, reply) || !KVR_Esp82xx_ReadQuotedText(cursor, reply, text)) return false;
  password = text;
  int32_t number = 0;
  if (!expectComma(cursor, reply) || !readNumber(cursor, reply, number)) return false;
  channel = static_cast<uint8_t>(number & 0xFF);
  if (!expectComma(cursor, reply) || !readNumber(cursor, reply, number)) return false;
  if (number >= 5) {
    return KVR_FAIL(KVR_Error_CommunicationError, "value received for ECN cannot match an ECN value");
  }
  encryption = static_cast<uint8_t>(number & 0xFF);
  if (!expectComma(cursor, reply) || !readNumber(cursor, reply, number)) return false;
  maxStations = number;
  if (!expectComma(cursor, reply) || !readNumber(cursor, reply, number)) return false;
  hidden = number > 0;
  return true;
}

bool KVR_WifiEsp82xx::AP_setDhcpRange(bool enable, const std::string& leaseTime, const std::string& firstAddress,
                                      const std::string& lastAddress, bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckLink() || !KVR_Esp82xx_CheckDecimal(leaseTime, "lease time") ||
      !KVR_Esp82xx_CheckDottedQuad(firstAddress, "first address") ||
      !KVR_Esp82xx_CheckDottedQuad(lastAddress, "last address")) {
    return false;
  }
  std::string line = pick(saveAsDefault, KVR_Esp82xxAt::DhcpRangeSetCur, KVR_Esp82xxAt::DhcpRangeSetDef) +
                     (enable ? "1," : "0,") + leaseTime + ",\"" + firstAddress + "\",\"" + lastAddress + "\"";
  return pSimpleSet(line + "\r\n", line, CommandWaitMs);
}

bool KVR_WifiEsp82xx::AP_setIp(const std::string& address, bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckLink() || !KVR_Esp82xx_CheckDottedQuad(address, "address")) return false;
  std::string line = pick(saveAsDefault, KVR_Esp82xxAt::ApIpSetCur, KVR_Esp82xxAt::ApIpSetDef) + "\"" + address + "\"";
  return pSimpleSet(line + "\r\n", line, ShortWaitMs);
}

bool KVR_WifiEsp82xx::AP_setMac(const std::string& mac, bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckLink() || !KVR_Esp82xx_CheckMacText(mac, "MAC address")) return false;
  std::string line = pick(saveAsDefault, KVR_Esp82xxAt::ApMacSetCur, KVR_Esp82xxAt::ApMacSetDef) + "\"" + mac + "\"";
  return pSimpleSet(line + "\r\n", line, ShortWaitMs);
}

bool KVR_WifiEsp82xx::AP_getMac(std::string& mac, bool fromDefault) {
  using namespace KVR_Esp82xxAt;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckLink()) return false;
  if (!m_channel || !m_channel->isAtStarted()) {
    return KVR_FAIL(KVR_Error_WifiAdapterDefective, "");
  }
  const std::string echo = pick(fromDefault, ApMacQueryEchoCur, ApMacQueryEchoDef);
  std::string reply;
  if (!pExchange(pick(fromDefault, ApMacQueryCur, ApMacQueryDef), echo, ShortWaitMs, reply)) return false;
  size_t cursor = 0;
  if (!KVR_Esp82xx_SkipPast(cursor, reply, echo)) return false;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  static const std::regex current{std::string(ApMacPatternCur)};
  static const std::regex stored{std::string(ApMacPatternDef)};
  const std::string rest = reply.substr(cursor);
  std::smatch match;
  if (!std::regex_search(rest, match, fromDefault ? stored : current)) return false;
  mac = match[1].str();
  cursor += static_cast<size_t>(match.length(0));
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::AP_setDefaultConfiguration(int32_t channel) {
  if (channel < -1 || channel > 255) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "channel out of range");
  }
  const uint32_t serial = m_owner ? m_owner->getSerialNumber() : 0;
  const std::string ssid = "Pelimo Interface " + std::to_string(serial);
  const uint8_t chosen = channel == -1 ? static_cast<uint8_t>(1 + 5 * (serial % 3)) : static_cast<uint8_t>(channel);
  // Empty when the build set no default password: getDefaultPassword has
  // recorded which setting is missing, and nothing goes to the module.
  const std::string password = getDefaultPassword();
  if (password.empty()) return false;
  return AP_setConfiguration(ssid, password, chosen, EncryptionWpaWpa2Psk, 0, false, false, false, true);
}
