#pragma once

#include <libxml/tree.h>

#include <map>

#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_Show.h"

// A show whose computed scenes are kept under their numbers, with the show
// base's part of the project file wrapped in a "show" element; stands in for
// the show models where a test needs a concrete show.
class TestShow : public KVR_Show {
 public:
  explicit TestShow(unsigned channels = 4, unsigned firstChannel = 1)
      : KVR_Object("TestShow"), KVR_Show(channels, firstChannel) {}
  // The base of other, without scenes.
  explicit TestShow(const KVR_Show& other) : KVR_Object("TestShow"), KVR_Show(other) {}
  ~TestShow() override { deleteAndCleanContents(); }

  // A new empty scene under number, owned by the show (replacing any there).
  KVR_CsaScene* addScene(unsigned number) {
    KVR_CsaScene*& slot = scenes[number];
    if (slot) {
      slot->deleteAndCleanContents();
      delete slot;
    }
    slot = new KVR_CsaScene(this);
    return slot;
  }

  KVR_Scene* operator[](unsigned index) override {
    auto found = scenes.find(index);
    return found == scenes.end() ? nullptr : found->second;
  }
  unsigned getSceneCount() const override { return static_cast<unsigned>(scenes.size()); }
  unsigned getMaxSceneIndex() const override { return scenes.empty() ? 0 : scenes.rbegin()->first; }
  void deleteAndCleanContents() override {
    KVR_Show::deleteAndCleanContents();
    for (auto& [number, scene] : scenes) {
      scene->deleteAndCleanContents();
      delete scene;
    }
    scenes.clear();
  }

  // <show type="CsaShow"> with the base's children, in the project file's
  // order.
  xmlNode* toXml() {
    xmlNode* show = xmlNewNode(nullptr, BAD_CAST "show");
    xmlNewProp(show, BAD_CAST "type", BAD_CAST "CsaShow");
    pAppendXmlHead(show);
    pAppendXmlChannels(show);
    pAppendXmlTriggers(show);
    return show;
  }
  // Reads the base's children of a "show" element; false when one is refused.
  bool fromXml(xmlNode* show) {
    for (xmlNode* child = show->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      bool handled = false;
      if (!pReadXmlChild(child, handled)) return false;
    }
    return true;
  }

  std::map<unsigned, KVR_CsaScene*> scenes;
};
