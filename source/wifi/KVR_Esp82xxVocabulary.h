#pragma once

#include <string_view>

// The fixed texts the Wi-Fi driver speaks with the ESP8266/ESP8285 module's
// AT firmware (Espressif AT 1.x with its "_CUR" and "_DEF" forms, and the
// module firmware's "+QMTR_" commands): whole command lines, command stems to
// which the driver appends parameters, echo forms, reply prefixes and the
// lines that end a reply or announce an event. Replies are searched for them
// byte by byte, without case folding.
namespace KVR_Esp82xxAt {

// Command lines, sent unchanged.
inline constexpr std::string_view Probe = "AT\r\n";
inline constexpr std::string_view MuxQuery = "AT+CIPMUX?\r\n";
inline constexpr std::string_view TransparentQuery = "AT+CIPMODE?\r\n";
inline constexpr std::string_view StatusQuery = "AT+CIPSTATUS\r\n";
inline constexpr std::string_view Cifsr = "AT+CIFSR\r\n";
inline constexpr std::string_view ApMacQueryCur = "AT+CIPAPMAC_CUR?\r\n";
inline constexpr std::string_view ApMacQueryDef = "AT+CIPAPMAC_DEF?\r\n";
inline constexpr std::string_view StaIpQueryCur = "AT+CIPSTA_CUR?\r\n";
inline constexpr std::string_view StaIpQueryDef = "AT+CIPSTA_DEF?\r\n";
inline constexpr std::string_view DhcpQueryCur = "AT+CWDHCP_CUR?\r\n";
inline constexpr std::string_view DhcpQueryDef = "AT+CWDHCP_DEF?\r\n";
inline constexpr std::string_view JoinQueryCur = "AT+CWJAP_CUR?\r\n";
inline constexpr std::string_view JoinQueryDef = "AT+CWJAP_DEF?\r\n";
inline constexpr std::string_view ScanOptionsSorted = "AT+CWLAPOPT=1,127\r\n";
inline constexpr std::string_view ScanOptionsUnsorted = "AT+CWLAPOPT=0,127\r\n";
inline constexpr std::string_view Scan = "AT+CWLAP\r\n";
inline constexpr std::string_view StationList = "AT+CWLIF\r\n";
// The two mode queries are 17 bytes: a zero byte follows the line end.
inline constexpr std::string_view ModeQueryCur{"AT+CWMODE_CUR?\r\n\0", 17};
inline constexpr std::string_view ModeQueryDef{"AT+CWMODE_DEF?\r\n\0", 17};
inline constexpr std::string_view Quit = "AT+CWQAP\r\n";
inline constexpr std::string_view ApQueryCur = "AT+CWSAP_CUR?\r\n";
inline constexpr std::string_view ApQueryDef = "AT+CWSAP_DEF?\r\n";
inline constexpr std::string_view Gmr = "AT+GMR\r\n";
inline constexpr std::string_view Restore = "AT+RESTORE\r\n";
inline constexpr std::string_view Reset = "AT+RST\r\n";
inline constexpr std::string_view WpsStart = "AT+WPS=1\r\n";
inline constexpr std::string_view WpsStop = "AT+WPS=0\r\n";
inline constexpr std::string_view QmtrEraseDefaultAp = "AT+QMTR_APD\r\n";
inline constexpr std::string_view QmtrApFinish = "AT+QMTR_APF\r\n";
inline constexpr std::string_view QmtrApCount = "AT+QMTR_APL\r\n";
inline constexpr std::string_view QmtrDhcpRelease = "AT+QMTR_DHCPR\r\n";
inline constexpr std::string_view QmtrNatQuery = "AT+QMTR_NAT?\r\n";
// printf form of the entry request; the index in decimal.
inline constexpr std::string_view QmtrApEntryFormat = "AT+QMTR_APG=%u\r\n";

// Command stems and echo forms.
inline constexpr std::string_view ProbeEcho = "AT\r";
inline constexpr std::string_view Close = "AT+CIPCLOSE";
inline constexpr std::string_view TransparentSet = "AT+CIPMODE=";
inline constexpr std::string_view TransparentQueryEcho = "AT+CIPMODE?";
inline constexpr std::string_view MuxSet = "AT+CIPMUX=";
inline constexpr std::string_view MuxQueryEcho = "AT+CIPMUX?";
inline constexpr std::string_view Send = "AT+CIPSEND=";
inline constexpr std::string_view Start = "AT+CIPSTART=";
inline constexpr std::string_view StatusQueryEcho = "AT+CIPSTATUS";
inline constexpr std::string_view CifsrEcho = "AT+CIFSR";
inline constexpr std::string_view ApMacSetCur = "AT+CIPAPMAC_CUR=";
inline constexpr std::string_view ApMacSetDef = "AT+CIPAPMAC_DEF=";
inline constexpr std::string_view ApMacQueryEchoCur = "AT+CIPAPMAC_CUR?";
inline constexpr std::string_view ApMacQueryEchoDef = "AT+CIPAPMAC_DEF?";
inline constexpr std::string_view ApIpSetCur = "AT+CIPAP_CUR=";
inline constexpr std::string_view ApIpSetDef = "AT+CIPAP_DEF=";
inline constexpr std::string_view StaMacSetCur = "AT+CIPSTAMAC_CUR=";
inline constexpr std::string_view StaMacSetDef = "AT+CIPSTAMAC_DEF=";
inline constexpr std::string_view StaIpSetCur = "AT+CIPSTA_CUR=";
inline constexpr std::string_view StaIpSetDef = "AT+CIPSTA_DEF=";
inline constexpr std::string_view StaIpQueryEchoCur = "AT+CIPSTA_CUR?";
inline constexpr std::string_view StaIpQueryEchoDef = "AT+CIPSTA_DEF?";
inline constexpr std::string_view DhcpRangeSetCur = "AT+CWDHCPS_CUR=";
inline constexpr std::string_view DhcpRangeSetDef = "AT+CWDHCPS_DEF=";
inline constexpr std::string_view DhcpSetCur = "AT+CWDHCP_CUR=";
inline constexpr std::string_view DhcpSetDef = "AT+CWDHCP_DEF=";
inline constexpr std::string_view DhcpQueryEchoCur = "AT+CWDHCP_CUR?";
inline constexpr std::string_view DhcpQueryEchoDef = "AT+CWDHCP_DEF?";
inline constexpr std::string_view JoinCur = "AT+CWJAP_CUR=";
inline constexpr std::string_view JoinDef = "AT+CWJAP_DEF=";
inline constexpr std::string_view JoinQueryEchoCur = "AT+CWJAP_CUR?";
// Eleven bytes: it matches the start of the stored-join query's echo.
inline constexpr std::string_view JoinQueryEchoDef = "AT+CWJAP_DE";
inline constexpr std::string_view ScanOptionsEcho = "AT+CWLAPOPT";
inline constexpr std::string_view ScanEcho = "AT+CWLAP";
inline constexpr std::string_view StationListEcho = "AT+CWLIF";
inline constexpr std::string_view ModeSetCur = "AT+CWMODE_CUR=";
inline constexpr std::string_view ModeSetDef = "AT+CWMODE_DEF=";
inline constexpr std::string_view ModeQueryEchoCur = "AT+CWMODE_CUR?";
inline constexpr std::string_view ModeQueryEchoDef = "AT+CWMODE_DEF?";
inline constexpr std::string_view ApSetCur = "AT+CWSAP_CUR=";
inline constexpr std::string_view ApSetDef = "AT+CWSAP_DEF=";
inline constexpr std::string_view GmrEcho = "AT+GMR";
inline constexpr std::string_view UartSetCur = "AT+UART_CUR=";
inline constexpr std::string_view UartSetDef = "AT+UART_DEF=";
inline constexpr std::string_view QmtrEraseDefaultApEcho = "AT+QMTR_APD";
inline constexpr std::string_view QmtrDhcpReleaseEcho = "AT+QMTR_DHCPR";
inline constexpr std::string_view QmtrNatEcho = "AT+QMTR_NAT";

// Reply prefixes.
inline constexpr std::string_view CifsrApIp = "+CIFSR:APIP";
inline constexpr std::string_view Transparent = "+CIPMODE:";
inline constexpr std::string_view Mux = "+CIPMUX:";
inline constexpr std::string_view Status = "STATUS:";
inline constexpr std::string_view StatusEntry = "+CIPSTATUS:";
inline constexpr std::string_view CifsrApMac = "+CIFSR:APMAC";
inline constexpr std::string_view CifsrStaIp = "+CIFSR:STAIP";
inline constexpr std::string_view CifsrStaMac = "+CIFSR:STAMAC";
inline constexpr std::string_view StaIpCur = "+CIPSTA_CUR:ip:";
inline constexpr std::string_view StaGatewayCur = "+CIPSTA_CUR:gateway:";
inline constexpr std::string_view StaMaskCur = "+CIPSTA_CUR:netmask:";
inline constexpr std::string_view StaIpDef = "+CIPSTA_DEF:ip:";
inline constexpr std::string_view StaGatewayDef = "+CIPSTA_DEF:gateway:";
inline constexpr std::string_view StaMaskDef = "+CIPSTA_DEF:netmask:";
inline constexpr std::string_view DhcpCur = "+CWDHCP_CUR:";
inline constexpr std::string_view DhcpDef = "+CWDHCP_DEF:";
inline constexpr std::string_view JoinFailure = "+CWJAP:";
inline constexpr std::string_view JoinedCur = "+CWJAP_CUR:";
inline constexpr std::string_view JoinedDef = "+CWJAP_DEF:";
inline constexpr std::string_view ScanEntry = "+CWLAP:(";
inline constexpr std::string_view ModeCur = "+CWMODE_CUR:";
inline constexpr std::string_view ModeDef = "+CWMODE_DEF:";
inline constexpr std::string_view ApCur = "+CWSAP_CUR:";
inline constexpr std::string_view ApDef = "+CWSAP_DEF:";
inline constexpr std::string_view QmtrApEntry = "+QMTR_APG:(";
inline constexpr std::string_view QmtrApCountPrefix = "+QMTR_APL:";

// Reply lines.
inline constexpr std::string_view Ok = "OK\r\n";
inline constexpr std::string_view NoChange = "no change\r\n";
// The verdicts on the data bytes of a send.
inline constexpr std::string_view SendOk = "SEND OK\r\n";
inline constexpr std::string_view SendFail = "SEND FAIL\r\n";
inline constexpr std::string_view Error = "ERROR\r\n";
inline constexpr std::string_view Fail = "FAIL\r\n";
inline constexpr std::string_view Busy = "busy p...\r\n";
inline constexpr std::string_view WifiConnected = "WIFI CONNECTED\r\n";
inline constexpr std::string_view WifiDisconnect = "WIFI DISCONNECT\r\n";
inline constexpr std::string_view WifiGotIp = "WIFI GOT IP\r\n";
// The WPS lines carry no line end.
inline constexpr std::string_view WpsSuccess = "wps success,connecting ap ...";
inline constexpr std::string_view WpsFail = "wps fail";
inline constexpr std::string_view WpsStarted = "wps started";
inline constexpr std::string_view WpsStopped = "wps stoped";
inline constexpr std::string_view NoAp = "No AP\r\n";

// The module's codes of the serial line settings, by index.
inline constexpr std::string_view UartDataBits[] = {"5", "6", "7", "8"};
inline constexpr std::string_view UartStopBits[] = {"1", "2", "3"};
inline constexpr std::string_view UartParity[] = {"0", "1", "2"};
inline constexpr std::string_view UartFlowControl[] = {"0", "1", "2", "3"};

// Pattern texts (ECMAScript), searched in the reply read as text.
inline constexpr std::string_view ApMacPatternCur =
    "^\\+CIPAPMAC_CUR:\"(([0-9A-Fa-f]{2}):([0-9A-Fa-f]{2}):([0-9A-Fa-f]{2}):([0-9A-Fa-f]{2}):([0-9A-Fa-f]{2}):([0-9A-"
    "Fa-f]{2}))\"\r\n";
inline constexpr std::string_view ApMacPatternDef =
    "^\\+CIPAPMAC_DEF:\"(([0-9A-Fa-f]{2}):([0-9A-Fa-f]{2}):([0-9A-Fa-f]{2}):([0-9A-Fa-f]{2}):([0-9A-Fa-f]{2}):([0-9A-"
    "Fa-f]{2}))\"\r\n";
inline constexpr std::string_view AtVersionPattern = "AT version:([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)(.+)[\\r\\n]";
inline constexpr std::string_view SdkVersionPattern = "SDK version:([0-9]+)\\.([0-9]+)\\.([0-9]+)(.+)[\\r\\n]";
inline constexpr std::string_view BuildTimePattern = "compile time:(.+)\\r\\n";
inline constexpr std::string_view CustomVersionPattern =
    "QMTR user code version: ([0-9]+)\\.([0-9]+)\\.([0-9]+)[\\r\\n]";
inline constexpr std::string_view BuildDatePattern =
    "([A-Z][a-z]{2})[ ]+([0-9]{1,2}) ([0-9]{4}) (([0-9]{2}:){2}[0-9]{2})";
inline constexpr std::string_view QmtrApEntryPattern =
    "\\+QMTR_APG:\\(([0-4]),\"(.*)\",(-[0-9]*),(\"[a-fA-F0-9:]{17}\"),([0-9]*)\\)\r\n";
inline constexpr std::string_view QmtrApCountPattern = "\\+QMTR_APL:([0-9]*)\r\n";
inline constexpr std::string_view QmtrNatPattern =
    "\\+QMTR_NAT:([0-1]),([0-8]),([0-9]*),([0-9]*),([0-9]*),([0-9]*),(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|"
    "2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?),"
    "([0-9]*),([0-9]*)";

}  // namespace KVR_Esp82xxAt
