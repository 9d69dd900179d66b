#pragma once

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <string>

#include "kavrone/runtime/values/KVR_XmlTools.h"
#include "kavrone/shows/KVR_ChannelSetting.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_Show.h"
#include "kavrone/shows/KVR_TimeTrigger.h"

// The show project file in tests: documents written and read the way the
// library does it, checked against the project's schema, and comparisons of
// what was written with what was read back.
namespace showxml {

struct DocumentDeleter {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

// The element (taken over) as an indented UTF-8 document; empty for null.
std::string serialize(xmlNode* element);
// Parsed as the library parses show files; null when refused.
Document parse(const std::string& text);
// Against schemas/kavrone-show.xsd; the messages in errors.
bool validates(const std::string& text, std::string* errors = nullptr);

// Checks the written element (taken over) against the schema, parses it back
// and hands the parsed element to read.
::testing::AssertionResult roundTrip(xmlNode* written, const std::function<bool(xmlNode*)>& read);
// Writes object's element and reads it back into target.
inline ::testing::AssertionResult roundTrip(KVR_XmlTools& object, KVR_XmlTools& target) {
  return roundTrip(object.toXmlNode(), [&target](xmlNode* node) { return target.fromXmlNode(node); });
}
inline ::testing::AssertionResult roundTrip(KVR_ChannelSetting& object, KVR_ChannelSetting& target) {
  return roundTrip(object.toXmlNode(), [&target](xmlNode* node) { return target.fromXmlNode(node); });
}

::testing::AssertionResult sameChannel(const KVR_ChannelSetting& a, const KVR_ChannelSetting& b);
::testing::AssertionResult sameTrigger(const KVR_TimeTrigger& a, const KVR_TimeTrigger& b);
::testing::AssertionResult sameStep(const KVR_CsaStep& a, const KVR_CsaStep& b);
// Everything a scene holds, its steps and time triggers included.
::testing::AssertionResult sameScene(const KVR_CsaScene& a, const KVR_CsaScene& b);
// The show base: name, channels, settings, pairs and synchronisation.
::testing::AssertionResult sameShowBase(const KVR_Show& a, const KVR_Show& b);

}  // namespace showxml
