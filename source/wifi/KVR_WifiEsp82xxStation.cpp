// Module-wide settings and the station's addresses.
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
constexpr uint32_t DhcpSetWaitMs = 200;
constexpr uint32_t AddressSetWaitMs = 500;

std::string text(std::string_view view) {
  return std::string(view);
}

std::string pick(bool stored, std::string_view current, std::string_view def) {
  return std::string(stored ? def : current);
}

template <size_t N>
bool tableEntry(const std::string_view (&table)[N], unsigned index, const char* what, std::string& out) {
  if (index >= N) {
    return KVR_FAIL(KVR_Error_InvalidArgument, std::string(what) + " index out of its table");
  }
  out = std::string(table[index]);
  return true;
}

// The reading of a reply that must begin (after its echo and line ends) with
// prefix; false without a new error when the echo or the prefix is absent.
bool skipEchoAndPrefix(size_t& cursor, const std::string& reply, std::string_view echo, std::string_view prefix) {
  if (!KVR_Esp82xx_SkipPast(cursor, reply, echo)) return false;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_SkipPast(cursor, reply, prefix);
}

}  // namespace

bool KVR_WifiEsp82xx::pSimpleSet(const std::string& command, std::string_view pattern, uint32_t waitMs) {
  std::string reply;
  if (!pExchange(command, "", waitMs, reply)) return false;
  size_t cursor = 0;
  if (!KVR_Esp82xx_SkipPast(cursor, reply, pattern)) {
    cursor = 0;
    KVR_Esp82xx_ClassifyReply(cursor, reply);
    return false;
  }
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::setWifiMode(uint8_t mode, bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  return pCheckNotReentered() && pCheckThread() && pSetWifiMode(mode, saveAsDefault);
}

bool KVR_WifiEsp82xx::pSetWifiMode(uint8_t mode, bool saveAsDefault) {
  if (mode < 1 || mode > 3) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  std::string command =
      pick(saveAsDefault, KVR_Esp82xxAt::ModeSetCur, KVR_Esp82xxAt::ModeSetDef) + std::to_string(mode) + "\r\n";
  std::string reply;
  if (!pExchange(command, "", CommandWaitMs, reply)) return false;
  size_t cursor = 0;
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::getWifiMode(uint8_t& mode, bool fromDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  return pCheckNotReentered() && pCheckThread() && pIsWifiAvailable() && pGetWifiMode(mode, fromDefault);
}

bool KVR_WifiEsp82xx::pGetWifiMode(uint8_t& mode, bool fromDefault) {
  using namespace KVR_Esp82xxAt;
  std::string reply;
  if (!pExchange(pick(fromDefault, ModeQueryCur, ModeQueryDef), pick(fromDefault, ModeQueryEchoCur, ModeQueryEchoDef),
                 CommandWaitMs, reply)) {
    return false;
  }
  size_t cursor = 0;
  if (!skipEchoAndPrefix(cursor, reply, fromDefault ? ModeQueryEchoDef : ModeQueryEchoCur,
                         fromDefault ? ModeDef : ModeCur)) {
    return false;
  }
  std::string digits;
  mode = 0;
  if (KVR_Esp82xx_ReadDigits(digits, cursor, reply) && digits.size() == 1 && digits[0] >= '1' && digits[0] <= '3') {
    mode = static_cast<uint8_t>(digits[0] - '0');
  }
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::setUartConfiguration(const std::string& baudRate, unsigned dataBits, unsigned stopBits,
                                           unsigned parity, unsigned flowControl, bool saveAsDefault) {
  using namespace KVR_Esp82xxAt;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckLink()) return false;
  std::string data, stop, par, flow;
  if (!KVR_Esp82xx_CheckDecimal(baudRate, "baud rate") || !tableEntry(UartDataBits, dataBits, "data bits", data) ||
      !tableEntry(UartStopBits, stopBits, "stop bits", stop) || !tableEntry(UartParity, parity, "parity", par) ||
      !tableEntry(UartFlowControl, flowControl, "flow control", flow)) {
    return false;
  }
  std::string line =
      pick(saveAsDefault, UartSetCur, UartSetDef) + baudRate + "," + data + "," + stop + "," + par + "," + flow;
  return pSimpleSet(line + "\r\n", line, CommandWaitMs);
}

bool KVR_WifiEsp82xx::pReadDhcpReply(const std::string& reply, bool fromDefault, bool& station, bool& accessPoint) {
  using namespace KVR_Esp82xxAt;
  size_t cursor = 0;
  if (!skipEchoAndPrefix(cursor, reply, fromDefault ? DhcpQueryEchoDef : DhcpQueryEchoCur,
                         fromDefault ? DhcpDef : DhcpCur)) {
    return false;
  }
  std::string digits;
  if (KVR_Esp82xx_ReadDigits(digits, cursor, reply)) {
    const int value = digits[0] - '0';
    station = (value & 2) != 0;
    accessPoint = (value & 1) != 0;
  }
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::getDhcpStates(bool& station, bool& accessPoint, bool fromDefault) {
  using namespace KVR_Esp82xxAt;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread() || !pIsWifiAvailable()) return false;
  std::string reply;
  if (!pExchange(pick(fromDefault, DhcpQueryCur, DhcpQueryDef), pick(fromDefault, DhcpQueryEchoCur, DhcpQueryEchoDef),
                 CommandWaitMs, reply)) {
    return false;
  }
  return pReadDhcpReply(reply, fromDefault, station, accessPoint);
}

bool KVR_WifiEsp82xx::pSetDhcp(char target, bool enable, bool saveAsDefault) {
  std::string stem = pick(saveAsDefault, KVR_Esp82xxAt::DhcpSetCur, KVR_Esp82xxAt::DhcpSetDef);
  std::string command = stem + target + "," + (enable ? "1" : "0") + "\r\n";
  return pSimpleSet(command, stem, DhcpSetWaitMs);
}

bool KVR_WifiEsp82xx::setDhcpStates(bool station, bool accessPoint, bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread()) return false;
  if (station == accessPoint) return pSetDhcp('2', station, saveAsDefault);
  return pSetDhcp('0', accessPoint, saveAsDefault) && pSetDhcp('1', station, saveAsDefault);
}

bool KVR_WifiEsp82xx::STA_setDhcpState(bool enabled, bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  return pCheckThread() && pSetDhcp('1', enabled, saveAsDefault);
}

bool KVR_WifiEsp82xx::AP_setDhcpState(bool enabled, bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  return pCheckThread() && pSetDhcp('0', enabled, saveAsDefault);
}

bool KVR_WifiEsp82xx::STA_getDhcpState(bool& enabled, bool fromDefault) {
  bool accessPoint = false;
  return getDhcpStates(enabled, accessPoint, fromDefault);
}

bool KVR_WifiEsp82xx::AP_getDhcpState(bool& enabled, bool fromDefault) {
  bool station = false;
  return getDhcpStates(station, enabled, fromDefault);
}

bool KVR_WifiEsp82xx::STA_setIp(const KVR_HostAddress& ip, const KVR_HostAddress& gateway, const KVR_HostAddress& mask,
                                bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!ip.isIpv4() || !gateway.isIpv4() || !mask.isIpv4()) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "argument can only be Ipv4");
  }
  if (gateway.toIPv4Address() == 0) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "ESPxx do not support gateway set to 0.0.0.0");
  }
  if (mask.toIPv4Address() == 0) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "ESPxx do not support mask set to 0.0.0.0");
  }
  if (!pCheckLink()) return false;
  std::string stem = pick(saveAsDefault, KVR_Esp82xxAt::StaIpSetCur, KVR_Esp82xxAt::StaIpSetDef);
  std::string command =
      stem + "\"" + ip.toString() + "\",\"" + gateway.toString() + "\",\"" + mask.toString() + "\"\r\n";
  return pSimpleSet(command, stem, AddressSetWaitMs);
}

bool KVR_WifiEsp82xx::STA_setMac(const std::string& mac, bool saveAsDefault) {
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckLink() || !KVR_Esp82xx_CheckMacText(mac, "MAC address")) return false;
  std::string line = pick(saveAsDefault, KVR_Esp82xxAt::StaMacSetCur, KVR_Esp82xxAt::StaMacSetDef) + "\"" + mac + "\"";
  return pSimpleSet(line + "\r\n", line, AddressSetWaitMs);
}

bool KVR_WifiEsp82xx::pSTA_getIp(KVR_HostAddress& ip, KVR_HostAddress& gateway, KVR_HostAddress& mask,
                                 bool fromDefault) {
  using namespace KVR_Esp82xxAt;
  if (!pCheckNotReentered() || !pCheckThread()) return false;
  std::string reply;
  if (!pExchange(pick(fromDefault, StaIpQueryCur, StaIpQueryDef),
                 pick(fromDefault, StaIpQueryEchoCur, StaIpQueryEchoDef), CommandWaitMs, reply)) {
    return false;
  }
  size_t cursor = 0;
  if (!skipEchoAndPrefix(cursor, reply, fromDefault ? StaIpQueryEchoDef : StaIpQueryEchoCur,
                         fromDefault ? StaIpDef : StaIpCur)) {
    // Without its address lines the reply says why (busy, error), which
    // lets the Ethernet facet ask again while the module is busy.
    size_t whole = 0;
    KVR_Esp82xx_ClassifyReply(whole, reply);
    return false;
  }
  if (!KVR_Esp82xx_ReadQuotedIpv4(cursor, reply, ip)) return false;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (!KVR_Esp82xx_SkipPast(cursor, reply, fromDefault ? StaGatewayDef : StaGatewayCur) ||
      !KVR_Esp82xx_ReadQuotedIpv4(cursor, reply, gateway)) {
    return false;
  }
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_SkipPast(cursor, reply, fromDefault ? StaMaskDef : StaMaskCur) &&
         KVR_Esp82xx_ReadQuotedIpv4(cursor, reply, mask);
}

bool KVR_WifiEsp82xx::getAddresses(KVR_HostAddress& accessPointIp, KVR_HostAddress& stationIp,
                                   std::vector<uint8_t>& accessPointMac, std::vector<uint8_t>& stationMac) {
  using namespace KVR_Esp82xxAt;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope) return false;
  if (!pCheckThread() || !pIsWifiAvailable()) return false;
  std::string reply;
  if (!pExchange(text(Cifsr), text(CifsrEcho), CommandWaitMs, reply)) return false;
  size_t cursor = 0;
  auto fail = [&reply]() {
    size_t whole = 0;
    KVR_Esp82xx_ClassifyReply(whole, reply);
    return false;
  };
  if (!KVR_Esp82xx_SkipPast(cursor, reply, CifsrEcho)) return fail();
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  // Each line is optional; a present one must read whole.
  auto line = [&](std::string_view prefix, auto read) {
    size_t at = cursor;
    if (!KVR_Esp82xx_SkipPast(at, reply, prefix)) return true;
    if (at >= reply.size() || reply[at] != ',') return false;
    ++at;
    if (!read(at)) return false;
    KVR_Esp82xx_SkipLineBreaks(at, reply);
    cursor = at;
    return true;
  };
  if (!line(CifsrApIp, [&](size_t& at) { return KVR_Esp82xx_ReadQuotedIpv4(at, reply, accessPointIp); }) ||
      !line(CifsrApMac, [&](size_t& at) { return KVR_Esp82xx_ReadQuotedMac(at, reply, accessPointMac); }) ||
      !line(CifsrStaIp, [&](size_t& at) { return KVR_Esp82xx_ReadQuotedIpv4(at, reply, stationIp); })) {
    return fail();
  }
  const bool hasStationMac = KVR_Esp82xx_FindLine(reply, cursor, CifsrStaMac) != std::string::npos;
  if (!line(CifsrStaMac, [&](size_t& at) { return KVR_Esp82xx_ReadQuotedMac(at, reply, stationMac); })) {
    return fail();
  }
  if (!hasStationMac) return true;
  if (KVR_Esp82xx_ExpectOk(cursor, reply)) return true;
  return fail();
}
