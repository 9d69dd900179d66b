/*
 * Keeps the scenes of a show in a map sorted by scene number and counts, checks, renumbers and
 * collects triggers from them. The show owns the scenes by raw pointer, and deleteAndCleanContents
 * frees them. The blackout scene sits in the same map under a reserved number, so counting and
 * renumbering treat it apart. Entries may be null, which is why loops test the pointer before
 * using it.
 */
#include "kavrone/shows/KVR_CsaShow.h"

#include <new>

#include "kavrone/shows/KVR_CsaSpecification.h"
#include "kavrone/shows/KVR_SceneIndex.h"

KVR_CsaShow::KVR_CsaShow(unsigned channelsCount, unsigned firstChannel)
    : KVR_Object("KVR_CsaShow"), KVR_Show(channelsCount, firstChannel) {}

KVR_CsaShow::~KVR_CsaShow() = default;

// Builds a show with one scene of one step, numbered by the specification's scene index and set as
// start scene. The caller owns the result.
KVR_CsaShow* KVR_CsaShow::buildEmptyShow(const KVR_CsaSpecification& spec) {
  KVR_SceneIndex* index = spec.createSceneIndex();
  if (!index) {
    KVR_SET_ERROR(KVR_Error_InternalError, "");
    return nullptr;
  }
  KVR_CsaShow* show = new (std::nothrow) KVR_CsaShow(spec.getMaxChannelCount(), 1);
  KVR_CsaScene* scene = show ? new (std::nothrow) KVR_CsaScene(show) : nullptr;
  KVR_CsaStep* step = scene ? new (std::nothrow) KVR_CsaStep(show) : nullptr;
  // Each allocation is tried only if the one before succeeded, so a null step stands for a failure
  // of any of the three.
  if (!step) {
    delete scene;
    delete show;
    delete index;
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
  step->setFadeTime(0);
  // One granularity unit of wait is one tick, so the scene's cycle is not zero.
  step->setWaitTime(KVR_CsaStep::getTimeGranularity());
  scene->addStep(step);
  unsigned number = index->getIndex();
  show->setScene(number, scene);
  show->setStartScene(number);
  delete index;
  return show;
}

KVR_CsaScene* KVR_CsaShow::getScene(unsigned index) const {
  auto found = m_scenes.find(index);
  return found == m_scenes.end() ? nullptr : found->second;
}

// A scene already under this number is replaced without being deleted.
void KVR_CsaShow::setScene(unsigned index, KVR_CsaScene* scene) {
  if (scene) checkScene(scene);
  m_scenes[index] = scene;
}

unsigned KVR_CsaShow::getSceneCount() const {
  unsigned count = static_cast<unsigned>(m_scenes.size());
  return hasBlackoutScene() ? count - 1 : count;
}

unsigned KVR_CsaShow::getMaxSceneIndex() const {
  return m_scenes.empty() ? 0 : m_scenes.rbegin()->first;
}

// Looks at the highest number only, which works because the map is sorted; an entry above the
// blackout number would hide it.
bool KVR_CsaShow::hasBlackoutScene() const {
  return !m_scenes.empty() && m_scenes.rbegin()->first == BlackoutSceneIndex;
}

KVR_CsaScene* KVR_CsaShow::getBlackoutScene() const {
  return getScene(BlackoutSceneIndex);
}

void KVR_CsaShow::checkScene(KVR_CsaScene* scene) const {
  if (scene && scene->getShow() != this) {
    logErrorLine("[KVR_CsaScene::checkScene]Show must be the parent of the scene");
  }
}

// Also true for a gap in the numbering. If the index counts 1, 2, 3 and the map holds 1 and 3, the
// second scene is expected at 2 and the show is reported.
bool KVR_CsaShow::containsEmptyScenes(KVR_SceneIndex* index) const {
  unsigned position = 0;
  for (const auto& [number, scene] : m_scenes) {
    if (isSpecialIndex(number)) continue;
    unsigned expected = index->getIndexForCounter(position++);
    if (number != expected || !scene || !scene->isValid()) {
      KVR_SET_ERROR(KVR_Error_CsaShowEmptyScene, "");
      return true;
    }
  }
  return false;
}

// Hands out new numbers in the old order, which closes gaps: with an index counting from 1, scenes
// 2, 5 and 9 become 1, 2 and 3. The blackout scene keeps its number; its key is set before the map
// is cleared because the number is lost with the map. Null entries take a number too.
void KVR_CsaShow::reIndexScenes(KVR_SceneIndex* index) {
  std::vector<KVR_CsaScene*> scenes;
  for (const auto& [number, scene] : m_scenes) {
    if (number == BlackoutSceneIndex && scene) scene->setKey(BlackoutSceneIndex);
    scenes.push_back(scene);
  }
  m_scenes.clear();
  for (KVR_CsaScene* scene : scenes) {
    if (scene && scene->getKey() == BlackoutSceneIndex) {
      m_scenes[BlackoutSceneIndex] = scene;
    } else {
      setScene(index->getIndexAndNext(), scene);
    }
  }
}

void KVR_CsaShow::setChannelsCount(unsigned count) {
  KVR_Show::setChannelsCount(count);
  for (auto& [number, scene] : m_scenes) {
    if (scene) scene->setChannelsCount(count);
  }
}

void KVR_CsaShow::deleteAndCleanContents() {
  KVR_Show::deleteAndCleanContents();
  for (auto& [number, scene] : m_scenes) {
    if (!scene) continue;
    scene->deleteAndCleanContents();
    delete scene;
  }
  m_scenes.clear();
}

// Writes the present map number into each trigger, so triggers follow their scene after
// renumbering. The scenes still own the triggers returned.
std::vector<KVR_TimeTrigger*> KVR_CsaShow::getTimeTriggerList() {
  std::vector<KVR_TimeTrigger*> triggers;
  for (auto& [number, scene] : m_scenes) {
    if (!scene) continue;
    for (unsigned i = 0; i < scene->getTimeTriggerCount(); ++i) {
      KVR_TimeTrigger* trigger = scene->getTimeTrigger(i);
      if (!trigger) continue;
      trigger->setSceneIndex(number);
      triggers.push_back(trigger);
    }
  }
  return triggers;
}

// Several scenes may share one port, hence the multimap. A port trigger of 0 means none and is
// left out.
std::multimap<uint16_t, uint16_t> KVR_CsaShow::getPortTriggerListV3() {
  std::multimap<uint16_t, uint16_t> triggers;
  for (auto& [number, scene] : m_scenes) {
    if (scene && scene->getPortTrigger() != 0) {
      triggers.emplace(scene->getPortTrigger(), static_cast<uint16_t>(number));
    }
  }
  return triggers;
}

// Subtracts the fixed parts of the image from the memory and divides the rest by the size of a
// step. Names and triggers are not counted. Signed 64-bit numbers let a memory too small show up
// as a negative rest, which gives 0.
unsigned KVR_CsaShow::getMaxStepCount(unsigned memorySize, const KVR_CsaSpecification* spec, unsigned channels,
                                      unsigned scenes) {
  if (!spec) return 0;
  int64_t m = memorySize;
  if (spec->getVersion() == 0x102) {
    // A scene takes 8 bytes, 2 in the table and 6 of head. With 10000 bytes, 10 scenes and 512
    // channels, 9396 bytes remain for steps of 516 bytes, so 18 fit.
    int64_t r = m - 8 * int64_t{scenes} - channels - 12;
    return r < 0 ? 0 : static_cast<unsigned>(r / (channels + 4));
  }
  if (spec->getVersion() == 0x103) {
    // Channels are rounded up to an even number because records are padded to 2 bytes.
    int64_t c = (int64_t{channels} + 1) / 2 * 2;
    int64_t r = m - 2 * (c + 2 * int64_t{scenes}) - 28;
    // The automatic blackout scene is a head of 6 bytes and one step of 6 + c. With 10000 bytes,
    // 10 scenes and 100 channels, 91 steps fit without it and 90 with it.
    if (spec->hasAutomaticBlackoutScene()) r -= 12 + c;
    r -= 6 * int64_t{scenes};
    return r < 0 ? 0 : static_cast<unsigned>(r / (c + 6));
  }
  return 0;
}
