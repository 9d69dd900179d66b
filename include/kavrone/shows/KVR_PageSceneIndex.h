#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_SceneIndex.h>

// Scene numbers grouped in pages: page p owns the indexesPerPage numbers from
// p x indexesPerPage + 1, of which the first scenesPerPage are used. Pages are
// named A1, B1, C1, D1, E1, A2 ...; scene 28 of (24, 8, 10) is "Page C1 Scene 8".
// Both page sizes must be at least 1.
class KVR_API KVR_PageSceneIndex : public KVR_SceneIndex {
 public:
  KVR_PageSceneIndex(unsigned sceneCount, unsigned scenesPerPage, unsigned indexesPerPage);
  ~KVR_PageSceneIndex() override;

  unsigned getSceneCount() override { return m_sceneCount; }
  std::string getEnglishNameForIndex(unsigned index) override;
  unsigned getPageForScene(unsigned index) override { return (index - 1) / m_indexesPerPage; }
  unsigned getIndexForCounter(unsigned counter) override;
  // Not range-checked.
  unsigned getCounterNumberForIndex(unsigned index) override;
  // Accepts places up to indexesPerPage - 1, also those past scenesPerPage.
  unsigned getIndexforPageAndSceneIndex(unsigned page, unsigned scene) override;

 private:
  unsigned m_sceneCount;
  unsigned m_scenesPerPage;
  unsigned m_indexesPerPage;
};
