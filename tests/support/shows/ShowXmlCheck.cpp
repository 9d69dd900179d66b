/*
 * Takes show elements through writing, schema validation, parsing and reading, and compares the
 * objects at both ends. roundTrip turns the element into text, has validates check that text, then
 * parses it again for the reader. The comparisons stop at the first difference, and the nested
 * ones add the step, trigger or channel number to the message.
 */
#include "support/shows/ShowXmlCheck.h"

#include <libxml/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <typeinfo>

#include "shows/KVR_ShowXml.h"

namespace showxml {

namespace {

// Starts from the path the compiler put in __FILE__ and goes three directories up from
// tests/support/shows. If that path is relative, it is resolved against the working directory of
// the test run.
std::string schemaPath() {
  return (std::filesystem::path(__FILE__).parent_path() / "../../../schemas/kavrone-show.xsd").lexically_normal();
}

// libxml2 hands back the context given to xmlSchemaSetValidErrors, here the std::string that
// gathers the messages. vsnprintf cuts a message at 511 characters and still terminates it.
void collectError(void* context, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  *static_cast<std::string*>(context) += text;
}

std::vector<uint8_t> recordOf(const KVR_TimeTrigger& trigger) {
  std::vector<uint8_t> bytes;
  trigger.exportToByteArray(bytes, KVR_TimeTrigger::NoSceneFormat);
  return bytes;
}

std::vector<uint8_t> pictureOf(const KVR_Scene& scene) {
  std::istream* picture = scene.getPicture();
  // No picture and an empty picture both give an empty vector, so sameScene takes them as equal.
  if (!picture) return {};
  // The stream belongs to the scene and may stand at its end from an earlier read; seekg fails
  // while the fail bit is set, so clear comes first. The same pair after the copy leaves the
  // stream at byte 0 for the next reader.
  picture->clear();
  picture->seekg(0);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(*picture)), std::istreambuf_iterator<char>());
  picture->clear();
  picture->seekg(0);
  return bytes;
}

// Returns from the enclosing function on a difference, so it works only where the two objects are
// called a and b and the result is an AssertionResult. A differing getter is called a second time
// to print its value.
#define SAME(field)                                                                                               \
  if (!(a.field == b.field)) {                                                                                    \
    return ::testing::AssertionFailure() << #field << " differs: " << ::testing::PrintToString(a.field) << " vs " \
                                         << ::testing::PrintToString(b.field);                                    \
  }

}  // namespace

std::string serialize(xmlNode* element) {
  if (!element) return "";
  xmlDoc* document = xmlNewDoc(BAD_CAST "1.0");
  xmlDocSetRootElement(document, element);
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(document, &text, &size, "UTF-8", 1);
  std::string result(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  // Frees element too, as it became this document's root; the caller's pointer is dead from here
  // on.
  xmlFreeDoc(document);
  return result;
}

Document parse(const std::string& text) {
  return Document(KVR_ShowXml::parseDocument(text));
}

bool validates(const std::string& text, std::string* errors) {
  std::string messages;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(schemaPath().c_str());
  xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
  // Freed before the schema is tested, so the early return leaves nothing behind; null is
  // accepted.
  xmlSchemaFreeParserCtxt(parser);
  if (!schema) {
    if (errors) *errors = "cannot load " + schemaPath();
    return false;
  }
  Document document = parse(text);
  bool valid = false;
  if (document) {
    xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
    // Errors and warnings go to the same string, so messages may hold text even when the document
    // is valid.
    xmlSchemaSetValidErrors(validator, collectError, collectError, &messages);
    // Zero means valid; a positive code (schema violation) and -1 (internal error) both count as
    // invalid.
    valid = xmlSchemaValidateDoc(validator, document.get()) == 0;
    xmlSchemaFreeValidCtxt(validator);
  } else {
    messages = "not a document";
  }
  xmlSchemaFree(schema);
  if (errors) *errors = messages;
  return valid;
}

::testing::AssertionResult roundTrip(xmlNode* written, const std::function<bool(xmlNode*)>& read) {
  std::string text = serialize(written);
  std::string errors;
  if (!validates(text, &errors)) return ::testing::AssertionFailure() << "invalid: " << errors << "\n" << text;
  // Not tested for null: validates returned true, which it does only after parsing this same text
  // into a document. The document owns the nodes passed to read and frees them on return.
  Document document = parse(text);
  if (!read(xmlDocGetRootElement(document.get()))) {
    return ::testing::AssertionFailure() << "refused on reading back:\n" << text;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameChannel(const KVR_ChannelSetting& a, const KVR_ChannelSetting& b) {
  SAME(getChannelType());
  SAME(hasFadeFlag());
  SAME(hasDimmerFlag());
  SAME(hasTemperatureFlag());
  SAME(isDeviceWithWhiteChannel());
  SAME(getDeviceId());
  SAME(getColorMin());
  SAME(getColorMax());
  SAME(getName().toUtf8String());
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameTrigger(const KVR_TimeTrigger& a, const KVR_TimeTrigger& b) {
  // Compared first, so two kinds whose exported bytes happen to agree still count as different.
  if (typeid(a) != typeid(b)) return ::testing::AssertionFailure() << "kinds differ";
  SAME(getSceneIndex());
  if (recordOf(a) != recordOf(b)) return ::testing::AssertionFailure() << a.toString() << " vs " << b.toString();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameStep(const KVR_CsaStep& a, const KVR_CsaStep& b) {
  SAME(getFadeTime());
  SAME(getWaitTime());
  SAME(getChannelsCount());
  // The counts are equal by now, so i is in range for both steps.
  for (unsigned i = 0; i < a.getChannelsCount(); ++i) SAME(getValue(i));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameScene(const KVR_CsaScene& a, const KVR_CsaScene& b) {
  SAME(getName().toUtf8String());
  SAME(getLoopCount());
  SAME(getUseNextScene());
  SAME(getNextSceneIndex());
  SAME(isJumpedScene());
  SAME(getPortTrigger());
  SAME(getFadeTransition());
  if (pictureOf(a) != pictureOf(b)) return ::testing::AssertionFailure() << "pictures differ";
  SAME(getStepsCount());
  for (unsigned i = 0; i < a.getStepsCount(); ++i) {
    ::testing::AssertionResult step = sameStep(*a.getStep(i), *b.getStep(i));
    // The suffix is appended to the inner message, counting from 0: a difference in the third step
    // ends in "(step 2)".
    if (!step) return step << " (step " << i << ")";
  }
  SAME(getTimeTriggerCount());
  for (unsigned i = 0; i < a.getTimeTriggerCount(); ++i) {
    ::testing::AssertionResult trigger = sameTrigger(*a.getTimeTrigger(i), *b.getTimeTrigger(i));
    if (!trigger) return trigger << " (trigger " << i << ")";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameShowBase(const KVR_Show& a, const KVR_Show& b) {
  SAME(getName());
  SAME(getFirstChannel());
  SAME(getChannelsCount());
  SAME(getSyncMode());
  SAME(getSyncGroupId());
  SAME(getMsbMap());
  SAME(getLsbMap());
  // Settings are addressed from 0, whatever getFirstChannel returns.
  for (unsigned i = 0; i < a.getChannelsCount(); ++i) {
    ::testing::AssertionResult channel = sameChannel(a.channelSetting(i), b.channelSetting(i));
    if (!channel) return channel << " (channel " << i << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace showxml
