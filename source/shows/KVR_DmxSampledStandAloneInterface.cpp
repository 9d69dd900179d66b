/*
 * Checks shows against the limits of a stand-alone device and starts writes that carry a project
 * file. Both checkShow overloads compare counts with the device limits; the KVR_SsaShow one then
 * tests that scenes, pages and zones refer to each other correctly. The writeShowAndProjectFile
 * overloads check the file name, attach the content to the show and hand over to writeSsaShow,
 * which for file manager devices runs checkShow before it erases or writes anything. The raw byte
 * and read-back calls do no transfer and record a usage error.
 */
#include "kavrone/shows/KVR_DmxSampledStandAloneInterface.h"

#include <memory>

#include "kavrone/shows/KVR_AbstractSsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "kavrone/shows/KVR_SsaPage.h"
#include "kavrone/shows/KVR_SsaShow.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_StandAlonePaths.h"

// Refuses a path that holds "..", a colon or a control character, or that starts with a slash or
// backslash. The ".." test works on the raw text, so "show..old" is refused too, while
// "shows\a.bin" passes. An empty path is accepted. The what argument only opens the error text.
bool KVR_StandAlone_isSafeHostPath(const std::string& path, const char* what) {
  bool safe = path.find("..") == std::string::npos && path.find(':') == std::string::npos &&
              (path.empty() || (path[0] != '/' && path[0] != '\\'));
  // The bytes are read as unsigned. Where char is signed, a byte from 0x80 up would be negative,
  // compare below 0x20 and get non-ASCII names refused.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) safe = false;
  }
  if (!safe) KVR_SET_ERROR(KVR_Error_InvalidArgument, std::string(what) + " refused: " + path);
  return safe;
}

KVR_DmxSampledStandAloneInterface::KVR_DmxSampledStandAloneInterface()
    : KVR_Object("KVR_DmxSampledStandAloneInterface") {}

KVR_DmxSampledStandAloneInterface::~KVR_DmxSampledStandAloneInterface() = default;

// The limits are inclusive: a show with exactly getMaxSceneCount() scenes passes. The first
// failing test sets the error and ends the check, so a show without scenes gives
// KVR_Error_ShowEmpty whatever its other counts are.
bool KVR_DmxSampledStandAloneInterface::checkShow(const KVR_CsaShow& show) const {
  KVR_CsaShow& walked = const_cast<KVR_CsaShow&>(show);  // the walk only stamps trigger scene numbers
  if (show.getSceneCount() == 0) return KVR_SET_ERROR(KVR_Error_ShowEmpty, ""), false;
  if (walked.getTimeTriggerList().size() > getMaxTimeTriggerCount())
    return KVR_SET_ERROR(KVR_Error_TooManyTimeTriggers, ""), false;
  if (show.getSceneCount() > getMaxSceneCount()) return KVR_SET_ERROR(KVR_Error_TooManyScenes, ""), false;
  if (show.getChannelsCount() > getMaxChannelCount()) return KVR_SET_ERROR(KVR_Error_CsaShowTooManyChannels, ""), false;
  // Page schemes number scenes from 1.
  if (show.begin() != show.end() && show.begin()->first == 0)
    return KVR_SET_ERROR(KVR_Error_CsaShowEmptyScene, ""), false;
  if (!isEmptyPageOrSceneAllowed()) {
    // The index is needed for this one test and is freed on both outcomes.
    std::unique_ptr<KVR_SceneIndex> index(createSceneIndex());
    if (index && show.containsEmptyScenes(index.get())) return KVR_SET_ERROR(KVR_Error_CsaShowEmptyScene, ""), false;
  }
  return true;
}

// Counts are tested before the structure, so the loops below run on a show whose scene, zone and
// page counts are within the limits.
bool KVR_DmxSampledStandAloneInterface::checkShow(const KVR_SsaShow& show) const {
  KVR_SsaShow& walked = const_cast<KVR_SsaShow&>(show);  // the walk only stamps trigger scene numbers
  if (getSupportedFrequencies().count(show.getFrequency()) == 0)
    return KVR_SET_ERROR(KVR_Error_ShowFrequencyNotSupported, ""), false;
  if (show.getSceneCount() == 0) return KVR_SET_ERROR(KVR_Error_ShowEmpty, ""), false;
  if (show.getSceneCount() > getMaxSceneCount()) return KVR_SET_ERROR(KVR_Error_TooManyScenes, ""), false;
  if (show.getChannelsCount() > getMaxChannelCount()) return KVR_SET_ERROR(KVR_Error_CsaShowTooManyChannels, ""), false;
  if (show.getZonesCount() > getMaxZoneCount()) return KVR_SET_ERROR(KVR_Error_TooManyAreas, ""), false;
  if (show.getPagesCount() > getMaxPageCount()) return KVR_SET_ERROR(KVR_Error_TooManyPages, ""), false;
  if (walked.getTimeTriggerList().size() > getMaxTimeTriggerCount())
    return KVR_SET_ERROR(KVR_Error_TooManyTimeTriggers, ""), false;

  std::unique_ptr<KVR_SceneIndex> scheme(createSceneIndex());
  if (!scheme) return false;
  const std::string where = "[KVR_DmxSampledStandAloneInterface::checkShow] ";
  for (const auto& [number, scene] : show.getScenes()) {
    if (!scene) continue;
    KVR_SsaPage* page = scene->getAffectedPage();
    if (!page) {
      logErrorLine(where + "scene " + std::to_string(number) + " has no page");
      return KVR_SET_ERROR(KVR_Error_UsageError, ""), false;
    }
    unsigned pageIndex = scheme->getPageForScene(number);
    // Pages are compared by address: the page a scene points to must be the very object stored at
    // the index the scheme gives. If the scheme puts scene 5 on page 1, getPage(1) has to return
    // that scene's own page; another page with equal contents is refused.
    if (show.getPage(pageIndex) != page) {
      logErrorLine(where + "Page of Scene " + std::to_string(number) +
                   " is not stored in Show at PageIndex:" + std::to_string(pageIndex));
      return KVR_SET_ERROR(KVR_Error_UsageError, ""), false;
    }
  }
  scheme.reset();

  // The scene walk reaches just the pages that scenes use. This one goes through the page indexes
  // from 0, so a page without scenes is checked as well.
  for (unsigned i = 0; i < show.getPagesCount(); ++i) {
    KVR_SsaPage* page = show.getPage(i);
    if (!page) {
      if (isEmptyPageOrSceneAllowed()) continue;
      logErrorLine(where + "Page " + std::to_string(i) +
                   " is null, and KVR_SsaSpecification::isEmptyPageOrSceneAllowed is false");
      return KVR_SET_ERROR(KVR_Error_UsageError, ""), false;
    }
    if (!page->getAffectedZone()) {
      logErrorLine(where + "Zone of page " + std::to_string(i) + " is null");
      return KVR_SET_ERROR(KVR_Error_UsageError, ""), false;
    }
    // A non-null zone is not enough: it must also have an index in this show.
    if (show.getIndexOfZone(page->getAffectedZone()) == KVR_SsaShow::NotFound) {
      logErrorLine(where + "Zone of page " + std::to_string(i) + " is  not stored in Show");
      return KVR_SET_ERROR(KVR_Error_UsageError, ""), false;
    }
  }
  return true;
}

bool KVR_DmxSampledStandAloneInterface::writeShow(const std::vector<unsigned char>&) {
  logErrorLine(
      "[KVR_DmxSampledStandAloneInterface::writeShow]This function is deprecated so not implemented by "
      "KVR_SSAForFileManagerDevices");
  return KVR_FAIL(KVR_Error_UsageError, "");
}

bool KVR_DmxSampledStandAloneInterface::readShow(KVR_CsaShow&) {
  logErrorLine(
      "[KVR_DmxSampledStandAloneInterface::readShow]This function cannot be implemented by "
      "KVR_SSAForFileManagerDevices");
  return KVR_FAIL(KVR_Error_UsageError, "");
}

bool KVR_DmxSampledStandAloneInterface::readShow(std::vector<unsigned char>&) {
  logErrorLine(
      "[KVR_DmxSampledStandAloneInterface::readShow]This function is deprecated so not implemented by "
      "KVR_SSAForFileManagerDevices");
  return KVR_FAIL(KVR_Error_UsageError, "");
}

// Nothing is read from the device. The constant 0x200 comes back together with a recorded usage
// error, so the return value alone does not tell a caller that the call is unsupported.
uint32_t KVR_DmxSampledStandAloneInterface::getShowVersionIntoDevice() {
  logErrorLine(
      "[KVR_DmxSampledStandAloneInterface::getShowVersionIntoDevice]TODO!! when we need to perform show version "
      "migration management on SSA device");
  KVR_SET_ERROR(KVR_Error_UsageError, "");
  return 0x200;
}

// The name is checked before the show is touched, so a refused name leaves the show unchanged. If
// the show already holds a file of that name, its entry stays and content is not used.
bool KVR_DmxSampledStandAloneInterface::writeShowAndProjectFile(KVR_SsaShow& show, const std::string& fileName,
                                                                const std::vector<unsigned char>& content,
                                                                const std::string& directory, bool erasePreviousShow) {
  if (!KVR_StandAlone_isSafeHostPath(fileName, "project file name")) return false;
  // The show receives the address of the caller's vector. The write below runs before this method
  // returns, while that vector still exists.
  if (!show.hasCustomFile(fileName)) show.addCustomFile(fileName, &content);
  return writeSsaShow(show, directory, erasePreviousShow);
}

bool KVR_DmxSampledStandAloneInterface::writeShowAndProjectFile(KVR_SsaShow& show, const std::string& fileName,
                                                                std::istream& content, const std::string& directory,
                                                                bool erasePreviousShow) {
  if (!KVR_StandAlone_isSafeHostPath(fileName, "project file name")) return false;
  if (!show.hasCustomFile(fileName)) show.addCustomFile(fileName, &content, 0);
  return writeSsaShow(show, directory, erasePreviousShow);
}
