// The children of the show project file's "show" element that the show base
// writes and reads: identity, channels and their settings, triggers.
#include <memory>

#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/shows/KVR_Scene.h"
#include "kavrone/shows/KVR_Show.h"
#include "shows/KVR_ShowXml.h"
#include "shows/KVR_TimeTriggerKinds.h"

namespace {

// Shows are limited to 65534 channels, so a file cannot ask for a huge
// allocation.
constexpr uint64_t MaxChannels = 65534;

// Lets a show be written even when no library instance exists.
std::string softwareName() {
  KVR_Kavrone* library = KVR_Kavrone::getInstancePointer();
  return library ? library->getSoftwareName() : "";
}

}  // namespace

void KVR_Show::pAppendXmlHead(xmlNode* show) {
  KVR_ShowXml::addTextChild(show, "authorizedReIndex_xmlSource", "true");
  KVR_ShowXml::addTextChild(show, "kvrVersion", KVR_ShowXml::utf8ForXml(KVR_Kavrone::getVersionName()));
  KVR_ShowXml::addTextChild(show, "name", KVR_ShowXml::utf8ForXml(m_name));
  KVR_ShowXml::addTextChild(show, "software", KVR_ShowXml::utf8ForXml(softwareName()));
  // pReadChannels and pReadHighPrecisionChannels check against the channel count, so this element
  // has to be read before theirs.
  KVR_ShowXml::addNumberChild(show, "channelCount", m_channelsCount);
  KVR_ShowXml::addNumberChild(show, "firstChannel", getFirstChannel());
}

void KVR_Show::pAppendXmlChannels(xmlNode* show) {
  const char* mode = m_syncMode == SyncMaster ? "SyncMaster" : m_syncMode == SyncSlave ? "SyncSlave" : "NoSync";
  xmlNode* sync = KVR_ShowXml::addTextChild(show, "syncMode", mode);
  // The group number is written only for the two modes in which pReadSyncMode demands it.
  if (sync && (m_syncMode == SyncMaster || m_syncMode == SyncSlave)) {
    xmlNewProp(sync, BAD_CAST "SyncGroupId", BAD_CAST std::to_string(m_syncGroupId).c_str());
  }
  xmlNode* channels = xmlNewChild(show, nullptr, BAD_CAST "channelsSettings", nullptr);
  // xmlAddChild hands the node to the tree, which frees it with the document. The order of the
  // elements matters, as the file's reader assigns settings by position.
  for (KVR_ChannelSetting& setting : m_channelSettings) xmlAddChild(channels, setting.toXmlNode());
  xmlNode* pairs = xmlNewChild(show, nullptr, BAD_CAST "highPrecisionChannels", nullptr);
  // Walking the msb map alone writes each pair once; the lsb map only mirrors it.
  for (const auto& [msb, lsb] : m_msbChannels) {
    xmlNode* pair = xmlNewChild(pairs, nullptr, BAD_CAST "pair", nullptr);
    KVR_ShowXml::addNumberChild(pair, "msb", msb);
    KVR_ShowXml::addNumberChild(pair, "lsb", lsb);
  }
}

void KVR_Show::pAppendXmlTriggers(xmlNode* show) {
  xmlNode* triggers = xmlNewChild(show, nullptr, BAD_CAST "triggers", nullptr);
  xmlNode* ports = xmlNewChild(triggers, nullptr, BAD_CAST "portTriggers", nullptr);
  // The multimap form is used because it keeps several scenes on one trigger number and numbers
  // above 256, which the table of getPortTriggerList cannot hold.
  for (const auto& [trigger, scene] : getPortTriggerListV3()) {
    xmlNode* port = xmlNewChild(ports, nullptr, BAD_CAST "portTrigger", nullptr);
    xmlNewProp(port, BAD_CAST "type", BAD_CAST "scene");
    KVR_ShowXml::addNumberChild(port, "value", trigger);
    KVR_ShowXml::addNumberChild(port, "index", scene);
  }
  xmlNode* times = xmlNewChild(triggers, nullptr, BAD_CAST "timeTriggers", nullptr);
  // getTimeTriggerList has set the scene index in every trigger before the first toXmlNode call.
  for (KVR_TimeTrigger* trigger : getTimeTriggerList()) xmlAddChild(times, trigger->toXmlNode());
}

// There are three outcomes. False means the element is ours but was refused; true with handled set
// means it was read; true with handled cleared means the element is not known here and is left to
// the caller.
bool KVR_Show::pReadXmlChild(xmlNode* child, bool& handled) {
  handled = true;
  uint64_t number = 0;
  if (KVR_ShowXml::hasName(child, "channelCount")) {
    if (!KVR_ShowXml::readUnsigned(child, MaxChannels, number)) return false;
    setChannelsCount(static_cast<unsigned>(number));
    return true;
  }
  if (KVR_ShowXml::hasName(child, "firstChannel")) {
    if (!KVR_ShowXml::readUnsigned(child, UINT32_MAX, number)) return false;
    // The file counts channels from 1 and the member from 0, so 1 is stored as 0 and 513 as 512.
    m_firstChannel = static_cast<unsigned>(number - 1);
    return true;
  }
  if (KVR_ShowXml::hasName(child, "authorizedReIndex_xmlSource")) {
    return KVR_ShowXml::readBool(child, m_reIndexAuthorized);
  }
  if (KVR_ShowXml::hasName(child, "name")) {
    std::string name;
    if (!KVR_ShowXml::readUtf8(child, name)) return false;
    m_name = name;
    return true;
  }
  if (KVR_ShowXml::hasName(child, "syncMode")) return pReadSyncMode(child);
  if (KVR_ShowXml::hasName(child, "channelsSettings")) return pReadChannels(child);
  if (KVR_ShowXml::hasName(child, "highPrecisionChannels")) return pReadHighPrecisionChannels(child);
  if (KVR_ShowXml::hasName(child, "triggers")) return pReadTriggers(child);
  // Written for the reader's information only.
  if (KVR_ShowXml::hasName(child, "kvrVersion") || KVR_ShowXml::hasName(child, "software")) return true;
  handled = false;
  return true;
}

// The mode must match exactly, without spaces around it. The show's sync settings change only once
// both mode and group number have been read, so a refused element leaves them as they were.
bool KVR_Show::pReadSyncMode(xmlNode* node) {
  std::string mode;
  if (!KVR_ShowXml::readUtf8(node, mode)) return false;
  if (mode == "NoSync") {
    setSyncMode(NoSync, 0);
    return true;
  }
  if (mode != "SyncMaster" && mode != "SyncSlave") return KVR_ShowXml::refuse("unknown syncMode \"" + mode + "\"");
  std::string group;
  uint64_t groupId = 0;
  if (!KVR_ShowXml::attributeOf(node, "SyncGroupId", group) ||
      !KVR_ShowXml::parseUnsigned(group, UINT32_MAX, groupId)) {
    return KVR_ShowXml::refuse(mode + " without a SyncGroupId number");
  }
  setSyncMode(mode == "SyncMaster" ? SyncMaster : SyncSlave, static_cast<unsigned>(groupId));
  return true;
}

// The first "channel" element fills channel 0, the next one channel 1, and so on. Fewer elements
// than channels are accepted and the remaining settings stay untouched. Settings are read in
// place, so channels before a refused one keep their new values.
bool KVR_Show::pReadChannels(xmlNode* node) {
  unsigned position = 0;
  for (xmlNode* child = node->children; child; child = child->next) {
    // Skips the white space text and comments between elements, which libxml2 delivers as nodes
    // too.
    if (!KVR_ShowXml::isElement(child)) continue;
    if (!KVR_ShowXml::hasName(child, "channel"))
      return KVR_ShowXml::refuse("channelsSettings holds more than channels");
    if (position >= m_channelsCount) return KVR_ShowXml::refuse("more channel settings than channelCount");
    if (!m_channelSettings[position].fromXmlNode(child)) return false;
    ++position;
  }
  return true;
}

// Collects all pairs first and replaces the show's pairs only at the end, so a refused element
// leaves the old ones in place. If an msb occurs twice, the later pair counts.
bool KVR_Show::pReadHighPrecisionChannels(xmlNode* node) {
  std::map<unsigned, unsigned> pairs;
  for (xmlNode* pair = node->children; pair; pair = pair->next) {
    if (!KVR_ShowXml::isElement(pair)) continue;
    if (!KVR_ShowXml::hasName(pair, "pair")) return KVR_ShowXml::refuse("highPrecisionChannels holds more than pairs");
    // Starting at the channel count, one past the last channel, makes a missing child fail the
    // range check below. In a show of 10 channels, a pair with only msb 4 leaves lsb at 10 and is
    // refused.
    uint64_t msb = m_channelsCount;
    uint64_t lsb = m_channelsCount;
    for (xmlNode* child = pair->children; child; child = child->next) {
      if (KVR_ShowXml::isElement(child, "msb") && !KVR_ShowXml::readUnsigned(child, UINT32_MAX, msb)) return false;
      if (KVR_ShowXml::isElement(child, "lsb") && !KVR_ShowXml::readUnsigned(child, UINT32_MAX, lsb)) return false;
    }
    if (msb >= m_channelsCount || lsb >= m_channelsCount) {
      return KVR_ShowXml::refuse("a 16-bit pair names a channel the show has not");
    }
    pairs[static_cast<unsigned>(msb)] = static_cast<unsigned>(lsb);
  }
  cleanHighPrecisionChannels();
  for (const auto& [msb, lsb] : pairs) addHighPrecisionChannel(msb, lsb);
  return true;
}

// The scenes must already be in the show, since both kinds of trigger are attached to the scene
// they name. Either group may be missing, and other children are passed over.
bool KVR_Show::pReadTriggers(xmlNode* node) {
  for (xmlNode* child = node->children; child; child = child->next) {
    if (KVR_ShowXml::isElement(child, "portTriggers") && !pReadPortTriggers(child)) return false;
    if (KVR_ShowXml::isElement(child, "timeTriggers") && !pReadTimeTriggers(child)) return false;
  }
  return true;
}

// Entries before a refused one have already been set on their scenes.
bool KVR_Show::pReadPortTriggers(xmlNode* node) {
  for (xmlNode* port = node->children; port; port = port->next) {
    if (!KVR_ShowXml::isElement(port)) continue;
    std::string type;
    if (!KVR_ShowXml::hasName(port, "portTrigger") || !KVR_ShowXml::attributeOf(port, "type", type) ||
        type != "scene") {
      return KVR_ShowXml::refuse("portTriggers holds more than scene port triggers");
    }
    uint64_t value = 0;
    uint64_t index = 0;
    for (xmlNode* child = port->children; child; child = child->next) {
      if (KVR_ShowXml::isElement(child, "value") && !KVR_ShowXml::readUnsigned(child, UINT16_MAX, value)) return false;
      if (KVR_ShowXml::isElement(child, "index") && !KVR_ShowXml::readUnsigned(child, UINT16_MAX, index)) return false;
    }
    // 0 stands for no trigger in a scene, so it covers both a missing "value" child and a written
    // 0.
    if (value == 0) return KVR_ShowXml::refuse("a port trigger without its number");
    KVR_Scene* scene = (*this)[static_cast<unsigned>(index)];
    if (!scene) return KVR_ShowXml::refuse("port trigger of scene " + std::to_string(index) + ", which is absent");
    scene->setPortTrigger(static_cast<uint16_t>(value));
  }
  return true;
}

// Triggers are added to those a scene already has, so reading the same element twice would double
// them.
bool KVR_Show::pReadTimeTriggers(xmlNode* node) {
  for (xmlNode* child = node->children; child; child = child->next) {
    if (!KVR_ShowXml::isElement(child)) continue;
    std::string type;
    if (!KVR_ShowXml::hasName(child, "timeTrigger") || !KVR_ShowXml::attributeOf(child, "type", type)) {
      return KVR_ShowXml::refuse("timeTriggers holds more than time triggers");
    }
    bool known = false;
    // The unique_ptr frees the trigger on every early return below.
    std::unique_ptr<KVR_TimeTrigger> trigger(KVR_CreateTimeTriggerForXmlType(type, known));
    // If the type is known but no trigger came back, the failure is passed on without calling it
    // an unknown type.
    if (!trigger) return known ? false : KVR_ShowXml::refuse("unknown time trigger type \"" + type + "\"");
    if (!trigger->fromXmlNode(child)) return false;
    // The scene index comes from the element, so fromXmlNode has to succeed before it is asked
    // for.
    KVR_Scene* scene = (*this)[trigger->getSceneIndex()];
    if (!scene) {
      return KVR_ShowXml::refuse("time trigger of scene " + std::to_string(trigger->getSceneIndex()) +
                                 ", which is absent");
    }
    // From here on the scene holds the pointer, and its deleteAndCleanContents deletes the
    // trigger.
    scene->addTimeTrigger(trigger.release());
  }
  return true;
}
