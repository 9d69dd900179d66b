#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_SceneIndex.h>

// Scene numbers 1, 2, 3 ... on one page, named " Scene 1", " Scene 2" ...
class KVR_API KVR_SimpleSceneIndex : public KVR_SceneIndex {
 public:
  explicit KVR_SimpleSceneIndex(unsigned sceneCount);
  ~KVR_SimpleSceneIndex() override;

  unsigned getSceneCount() override { return m_sceneCount; }
  std::string getEnglishNameForIndex(unsigned index) override;
  unsigned getPageForScene(unsigned) override { return 0; }
  unsigned getIndexForCounter(unsigned counter) override;
  unsigned getCounterNumberForIndex(unsigned index) override;
  unsigned getIndexforPageAndSceneIndex(unsigned page, unsigned scene) override;

 private:
  unsigned m_sceneCount;
};
