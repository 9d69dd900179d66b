/*
 * Holds the scenes, pages and zones of a show and the links between them: a scene points to a
 * page, and a page to a zone. Scenes sit in a map by number, while pages and zones sit in vectors
 * that may have null slots. Objects created here are also listed in m_owned, which the destructor
 * deletes. Those handed in by pointer are not listed, yet deleteAndCleanContents deletes them too
 * if they are still placed.
 */
#include "kavrone/shows/KVR_SsaShow.h"

#include <algorithm>
#include <new>

#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "kavrone/shows/KVR_SsaPage.h"
#include "kavrone/shows/KVR_SsaSceneCsaSceneBind.h"
#include "kavrone/shows/KVR_SsaZone.h"
#include "runtime/KVR_Fail.h"

KVR_SsaShow::KVR_SsaShow(unsigned frequency, unsigned channelsCount, unsigned firstChannel)
    : KVR_Object("KVR_SsaShow"), KVR_Show(channelsCount, firstChannel), m_frequency(frequency) {}

// Wraps each ordinary scene of the source show in a bind, so the scenes are shared and not copied.
// Null scenes and special indexes are left out. If a page can't be allocated the loop stops early,
// with the error set by pPageAt.
KVR_SsaShow::KVR_SsaShow(const KVR_CsaShow& show, const KVR_SceneIndex& index, unsigned frequency)
    : KVR_Object("KVR_SsaShow"), KVR_Show(show), m_frequency(frequency) {
  // The page of a scene number is a pure function of the scheme.
  KVR_SceneIndex& scheme = const_cast<KVR_SceneIndex&>(index);
  for (const auto& [key, scene] : show) {
    if (!scene || isSpecialIndex(key)) continue;
    bool failed = false;
    KVR_SsaPage* page = pPageAt(scheme.getPageForScene(key), failed);
    if (failed) break;
    setScene(key, scene, page);
  }
  setNoZone(index);
}

KVR_SsaShow::~KVR_SsaShow() {
  for (KVR_Object* object : m_owned) {
    // A bound scene may hold triggers or a picture of its own.
    if (auto* scene = dynamic_cast<KVR_Scene*>(object)) scene->deleteAndCleanContents();
    delete object;
  }
}

KVR_Scene* KVR_SsaShow::operator[](unsigned index) {
  return getScene(index);
}

KVR_AbstractSsaScene* KVR_SsaShow::getScene(unsigned index) const {
  auto found = m_scenes.find(index);
  return found == m_scenes.end() ? nullptr : found->second;
}

void KVR_SsaShow::setScene(unsigned index, KVR_AbstractSsaScene* scene) {
  m_scenes[index] = scene;
}

// The bind goes into m_owned before it is placed. A bind already at this index is only replaced in
// the map and lives on in m_owned until the destructor runs.
void KVR_SsaShow::setScene(unsigned index, KVR_CsaScene* scene, KVR_SsaPage* page) {
  auto* bound = new KVR_SsaSceneCsaSceneBind(this, scene);
  m_owned.push_back(bound);
  bound->setAffectedPage(page);
  m_scenes[index] = bound;
}

// Drops the map entry without deleting the scene.
void KVR_SsaShow::removeScene(unsigned index) {
  m_scenes.erase(index);
}

// Setting page 5 in an empty show makes six slots, with 0 to 4 null. Loops over pages and zones
// must therefore test for null.
void KVR_SsaShow::setPage(unsigned i, KVR_SsaPage* page) {
  if (i >= m_pages.size()) m_pages.resize(static_cast<size_t>(i) + 1, nullptr);
  m_pages[i] = page;
}

void KVR_SsaShow::setZone(unsigned i, KVR_SsaZone* zone) {
  if (i >= m_zones.size()) m_zones.resize(static_cast<size_t>(i) + 1, nullptr);
  m_zones[i] = zone;
}

// Later pages move down by one, so indexes a caller has kept for them no longer fit.
void KVR_SsaShow::removePage(unsigned i) {
  if (i < m_pages.size()) m_pages.erase(m_pages.begin() + i);
}

void KVR_SsaShow::removeZone(unsigned i) {
  if (i < m_zones.size()) m_zones.erase(m_zones.begin() + i);
}

unsigned KVR_SsaShow::getIndexOfPage(const KVR_SsaPage* page) const {
  auto found = std::find(m_pages.begin(), m_pages.end(), page);
  return found == m_pages.end() ? NotFound : static_cast<unsigned>(found - m_pages.begin());
}

unsigned KVR_SsaShow::getIndexOfZone(const KVR_SsaZone* zone) const {
  auto found = std::find(m_zones.begin(), m_zones.end(), zone);
  return found == m_zones.end() ? NotFound : static_cast<unsigned>(found - m_zones.begin());
}

// Page i gets zone i up to the shorter list; pages beyond the last zone keep the zone they had.
void KVR_SsaShow::setIdentityPageAndZone() {
  size_t count = std::min(m_pages.size(), m_zones.size());
  for (size_t i = 0; i < count; ++i)
    if (m_pages[i]) m_pages[i]->setAffectedZone(m_zones[i]);
}

// Returns the page at this position or creates one there. The result is null only together with
// failed, so callers test the flag.
KVR_SsaPage* KVR_SsaShow::pPageAt(unsigned position, bool& failed) {
  failed = false;
  if (KVR_SsaPage* page = getPage(position)) return page;
  KVR_SsaPage* page = new (std::nothrow) KVR_SsaPage(this);
  if (!page) {
    setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
    failed = true;
    return nullptr;
  }
  m_owned.push_back(page);
  setPage(position, page);
  return page;
}

// Puts each scene on the page its number maps to and links all pages to the first zone. A zone
// covering all channels is created only if there is none; existing zones stay in the list.
bool KVR_SsaShow::setNoZone(const KVR_SceneIndex& index) {
  KVR_SceneIndex& scheme = const_cast<KVR_SceneIndex&>(index);
  for (auto& [key, scene] : m_scenes) {
    if (!scene) continue;
    bool failed = false;
    KVR_SsaPage* page = pPageAt(scheme.getPageForScene(key), failed);
    if (failed) return false;
    scene->setAffectedPage(page);
  }
  if (m_zones.empty()) {
    KVR_SsaZone* zone = new (std::nothrow) KVR_SsaZone(this, true);
    if (!zone) {
      return KVR_FAIL(KVR_Error_OutOfMemory, "");
    }
    m_owned.push_back(zone);
    m_zones.push_back(zone);
  }
  KVR_SsaZone* first = m_zones[0];
  for (KVR_SsaPage* page : m_pages)
    if (page) page->setAffectedZone(first);
  return true;
}

// Zones and bound scenes follow the new count. A bind passes it on to its KVR_CsaScene, so the
// source scene changes as well; scenes of other types are not touched.
void KVR_SsaShow::setChannelsCount(unsigned count) {
  KVR_Show::setChannelsCount(count);
  for (KVR_SsaZone* zone : m_zones)
    if (zone) zone->setChannelsCount(count);
  for (auto& [key, scene] : m_scenes)
    if (auto* bound = dynamic_cast<KVR_SsaSceneCsaSceneBind*>(scene)) bound->setChannelsCount(count);
}

void KVR_SsaShow::pForget(KVR_Object* object) {
  m_owned.remove(object);
}

void KVR_SsaShow::deleteAndCleanContents() {
  KVR_Show::deleteAndCleanContents();
  // A scene, page or zone may sit at several places: delete each once.
  std::vector<KVR_Object*> deleted;
  auto once = [&deleted](KVR_Object* object) {
    if (!object || std::find(deleted.begin(), deleted.end(), object) != deleted.end()) return false;
    deleted.push_back(object);
    return true;
  };
  for (auto& [key, scene] : m_scenes) {
    if (!once(scene)) continue;
    // Taken off m_owned before the delete, or the destructor would delete the same object again.
    // Pages and zones below follow the same rule.
    pForget(scene);
    scene->deleteAndCleanContents();
    delete scene;
  }
  m_scenes.clear();
  for (KVR_SsaPage* page : m_pages) {
    if (!once(page)) continue;
    pForget(page);
    delete page;
  }
  m_pages.clear();
  for (KVR_SsaZone* zone : m_zones) {
    if (!once(zone)) continue;
    pForget(zone);
    delete zone;
  }
  m_zones.clear();
}
