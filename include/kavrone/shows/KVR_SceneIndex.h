#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>

#include <string>

// How a device model numbers and names its scenes. A model's scene numbers
// need not be consecutive, so they are walked with a counter: counter 0, 1,
// 2 ... gives the model's first, second, third ... scene number.
//
//   index.init();
//   while (index.isSceneIndexValid()) use(index.getIndexAndNext());
//
// Where a scheme has no scene number (a counter at or past the count, a place
// past a page) it answers NoSceneIndex.
class KVR_API KVR_SceneIndex : public KVR_ApiObject {
 public:
  static constexpr unsigned NoSceneIndex = 0xFFFFFFFFU;

  ~KVR_SceneIndex() override;

  // Back to the first scene.
  virtual void init();
  // The scene number at the counter.
  virtual unsigned getIndex();
  // The scene number at the counter, then one step on.
  virtual unsigned getIndexAndNext();
  // The last scene number of the model.
  virtual unsigned getMaxIndex();
  // The number of scenes of the model.
  virtual unsigned getSceneCount() = 0;
  virtual std::string getCurrentSceneEnglishName();
  virtual unsigned getCurrentPage();
  virtual std::string getEnglishNameForIndex(unsigned index) = 0;
  virtual unsigned getPageForScene(unsigned index) = 0;
  virtual unsigned getIndexForCounter(unsigned counter) = 0;
  // The 1-based position of a scene number in the model's sequence.
  virtual unsigned getCounterNumberForIndex(unsigned index) = 0;
  virtual unsigned getIndexforPageAndSceneIndex(unsigned page, unsigned scene) = 0;
  virtual KVR_SceneIndex& operator++();

  // Moves the counter to the first scene of the next page; false when there
  // is none (the counter then stands at the count).
  bool goNextpage();
  bool isSceneIndexValid() { return m_counter < getSceneCount(); }
  unsigned operator()() { return getIndex(); }

 protected:
  KVR_SceneIndex();

 private:
  unsigned m_counter = 0;
};
