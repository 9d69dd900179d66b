#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <string>

#include "kavrone/runtime/values/KVR_WString.h"

class KVR_ChannelSetting;

// Shared pieces of the show project file: how its elements carry texts and
// numbers, and how a document is read. Every text goes in through libxml2's
// escaping text-child call as UTF-8, so "&", "<" and letters outside ASCII come
// back as they went in. The readers take numbers and flags only in the exact
// form the writers produce and refuse anything else.
namespace KVR_ShowXml {

// Appends <name>text</name>; text is UTF-8.
xmlNode* addTextChild(xmlNode* parent, const char* name, const std::string& text);
xmlNode* addNumberChild(xmlNode* parent, const char* name, uint64_t value);
xmlNode* addBoolChild(xmlNode* parent, const char* name, bool value);

// UTF-8 of a wide text; characters that XML 1.0 cannot carry (control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF)
// become U+FFFD so the document stays well-formed.
std::string utf8ForXml(const KVR_WString& text);
// The same for a narrow text held as UTF-8; a text that is not valid UTF-8 is
// taken as Latin-1.
std::string utf8ForXml(const std::string& text);

bool isElement(const xmlNode* node);
bool isElement(const xmlNode* node, const char* name);
bool hasName(const xmlNode* node, const char* name);

// The character data of an element (its text and CDATA children); false when
// it holds anything else (an element, an entity reference).
bool textOf(const xmlNode* element, std::string& text);
// The value of an attribute; false when the element has none of that name.
bool attributeOf(const xmlNode* element, const char* name, std::string& value);

// Decimal digits, optionally surrounded by white space, at most max.
bool parseUnsigned(const std::string& text, uint64_t max, uint64_t& value);
// The same with an optional leading minus sign, within [min, max].
bool parseSigned(const std::string& text, int64_t min, int64_t max, int64_t& value);
// Exactly "true" or "false".
bool parseBool(const std::string& text, bool& value);

// An element's text read as one of the above; false (with error 27 recorded)
// when the element holds something else.
bool readUnsigned(const xmlNode* element, uint64_t max, uint64_t& value);
bool readBool(const xmlNode* element, bool& value);
bool readUtf8(const xmlNode* element, std::string& text);
bool readWide(const xmlNode* element, KVR_WString& text);

// Records error 27 with a message naming what was refused; returns false.
bool refuse(const std::string& what);

// The "channel" element as the devices read it in "show_map.xml": the
// attribute "type" and the children "colorMax", "colorMin", "name",
// "dimmerFlag" and "fadeFlag", nothing else. The project file's element adds
// the fields the library's own reader needs after these.
xmlNode* deviceChannelNode(const KVR_ChannelSetting& setting);

// Parses a document held in memory with network access off and entities left
// unexpanded; a document that declares a document type (where entities would
// be defined) is refused. Null when the text is not such a document; the
// caller frees the result with xmlFreeDoc.
xmlDoc* parseDocument(const std::string& bytes);

}  // namespace KVR_ShowXml
