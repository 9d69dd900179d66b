/*
 * Converts a show to and from a libxml2 element tree. Writing builds one "show" element and asks
 * each scene for its own element. Reading walks the children, gives "scenes" elements to
 * pReadScenes and passes the rest to pReadXmlChild. One set of scene numbers runs through a whole
 * read, so that a repeated number frees only a scene which that same read made.
 */
#include <libxml/tree.h>

#include <cstdlib>
#include <new>
#include <set>
#include <string>

#include "kavrone/shows/KVR_CsaShow.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_ShowXml.h"

xmlNode* KVR_CsaShow::toXmlNode() {
  xmlNode* show = xmlNewNode(nullptr, BAD_CAST "show");
  if (!show) return nullptr;
  xmlNewProp(show, BAD_CAST "type", BAD_CAST "CsaShow");
  pAppendXmlHead(show);
  KVR_ShowXml::addNumberChild(show, "startScene", m_startScene);
  pAppendXmlChannels(show);
  xmlNode* scenes = xmlNewChild(show, nullptr, BAD_CAST "scenes", nullptr);
  for (auto& [number, scene] : m_scenes) {
    if (!scene) continue;
    // The map's number overrides whatever key the scene held, so it is stamped before the scene
    // builds its element.
    scene->setKey(number);
    xmlNode* element = scene->toXmlNode();
    if (element) xmlAddChild(scenes, element);
  }
  pAppendXmlTriggers(show);
  return show;
}

bool KVR_CsaShow::fromXmlNode(xmlNode* node) {
  if (!node) return KVR_ShowXml::refuse("no show element");
  // The scene numbers this read has made, over every "scenes" element: a
  // later scene of such a number replaces and frees the earlier one.
  std::set<uint64_t> made;
  // The siblings after node are read too. A failure returns at once, and what was read before it
  // stays in the show.
  for (; node; node = node->next) {
    if (!KVR_ShowXml::isElement(node)) continue;
    for (xmlNode* child = node->children; child; child = child->next) {
      if (!KVR_ShowXml::isElement(child)) continue;
      if (KVR_ShowXml::hasName(child, "startScene")) {
        uint64_t number = 0;
        if (!KVR_ShowXml::readUnsigned(child, UINT32_MAX, number)) return false;
        m_startScene = static_cast<unsigned>(number);
        continue;
      }
      if (KVR_ShowXml::hasName(child, "scenes")) {
        if (!pReadScenes(child, made)) return false;
        continue;
      }
      bool handled = false;
      if (!pReadXmlChild(child, handled)) return false;
    }
  }
  return true;
}

bool KVR_CsaShow::pReadScenes(xmlNode* scenes, std::set<uint64_t>& made) {
  // A later scene of a number in made replaces and frees the earlier one;
  // a scene the host put there is replaced but left to the host.
  for (xmlNode* child = scenes->children; child; child = child->next) {
    if (!KVR_ShowXml::isElement(child)) continue;
    std::string key;
    uint64_t number = 0;
    if (!KVR_ShowXml::attributeOf(child, "key", key) || !KVR_ShowXml::parseUnsigned(key, UINT32_MAX, number)) {
      return KVR_ShowXml::refuse("scene without a scene number");
    }
    KVR_CsaScene* scene = new (std::nothrow) KVR_CsaScene(this);
    if (!scene) {
      return KVR_FAIL(KVR_Error_OutOfMemory, "");
    }
    if (!scene->fromXmlNode(child)) {
      // The scene has not been put in the show yet, so it has to be freed here.
      scene->deleteAndCleanContents();
      delete scene;
      return false;
    }
    KVR_CsaScene* previous = getScene(static_cast<unsigned>(number));
    // With two scenes keyed 5, the first insert succeeds and leaves a host's scene 5 alive; the
    // second finds 5 present, so the first one read is freed.
    const bool madeBefore = !made.insert(number).second;
    if (previous && madeBefore) {
      previous->deleteAndCleanContents();
      delete previous;
    }
    if (number == BlackoutSceneIndex) {
      setBlackoutScene(scene);
    } else {
      setScene(static_cast<unsigned>(number), scene);
    }
  }
  return true;
}
