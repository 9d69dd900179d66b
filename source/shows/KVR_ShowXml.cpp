/*
 * Writes texts, numbers and flags as XML elements and reads them back strictly. On the way in, the
 * read functions collect the text of an element with textOf, hand it to a parse function and turn
 * a failure into a recorded error through refuse. On the way out, utf8ForXml prepares texts so
 * that libxml2 receives valid characters. The parse functions and the number and flag readers set
 * their output only on success, so a caller's default survives a refusal.
 */
#include "shows/KVR_ShowXml.h"

#include <libxml/parser.h>

#include <climits>

#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_Fail.h"
#include "runtime/values/KVR_Utf.h"

namespace KVR_ShowXml {

namespace {

// The character ranges of XML 1.0, which leave out the surrogates U+D800 to U+DFFF.
bool isXmlCharacter(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

std::string xmlSafeUtf8(std::u32string characters) {
  for (char32_t& c : characters) {
    if (!isXmlCharacter(c)) c = 0xFFFD;
  }
  return KVR_Utf::utf32ToUtf8(characters);
}

bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Text made only of white space comes back empty, which the number parsers refuse.
std::string trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && isXmlSpace(text[first])) ++first;
  while (last > first && isXmlSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Used for messages; the "?" avoids building a string from a null name.
std::string nameOf(const xmlNode* element) {
  return element && element->name ? reinterpret_cast<const char*>(element->name) : "?";
}

// Stops the parser at a document type declaration, before any entity of it
// is read.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  // parseDocument stores the address of its flag in _private before parsing, and libxml2 passes
  // the parser context itself as the callback's context.
  xmlParserCtxtPtr parser = static_cast<xmlParserCtxtPtr>(context);
  *static_cast<bool*>(parser->_private) = true;
  xmlStopParser(parser);
}

}  // namespace

xmlNode* addTextChild(xmlNode* parent, const char* name, const std::string& text) {
  return xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str());
}

xmlNode* addNumberChild(xmlNode* parent, const char* name, uint64_t value) {
  return addTextChild(parent, name, std::to_string(value));
}

xmlNode* addBoolChild(xmlNode* parent, const char* name, bool value) {
  return addTextChild(parent, name, value ? "true" : "false");
}

std::string utf8ForXml(const KVR_WString& text) {
  return xmlSafeUtf8(KVR_Utf::utf16ToUtf32(text));
}

std::string utf8ForXml(const std::string& text) {
  std::u32string characters = KVR_Utf::utf8ToUtf32(text);
  // Text that does not survive the round trip was not valid UTF-8, so each byte is taken as one
  // Latin-1 character: a lone byte 0xE9 becomes U+00E9.
  if (KVR_Utf::utf32ToUtf8(characters) != text) {
    characters.clear();
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char byte : text) characters.push_back(static_cast<unsigned char>(byte));
  }
  return xmlSafeUtf8(characters);
}

bool isElement(const xmlNode* node) {
  return node && node->type == XML_ELEMENT_NODE;
}

bool isElement(const xmlNode* node, const char* name) {
  return isElement(node) && hasName(node, name);
}

bool hasName(const xmlNode* node, const char* name) {
  return node && node->name && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

// Joins the pieces, since a parser may split text around CDATA sections or comments. An empty
// element counts as success with empty text; after a failure, text may hold the pieces read so
// far.
bool textOf(const xmlNode* element, std::string& text) {
  text.clear();
  if (!element) return false;
  for (const xmlNode* child = element->children; child; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      if (child->content) text += reinterpret_cast<const char*>(child->content);
    } else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) {
      return false;
    }
  }
  return true;
}

bool attributeOf(const xmlNode* element, const char* name, std::string& value) {
  value.clear();
  if (!isElement(element)) return false;
  xmlAttr* attribute = xmlHasProp(const_cast<xmlNode*>(element), BAD_CAST name);
  if (!attribute) return false;
  for (const xmlNode* child = attribute->children; child; child = child->next) {
    // An unexpanded entity reference shows up as a child of another type and makes the attribute
    // unreadable.
    if (child->type != XML_TEXT_NODE) return false;
    if (child->content) value += reinterpret_cast<const char*>(child->content);
  }
  return true;
}

bool parseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  std::string digits = trimmed(text);
  if (digits.empty()) return false;
  uint64_t result = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the product cannot overflow unnoticed. With max 65534 and 6553
    // read so far, a next digit 4 passes since 65530 / 10 is 6553, while 5 fails since 65529 / 10
    // is 6552.
    if (result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

bool parseSigned(const std::string& text, int64_t min, int64_t max, int64_t& value) {
  std::string digits = trimmed(text);
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  // parseUnsigned trims white space itself, so without this check "- 5" would be accepted.
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return false;
  uint64_t magnitude = 0;
  if (!parseUnsigned(digits, uint64_t(1) << 63, magnitude)) return false;
  if (!negative && magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
  int64_t result = static_cast<int64_t>(magnitude);
  // A magnitude of 2^63 fits only as INT64_MIN, and negating that value would overflow, so it is
  // set directly.
  if (negative) result = magnitude == (uint64_t(1) << 63) ? INT64_MIN : -result;
  if (result < min || result > max) return false;
  value = result;
  return true;
}

// No trimming here: " true" is refused, unlike a number with spaces around it.
bool parseBool(const std::string& text, bool& value) {
  if (text == "true") {
    value = true;
    return true;
  }
  if (text == "false") {
    value = false;
    return true;
  }
  return false;
}

bool readUnsigned(const xmlNode* element, uint64_t max, uint64_t& value) {
  std::string text;
  if (textOf(element, text) && parseUnsigned(text, max, value)) return true;
  return refuse(std::string("\"") + nameOf(element) + "\" is not a number up to " + std::to_string(max));
}

bool readBool(const xmlNode* element, bool& value) {
  std::string text;
  if (textOf(element, text) && parseBool(text, value)) return true;
  return refuse(std::string("\"") + nameOf(element) + "\" is neither true nor false");
}

bool readUtf8(const xmlNode* element, std::string& text) {
  if (textOf(element, text)) return true;
  return refuse(std::string("\"") + nameOf(element) + "\" holds more than text");
}

bool readWide(const xmlNode* element, KVR_WString& text) {
  std::string bytes;
  if (!readUtf8(element, bytes)) return false;
  text.fromUtf8String(bytes);
  return true;
}

bool refuse(const std::string& what) {
  return KVR_FAIL(KVR_Error_ShowLoadFailed, "show XML: " + what);
}

xmlDoc* parseDocument(const std::string& bytes) {
  // xmlCtxtReadMemory takes the size as an int.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (!parser) return nullptr;
  bool documentType = false;
  // Both the flag and the handler must be in place before reading starts. The flag is a local
  // variable so that it can still be checked after the parser is freed.
  parser->_private = &documentType;
  parser->sax->internalSubset = refuseDocumentType;
  xmlDoc* document = xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlFreeParserCtxt(parser);
  // If the stopped parser still hands back a tree, it is freed here and never reaches the caller.
  if (document && documentType) {
    xmlFreeDoc(document);
    document = nullptr;
  }
  return document;
}

}  // namespace KVR_ShowXml
