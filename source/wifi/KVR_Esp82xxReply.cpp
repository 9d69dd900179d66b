/*
 * Takes a module's text replies apart and checks or quotes text meant for its commands. Callers
 * hold the reply and a cursor, which the readers move forward as they match lines, digits or
 * quoted values; no other state passes between calls. Matching of whole lines rests on one search
 * that accepts a pattern only at a line start. When an expected success line is absent, the reply
 * is classified and the matching error recorded. The checks on outgoing text record an invalid
 * argument that names the offending value.
 */
#include "wifi/KVR_Esp82xxReply.h"

#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Fail.h"
#include "wifi/KVR_Esp82xxVocabulary.h"

namespace {

// Compares the range directly, so the locale plays no part and a negative char is simply no digit.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isAlnum(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void refuse(const char* what, const char* why) {
  KVR_Object::setErrorD(KVR_Error_InvalidArgument, std::string(what) + " " + why, true, __FILE__, __LINE__);
}

}  // namespace

// A hit inside a line is passed over and the search resumes one character later: for "OK" in
// "xOK\nOK" the hit at 1 fails and the one at 4 counts. An empty pattern finds nothing.
size_t KVR_Esp82xx_FindLine(const std::string& reply, size_t from, std::string_view pattern) {
  if (pattern.empty()) return std::string::npos;
  for (size_t at = reply.find(pattern, from); at != std::string::npos; at = reply.find(pattern, at + 1)) {
    if (at == 0 || reply[at - 1] == '\n') return at;
  }
  return std::string::npos;
}

bool KVR_Esp82xx_EndsWith(const std::string& text, std::string_view pattern) {
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // pattern.
  return text.size() >= pattern.size() && text.compare(text.size() - pattern.size(), pattern.size(), pattern) == 0;
}

// With the pattern "OK", "a\nOK" passes and "NOK" does not.
bool KVR_Esp82xx_EndsWithLine(const std::string& text, std::string_view pattern) {
  if (!KVR_Esp82xx_EndsWith(text, pattern)) return false;
  size_t start = text.size() - pattern.size();
  return start == 0 || text[start - 1] == '\n';
}

// Anything between the cursor and the match is dropped. On failure the cursor stays put, which
// lets callers try several patterns from the same place.
bool KVR_Esp82xx_SkipPast(size_t& cursor, const std::string& reply, std::string_view pattern) {
  size_t at = KVR_Esp82xx_FindLine(reply, cursor, pattern);
  if (at == std::string::npos) return false;
  cursor = at + pattern.size();
  return true;
}

void KVR_Esp82xx_SkipLineBreaks(size_t& cursor, const std::string& reply) {
  while (cursor < reply.size() && (reply[cursor] == '\r' || reply[cursor] == '\n')) ++cursor;
}

// The run may have any length, so callers limit it before converting. Without a digit at the
// cursor, neither text nor cursor changes.
bool KVR_Esp82xx_ReadDigits(std::string& text, size_t& cursor, const std::string& reply) {
  if (cursor >= reply.size() || !isDigit(reply[cursor])) return false;
  size_t end = cursor;
  while (end < reply.size() && isDigit(reply[end])) ++end;
  text = reply.substr(cursor, end - cursor);
  cursor = end;
  return true;
}

// Accepts 0 to 99 and adds no leading zero; larger numbers leave the text empty.
bool KVR_Esp82xx_DecimalText(unsigned number, std::string& text) {
  text.clear();
  if (number >= 100) return false;
  text = std::to_string(number);
  return true;
}

// Each attempt searches the whole rest of the reply, so a success line is found even behind other
// lines. Only when all three are absent is an error recorded.
bool KVR_Esp82xx_ExpectOk(size_t& cursor, const std::string& reply) {
  if (KVR_Esp82xx_SkipPast(cursor, reply, KVR_Esp82xxAt::Ok)) return true;
  if (KVR_Esp82xx_SkipPast(cursor, reply, KVR_Esp82xxAt::NoChange)) return true;
  if (KVR_Esp82xx_SkipPast(cursor, reply, KVR_Esp82xxAt::SendOk)) return true;
  KVR_Esp82xx_ClassifyReply(cursor, reply);
  return false;
}

// Returns true in every case, so the outcome lies in the recorded error and not in the result. A
// reply with neither line counts as a communication error.
bool KVR_Esp82xx_ClassifyReply(size_t& cursor, const std::string& reply) {
  if (KVR_Esp82xx_SkipPast(cursor, reply, KVR_Esp82xxAt::Error)) {
    KVR_Object::setErrorD(KVR_Error_UnknownError, "Esp82xx Reply ERROR", true, __FILE__, __LINE__);
  } else if (KVR_Esp82xx_SkipPast(cursor, reply, KVR_Esp82xxAt::Busy)) {
    KVR_Object::setErrorD(KVR_Error_TryAgain, "Esp82xx Reply Busy...", true, __FILE__, __LINE__);
  } else {
    KVR_Object::setErrorD(KVR_Error_CommunicationError, "", true, __FILE__, __LINE__);
  }
  return true;
}

int KVR_Esp82xx_HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool KVR_Esp82xx_ReadQuotedIpv4(size_t& cursor, const std::string& reply, KVR_HostAddress& address) {
  if (cursor >= reply.size() || reply[cursor] != '"') {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  ++cursor;
  unsigned char octets[4];
  for (unsigned char& octet : octets) {
    std::string digits;
    if (!KVR_Esp82xx_ReadDigits(digits, cursor, reply)) return false;
    // The length is tested first, so the conversion sees at most three digits and cannot overflow.
    if (digits.size() > 3 || std::stoul(digits) > 255) return false;
    octet = static_cast<unsigned char>(std::stoul(digits));
    if (cursor < reply.size()) ++cursor;
  }
  address.assignFrom(octets[0], octets[1], octets[2], octets[3]);
  return true;
}

bool KVR_Esp82xx_ReadQuotedMac(size_t& cursor, const std::string& reply, std::vector<uint8_t>& mac) {
  if (cursor >= reply.size() || reply[cursor] != '"') {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  ++cursor;
  std::vector<uint8_t> bytes;
  for (int part = 0; part < 6; ++part) {
    size_t end = cursor;
    while (end < reply.size() && isAlnum(reply[end])) ++end;
    if (end - cursor < 2) return false;
    // Two digits make one byte: "1a" gives 1 * 16 + 10 = 26.
    int high = KVR_Esp82xx_HexValue(reply[cursor]);
    int low = KVR_Esp82xx_HexValue(reply[cursor + 1]);
    if (high < 0 || low < 0) {
      return KVR_FAIL(KVR_Error_CommunicationError, "");
    }
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    cursor = end < reply.size() ? end + 1 : end;
  }
  // Assigned only after six parts, so a failed read leaves the caller's value as it was.
  mac = bytes;
  return true;
}

// The text ends at the next quote, and a backslash has no special meaning here. Two adjacent
// quotes give an empty text; on failure nothing changes.
bool KVR_Esp82xx_ReadQuotedText(size_t& cursor, const std::string& reply, std::string& text) {
  if (cursor >= reply.size() || reply[cursor] != '"') return false;
  size_t close = reply.find('"', cursor + 1);
  if (close == std::string::npos) return false;
  text = reply.substr(cursor + 1, close - cursor - 1);
  cursor = close + 1;
  return true;
}

bool KVR_Esp82xx_QuoteText(const std::string& text, const char* what, std::string& out) {
  // Built apart from out, which therefore changes only on success and may even be the same string
  // as text.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') {
      refuse(what, "cannot hold a line end or a zero byte");
      return false;
    }
    // a,b becomes "a\,b", quotes included.
    if (c == '"' || c == ',' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  out = quoted;
  return true;
}

bool KVR_Esp82xx_CheckMacText(const std::string& text, const char* what) {
  bool good = text.size() == 17;
  for (size_t i = 0; good && i < text.size(); ++i) {
    // Six pairs and five colons make 17 characters, with the colons at 2, 5, 8, 11 and 14.
    good = (i % 3 == 2) ? text[i] == ':' : KVR_Esp82xx_HexValue(text[i]) >= 0;
  }
  if (!good) refuse(what, "must be six hexadecimal pairs separated by colons");
  return good;
}

bool KVR_Esp82xx_CheckDottedQuad(const std::string& text, const char* what) {
  size_t cursor = 0;
  bool good = true;
  for (int part = 0; good && part < 4; ++part) {
    std::string digits;
    good = KVR_Esp82xx_ReadDigits(digits, cursor, text) && digits.size() <= 3 && std::stoul(digits) <= 255;
    // The bounds test must stand before the read; the cursor moves past the dot in the same step.
    if (good && part < 3) good = cursor < text.size() && text[cursor++] == '.';
  }
  good = good && cursor == text.size();
  if (!good) refuse(what, "must be a dotted IPv4 address");
  return good;
}

bool KVR_Esp82xx_CheckDecimal(const std::string& text, const char* what) {
  bool good = !text.empty() && text.size() <= 10;
  for (char c : text) good = good && isDigit(c);
  // Reached with one to ten digits only, so stoull neither throws nor overflows. 4294967295
  // passes, 4294967296 does not.
  good = good && std::stoull(text) <= 4294967295ULL;
  if (!good) refuse(what, "must be a decimal number");
  return good;
}

// Expects text made of digits, as KVR_Esp82xx_ReadDigits delivers, since stoull throws when it
// finds no number. The value changes only on success, and no error is recorded.
bool KVR_Esp82xx_ToUint32(const std::string& digits, uint32_t& value) {
  if (digits.empty() || digits.size() > 10) return false;
  unsigned long long v = std::stoull(digits);
  if (v > 4294967295ULL) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

std::string KVR_Esp82xx_ReplyText(const std::string& reply) {
  // Without a zero byte find gives npos, and substr then returns the whole reply.
  return reply.substr(0, reply.find('\0'));
}
