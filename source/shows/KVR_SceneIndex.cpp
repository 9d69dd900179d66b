/*
 * Walks through the scenes of a show with a zero-based counter and turns that counter into the
 * scene index each numbering scheme uses. The base class owns the counter and the stepping; the
 * three derived classes supply the mapping from counter to index, the way back and the readable
 * names. A counter past the last scene maps to NoSceneIndex, which is how a loop over
 * getIndexAndNext notices the end.
 */
#include "kavrone/shows/KVR_SceneIndex.h"

#include "kavrone/shows/KVR_PageSceneIndex.h"
#include "kavrone/shows/KVR_SimpleSceneIndex.h"
#include "kavrone/shows/KVR_SimplestSceneIndex.h"

namespace {

std::string sceneName(unsigned number) {
  return " Scene " + std::to_string(number);
}

}  // namespace

KVR_SceneIndex::KVR_SceneIndex() : KVR_Object("KVR_SceneIndex") {}

KVR_SceneIndex::~KVR_SceneIndex() = default;

// Also serves to start a walk again; the derived constructors call it to set the counter.
void KVR_SceneIndex::init() {
  m_counter = 0;
}

unsigned KVR_SceneIndex::getIndex() {
  return getIndexForCounter(m_counter);
}

unsigned KVR_SceneIndex::getIndexAndNext() {
  unsigned index = getIndex();
  operator++();
  return index;
}

unsigned KVR_SceneIndex::getMaxIndex() {
  // With no scenes the subtraction wraps to the largest unsigned value, which fails the range
  // check in getIndexForCounter and gives NoSceneIndex.
  return getIndexForCounter(getSceneCount() - 1);
}

std::string KVR_SceneIndex::getCurrentSceneEnglishName() {
  return getEnglishNameForIndex(getIndex());
}

unsigned KVR_SceneIndex::getCurrentPage() {
  return getPageForScene(getIndex());
}

KVR_SceneIndex& KVR_SceneIndex::operator++() {
  ++m_counter;
  return *this;
}

// Steps scene by scene until the page differs from the starting one. Returns false when the scenes
// run out first, with the counter then no longer on a scene.
bool KVR_SceneIndex::goNextpage() {
  unsigned page = getCurrentPage();
  while (m_counter < getSceneCount()) {
    operator++();
    if (getCurrentPage() != page) break;
  }
  return m_counter < getSceneCount();
}

KVR_SimplestSceneIndex::KVR_SimplestSceneIndex(unsigned sceneCount)
    : KVR_Object("KVR_SimplestSceneIndex"), m_sceneCount(sceneCount) {
  init();
}

KVR_SimplestSceneIndex::~KVR_SimplestSceneIndex() = default;

std::string KVR_SimplestSceneIndex::getEnglishNameForIndex(unsigned index) {
  return sceneName(index + 1);
}

unsigned KVR_SimplestSceneIndex::getIndexForCounter(unsigned counter) {
  return counter < m_sceneCount ? counter : NoSceneIndex;
}

// The result counts from 1 although the indexes here start at 0: index 0 is scene number 1.
unsigned KVR_SimplestSceneIndex::getCounterNumberForIndex(unsigned index) {
  return index <= getMaxIndex() ? index + 1 : NoSceneIndex;
}

unsigned KVR_SimplestSceneIndex::getIndexforPageAndSceneIndex(unsigned page, unsigned scene) {
  return page != 0 ? NoSceneIndex : getIndexForCounter(scene);
}

KVR_SimpleSceneIndex::KVR_SimpleSceneIndex(unsigned sceneCount)
    : KVR_Object("KVR_SimpleSceneIndex"), m_sceneCount(sceneCount) {
  init();
}

KVR_SimpleSceneIndex::~KVR_SimpleSceneIndex() = default;

std::string KVR_SimpleSceneIndex::getEnglishNameForIndex(unsigned index) {
  return sceneName(index);
}

// Indexes start at 1 here, so counter 0 gives index 1 and, with 8 scenes, counter 7 gives index 8.
unsigned KVR_SimpleSceneIndex::getIndexForCounter(unsigned counter) {
  return counter < m_sceneCount ? counter + 1 : NoSceneIndex;
}

unsigned KVR_SimpleSceneIndex::getCounterNumberForIndex(unsigned index) {
  return index <= getMaxIndex() ? index : NoSceneIndex;
}

// There is only page 0 in this scheme; scene counts from 0.
unsigned KVR_SimpleSceneIndex::getIndexforPageAndSceneIndex(unsigned page, unsigned scene) {
  return page != 0 ? NoSceneIndex : getIndexForCounter(scene);
}

// Page sizes of 0 would divide by zero: they count as 1.
KVR_PageSceneIndex::KVR_PageSceneIndex(unsigned sceneCount, unsigned scenesPerPage, unsigned indexesPerPage)
    : KVR_Object("KVR_PageSceneIndex"),
      m_sceneCount(sceneCount),
      m_scenesPerPage(scenesPerPage ? scenesPerPage : 1),
      m_indexesPerPage(indexesPerPage ? indexesPerPage : 1) {
  init();
}

KVR_PageSceneIndex::~KVR_PageSceneIndex() = default;

std::string KVR_PageSceneIndex::getEnglishNameForIndex(unsigned index) {
  unsigned page = getPageForScene(index);
  std::string name = "Page ";
  // The letter runs from A to E and the digit rises after every fifth page: page 7 gives 'A' + 2
  // and '1' + 1, so "Page C2".
  name += static_cast<char>('A' + page % 5);
  name += static_cast<char>('1' + page / 5);
  return name + " Scene " + std::to_string((index - 1) % m_indexesPerPage + 1);
}

unsigned KVR_PageSceneIndex::getIndexForCounter(unsigned counter) {
  if (counter >= m_sceneCount) return NoSceneIndex;
  // Each page reserves m_indexesPerPage indexes even if it holds fewer scenes. With 3 scenes and
  // 10 indexes per page, counter 3 is the first scene of page 1 and gets 1 * 10 + 0 + 1 = 11.
  return (counter / m_scenesPerPage) * m_indexesPerPage + counter % m_scenesPerPage + 1;
}

unsigned KVR_PageSceneIndex::getCounterNumberForIndex(unsigned index) {
  // Takes the unused indexes of the earlier pages off again. With 3 scenes and 10 indexes per
  // page, index 11 gives 11 + 1 * (3 - 10) = 4, the fourth scene counted from 1. The bracket may
  // wrap below zero, but unsigned arithmetic still brings the sum out right.
  return index + (index / m_indexesPerPage) * (m_scenesPerPage - m_indexesPerPage);
}

unsigned KVR_PageSceneIndex::getIndexforPageAndSceneIndex(unsigned page, unsigned scene) {
  // Both arguments count from 0: with 10 indexes per page, page 2 and scene 3 give 24.
  return scene >= m_indexesPerPage ? NoSceneIndex : m_indexesPerPage * page + 1 + scene;
}
