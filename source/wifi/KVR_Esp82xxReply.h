#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kavrone/runtime/values/KVR_HostAddress.h"

// Reading the module's replies. A reply is the text collected from the
// module, byte for byte; a cursor is a position in it. The module's own
// lines (terminators, result prefixes, event lines) are matched as whole
// lines: a pattern counts only where a line starts (the reply's first byte
// or the byte after a line feed), so text inside a line (an SSID, a
// password) can never pass for a line of the module.
//
// Every reader that fails records its error, when it has one, as the calling
// thread's last error.

// The first line-start occurrence of pattern at or after from; npos if none.
size_t KVR_Esp82xx_FindLine(const std::string& reply, size_t from, std::string_view pattern);
// The text ends with pattern, which starts a line.
bool KVR_Esp82xx_EndsWithLine(const std::string& text, std::string_view pattern);
// The text ends with pattern, wherever it starts.
bool KVR_Esp82xx_EndsWith(const std::string& text, std::string_view pattern);

// Moves the cursor past the first line-start occurrence of pattern; false
// leaves it.
bool KVR_Esp82xx_SkipPast(size_t& cursor, const std::string& reply, std::string_view pattern);
void KVR_Esp82xx_SkipLineBreaks(size_t& cursor, const std::string& reply);
// Copies the run of decimal digits at the cursor into text and moves past
// it; false (text and cursor untouched) when the cursor is on no digit.
bool KVR_Esp82xx_ReadDigits(std::string& text, size_t& cursor, const std::string& reply);
// A run of decimal digits (a group of a reply pattern) as 32 bits; false
// when it is empty or does not fit.
bool KVR_Esp82xx_ToUint32(const std::string& digits, uint32_t& value);
// The reply as text: its bytes up to the first zero byte.
std::string KVR_Esp82xx_ReplyText(const std::string& reply);
// Decimal text of 0 to 99 (no leading zero); false and empty for 100 and
// more.
bool KVR_Esp82xx_DecimalText(unsigned number, std::string& text);

// Success when "OK", "no change" or "SEND OK" follows the cursor (the cursor moves past
// it); otherwise the reply is classified and false returned.
bool KVR_Esp82xx_ExpectOk(size_t& cursor, const std::string& reply);
// Records why a reply failed: "ERROR" gives 1 ("Esp82xx Reply ERROR"),
// "busy p..." 29 ("Esp82xx Reply Busy..."), anything else 34. Always true.
bool KVR_Esp82xx_ClassifyReply(size_t& cursor, const std::string& reply);

// A double-quoted IPv4 address: a quote (absent: 34), four runs of digits
// below 256 each followed by one skipped character.
bool KVR_Esp82xx_ReadQuotedIpv4(size_t& cursor, const std::string& reply, KVR_HostAddress& address);
// A double-quoted MAC address: six runs of letters and digits whose first
// two characters are hexadecimal digits (else 34), each followed by one
// skipped character.
bool KVR_Esp82xx_ReadQuotedMac(size_t& cursor, const std::string& reply, std::vector<uint8_t>& mac);
// A double-quoted text up to the next quote, without escapes.
bool KVR_Esp82xx_ReadQuotedText(size_t& cursor, const std::string& reply, std::string& text);
// The value of one hexadecimal digit, or -1.
int KVR_Esp82xx_HexValue(char c);

// Values put into a command. Each refusal records error 28 with a text that
// names the argument (never its value) and sends nothing.
//
// A text parameter (SSID, password) as the module expects it: in double
// quotes, with '"', ',' and '\' escaped by a backslash; CR, LF and NUL are
// refused, since they would end the command and start another.
bool KVR_Esp82xx_QuoteText(const std::string& text, const char* what, std::string& out);
// "xx:xx:xx:xx:xx:xx" in hexadecimal digits of either case.
bool KVR_Esp82xx_CheckMacText(const std::string& text, const char* what);
// Four decimal numbers below 256 separated by dots.
bool KVR_Esp82xx_CheckDottedQuad(const std::string& text, const char* what);
// One to ten decimal digits whose value fits 32 bits.
bool KVR_Esp82xx_CheckDecimal(const std::string& text, const char* what);
