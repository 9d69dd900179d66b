// Links of the module's TCP/IP layer: multiple connections, transparent
// transmission, opening, sending, closing and the connection status.
#include <string>

#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_Fail.h"
#include "wifi/KVR_Esp82xxReply.h"
#include "wifi/KVR_Esp82xxVocabulary.h"
#include "wifi/KVR_WifiCommandScope.h"

namespace {

constexpr uint32_t QueryWaitMs = 2000;
constexpr uint32_t MuxSetWaitMs = 500;
constexpr uint32_t ShortWaitMs = 200;
constexpr uint32_t SecondReplyWaitMs = 500;
constexpr uint32_t PortMaximum = 65535;

std::string text(std::string_view view) {
  return std::string(view);
}

// A port in decimal, 0 to 65535.
bool checkPort(const std::string& port, const char* what) {
  if (!KVR_Esp82xx_CheckDecimal(port, what)) return false;
  if (std::stoul(port) > PortMaximum) {
    return KVR_FAIL(KVR_Error_InvalidArgument, std::string(what) + " must be at most 65535");
  }
  return true;
}

// A dotted IPv4 address or a host name (letters, digits, dots, hyphens).
bool checkHost(const std::string& host, const char* what) {
  bool good = !host.empty() && host.size() <= 253;
  for (char c : host) {
    good = good && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-');
  }
  if (!good)
    KVR_Object::setErrorD(KVR_Error_InvalidArgument, std::string(what) + " must be an address or a host name", true,
                          __FILE__, __LINE__);
  return good;
}

// The first digit of the digit run at the cursor; false on a miss.
bool readFirstDigit(size_t& cursor, const std::string& reply, int& value) {
  std::string digits;
  if (!KVR_Esp82xx_ReadDigits(digits, cursor, reply)) return false;
  value = digits[0] - '0';
  return true;
}

// Echo (or marker) absent: failure without a new error.
bool queryPrefix(size_t& cursor, const std::string& reply, std::string_view echo, std::string_view prefix) {
  if (!KVR_Esp82xx_SkipPast(cursor, reply, echo)) return false;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_SkipPast(cursor, reply, prefix);
}

bool takeChar(size_t& cursor, const std::string& reply, char c) {
  if (cursor >= reply.size() || reply[cursor] != c) return false;
  ++cursor;
  return true;
}

bool readUntil(size_t& cursor, const std::string& reply, char stop, std::string& out) {
  size_t end = reply.find(stop, cursor);
  if (end == std::string::npos) return false;
  out = reply.substr(cursor, end - cursor);
  cursor = end + 1;
  return true;
}

bool readStatusEntry(size_t& cursor, const std::string& reply, KVR_WifiConnectionRecord& record) {
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  int id = 0;
  if (readFirstDigit(cursor, reply, id)) record.linkId = static_cast<uint8_t>(id);
  std::string field;
  if (!takeChar(cursor, reply, ',') || !takeChar(cursor, reply, '"') || !readUntil(cursor, reply, '"', field)) {
    return false;
  }
  record.type = field;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (!takeChar(cursor, reply, ',') || !takeChar(cursor, reply, '"') || !readUntil(cursor, reply, '"', field)) {
    return false;
  }
  record.remoteAddress = field;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (!takeChar(cursor, reply, ',') || !readUntil(cursor, reply, ',', field)) return false;
  record.remotePort = field;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (!readUntil(cursor, reply, ',', field)) return false;
  record.localPort = field;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (cursor < reply.size()) {
    if (reply[cursor] == '1') record.server = true;
    if (reply[cursor] == '0') record.server = false;
    ++cursor;
  }
  return true;
}

}  // namespace

bool KVR_WifiEsp82xx::getMultipleConnections(bool& enabled) {
  using namespace KVR_Esp82xxAt;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pCheckThread() || !pIsWifiAvailable()) return false;
  std::string reply;
  if (!pExchange(text(MuxQuery), "", QueryWaitMs, reply)) return false;
  size_t cursor = 0;
  if (!queryPrefix(cursor, reply, MuxQueryEcho, Mux)) return false;
  std::string digits;
  if (KVR_Esp82xx_ReadDigits(digits, cursor, reply)) enabled = digits[0] != '0';
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::setMultipleConnections(unsigned char mode) {
  std::string digits;
  if (!KVR_Esp82xx_DecimalText(mode, digits)) return false;
  const std::string echo = text(KVR_Esp82xxAt::MuxSet) + digits;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pCheckLink()) return false;
  std::string reply;
  if (!pExchange(echo + "\r\n", "", MuxSetWaitMs, reply)) return false;
  size_t cursor = 0;
  if (!KVR_Esp82xx_SkipPast(cursor, reply, echo)) return false;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::getTransparentMode(unsigned char& mode) {
  using namespace KVR_Esp82xxAt;
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pCheckThread() || !pIsWifiAvailable()) return false;
  std::string reply;
  if (!pExchange(text(TransparentQuery), "", QueryWaitMs, reply)) return false;
  size_t cursor = 0;
  if (!queryPrefix(cursor, reply, TransparentQueryEcho, Transparent)) return false;
  int value = 0;
  if (readFirstDigit(cursor, reply, value)) mode = static_cast<unsigned char>(value);
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::setTransparentMode(bool enable) {
  const std::string echo = text(KVR_Esp82xxAt::TransparentSet) + (enable ? "1" : "0");
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pCheckThread()) return false;
  std::string reply;
  if (!pExchange(echo + "\r\n", "", ShortWaitMs, reply)) return false;
  size_t cursor = 0;
  KVR_Esp82xx_SkipPast(cursor, reply, echo);
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::startConnection(unsigned char linkId, std::string type, std::string remoteAddress,
                                      std::string remotePort, std::string keepAlive, std::string udpLocalPort,
                                      std::string udpMode) {
  std::string echo = text(KVR_Esp82xxAt::Start);
  if (linkId <= 4) {
    echo += std::to_string(linkId) + ",";
  } else if (linkId != 255) {
    return false;
  }
  if (type != "TCP" && type != "UDP" && type != "SSL") return false;
  if (!checkHost(remoteAddress, "remote address") || !checkPort(remotePort, "remote port")) return false;
  echo += "\"" + type + "\",\"" + remoteAddress + "\"," + remotePort;
  if (type != "UDP") {
    if (!keepAlive.empty()) {
      if (!KVR_Esp82xx_CheckDecimal(keepAlive, "keep-alive")) return false;
      echo += "," + keepAlive;
    }
  } else if (!udpLocalPort.empty()) {
    if (!checkPort(udpLocalPort, "UDP local port")) return false;
    echo += "," + udpLocalPort;
    if (!udpMode.empty()) {
      if (!KVR_Esp82xx_CheckDecimal(udpMode, "UDP mode")) return false;
      echo += "," + udpMode;
    }
  }
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pCheckLink()) return false;
  std::string reply;
  if (!pExchange(echo + "\r\n", "", ShortWaitMs, reply)) return false;
  size_t cursor = 0;
  if (!KVR_Esp82xx_SkipPast(cursor, reply, echo)) return false;
  if (KVR_Esp82xx_FindLine(reply, cursor, KVR_Esp82xxAt::Ok) != std::string::npos) return true;
  if (KVR_Esp82xx_FindLine(reply, cursor, KVR_Esp82xxAt::Error) != std::string::npos) return false;
  // The module ended its first answer without a verdict (busy): its verdict
  // follows.
  pExpectAtReply("");
  if (!pWaitAtReply(SecondReplyWaitMs)) return false;
  const std::string second = pTakeReply();
  cursor = 0;
  KVR_Esp82xx_SkipLineBreaks(cursor, second);
  return KVR_Esp82xx_SkipPast(cursor, second, KVR_Esp82xxAt::Ok);
}

bool KVR_WifiEsp82xx::sendData(bool withLinkId, unsigned char linkId, unsigned char length, bool udp, std::string data,
                               std::string udpTarget) {
  std::string lengthText, idText;
  if (!KVR_Esp82xx_DecimalText(length, lengthText)) return false;
  if (withLinkId && !KVR_Esp82xx_DecimalText(linkId, idText)) return false;
  // Bytes beyond the announced length would reach the module as commands.
  if (data.size() != length) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "the length must equal the size of the data");
  }
  std::string echo = text(KVR_Esp82xxAt::Send) + (withLinkId ? idText + "," : std::string()) + lengthText;
  if (udp && !udpTarget.empty()) {
    const size_t colon = udpTarget.rfind(':');
    const std::string host = udpTarget.substr(0, colon == std::string::npos ? 0 : colon);
    const std::string port = colon == std::string::npos ? std::string() : udpTarget.substr(colon + 1);
    if (!checkHost(host, "UDP target") || !checkPort(port, "UDP target port")) return false;
    echo += ",\"" + host + "\"," + port;
  }
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pCheckThread() || !pCommandMode(true)) return false;
  auto fail = [this]() {
    KVR_ErrorCode error = getLastError();
    pCommandMode(false);
    if (getLastError() != error) setErrorD(error, "", true, __FILE__, __LINE__);
    return false;
  };
  for (const std::string* bytes : {&echo, &data}) {
    pExpectAtReply("");
    const std::string out = bytes == &echo ? echo + "\r\n" : data;
    if (!pSend(out)) {
      pResetAtReply();
      return fail();
    }
    if (!pWaitAtReply(ShortWaitMs)) return fail();
    const std::string reply = pTakeReply();
    size_t cursor = 0;
    if (bytes == &echo) KVR_Esp82xx_SkipPast(cursor, reply, echo);
    KVR_Esp82xx_SkipLineBreaks(cursor, reply);
    if (!KVR_Esp82xx_ExpectOk(cursor, reply)) return fail();
  }
  pCommandMode(false);
  return true;
}

bool KVR_WifiEsp82xx::closeConnection(bool withLinkId, unsigned char linkId) {
  std::string idText;
  if (withLinkId && !KVR_Esp82xx_DecimalText(linkId, idText)) return false;
  const std::string command = text(KVR_Esp82xxAt::Close) + (withLinkId ? "=" + idText : std::string()) + "\r\n";
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pCheckThread()) return false;
  std::string reply;
  if (!pExchange(command, "", QueryWaitMs, reply)) return false;
  size_t cursor = 0;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  return KVR_Esp82xx_ExpectOk(cursor, reply);
}

bool KVR_WifiEsp82xx::getConnectionStatus(unsigned char& status, std::vector<ConnectionRecord>& list) {
  using namespace KVR_Esp82xxAt;
  list.clear();
  KVR_WifiCommandScope scope(m_owner);
  if (!scope || !pCheckThread()) return false;
  std::string reply;
  if (!pExchange(text(StatusQuery), "", QueryWaitMs, reply)) return false;
  size_t cursor = 0;
  if (!KVR_Esp82xx_SkipPast(cursor, reply, StatusQueryEcho)) return false;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  if (!KVR_Esp82xx_SkipPast(cursor, reply, Status)) return false;
  KVR_Esp82xx_SkipLineBreaks(cursor, reply);
  int value = 0;
  if (readFirstDigit(cursor, reply, value)) status = static_cast<unsigned char>(value);
  ConnectionRecord record;
  for (;;) {
    KVR_Esp82xx_SkipLineBreaks(cursor, reply);
    if (!KVR_Esp82xx_SkipPast(cursor, reply, StatusEntry)) return KVR_Esp82xx_ExpectOk(cursor, reply);
    if (!readStatusEntry(cursor, reply, record)) return false;
    list.push_back(record);
  }
}
