/*
 * Checks shows against the limits of a stand-alone interface, and builds and writes the empty and
 * demo shows. The demo shows are tables of scenes that pWriteDemo turns into a temporary show,
 * passes to writeShow and then cleans up. Scene numbers come from the index that the interface
 * itself creates. Progress of writing and reading goes out to the registered listeners.
 */
#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"

#include <memory>
#include <new>

#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_SceneIndex.h"
#include "runtime/KVR_Fail.h"

namespace {

// The three values must stay consecutive, because pWriteDemo computes a channel's type as Red plus
// 0, 1 or 2.
constexpr sslChannelType Red = 25;
constexpr sslChannelType Green = 26;
constexpr sslChannelType Blue = 27;

}  // namespace

// One row of a demo table. Both times are in milliseconds and apply to each step of the scene.
struct KVR_DmxComputedStandAloneInterface::DemoScene {
  const char16_t* name;
  unsigned fade;
  unsigned wait;
  // The lit channel types of each step.
  std::vector<std::vector<sslChannelType>> steps;
};

KVR_DmxComputedStandAloneInterface::KVR_DmxComputedStandAloneInterface()
    : KVR_Object("KVR_DmxComputedStandAloneInterface"),
      KVR_Mutex(KVR_Mutex::Mode1),
      KVR_Interface(KVR_InterfaceType_DmxComputedStandAlone) {}

KVR_DmxComputedStandAloneInterface::~KVR_DmxComputedStandAloneInterface() = default;

// Returns at the first check that fails, so the error set is that of the earliest failing one. The
// cheap counts come first and the walk through the scenes last.
bool KVR_DmxComputedStandAloneInterface::checkShow(const KVR_CsaShow& show) const {
  KVR_CsaShow& walked = const_cast<KVR_CsaShow&>(show);  // the walks only stamp trigger scene numbers
  if (show.getSceneCount() == 0) return KVR_SET_ERROR(KVR_Error_ShowEmpty, ""), false;
  if (walked.getTimeTriggerList().size() > getMaxTimeTriggerCount())
    return KVR_SET_ERROR(KVR_Error_TooManyTimeTriggers, ""), false;
  if (show.getSceneCount() > getMaxSceneCount()) return KVR_SET_ERROR(KVR_Error_TooManyScenes, ""), false;
  if (show.getChannelsCount() > getMaxChannelCount()) return KVR_SET_ERROR(KVR_Error_CsaShowTooManyChannels, ""), false;
  // Version 0x102 does not accept a show whose first scene has number 0.
  if (getVersion() == 0x102 && show.begin() != show.end() && show.begin()->first == 0) {
    return KVR_SET_ERROR(KVR_Error_CsaShowEmptyScene, ""), false;
  }
  std::unique_ptr<KVR_SceneIndex> index(createSceneIndex());
  if (!index) return KVR_SET_ERROR(KVR_Error_InternalError, ""), false;
  return !show.containsEmptyScenes(index.get());
}

bool KVR_DmxComputedStandAloneInterface::writeShowAndProjectFile(KVR_CsaShow& show, const std::string& fileName,
                                                                 const std::vector<unsigned char>& content,
                                                                 const std::string& directory) {
  // The file goes into the caller's own show, not a copy, and has to be there before the show is
  // written.
  show.addCustomFile(fileName, &content);
  return writeShow(show, directory, true);
}

bool KVR_DmxComputedStandAloneInterface::writeShowAndProjectFile(KVR_CsaShow& show, const std::string& fileName,
                                                                 std::istream& content, const std::string& directory) {
  show.addCustomFile(fileName, &content, 0);
  return writeShow(show, directory, true);
}

bool KVR_DmxComputedStandAloneInterface::writeEmptyShow() {
  std::unique_ptr<KVR_CsaShow> show(KVR_CsaShow::buildEmptyShow(*this));
  if (!show) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  bool written = writeShow(*show, DefaultProjectDirectory(), true);
  // Runs whether or not the write worked; the unique_ptr then deletes the show object itself.
  show->deleteAndCleanContents();
  return written;
}

// A result of 0 can come with or without an error: versions 0x200 to 0x203 set
// KVR_Error_NotSupported, other unlisted versions set nothing here.
unsigned KVR_DmxComputedStandAloneInterface::getMaxStepCount(unsigned channelCount, unsigned sceneCount) {
  uint32_t version = getVersion();
  if (version == 0x102 || version == 0x103) {
    return KVR_CsaShow::getMaxStepCount(static_cast<unsigned>(getMaxShowSize() & 0xFFFFFFFFU), this, channelCount,
                                        sceneCount);
  }
  if (version >= 0x200 && version <= 0x203) KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return 0;
}

namespace {

// Neighbouring steps differ by one colour, and the last leads back to the first. The same list
// therefore jumps with no fade in "Chaser" and flows without a pause in "Rainbow".
const std::vector<std::vector<sslChannelType>> ColourSteps{{Red},         {Red, Green}, {Green},
                                                           {Green, Blue}, {Blue},       {Blue, Red}};

}  // namespace

bool KVR_DmxComputedStandAloneInterface::writeDemoShow() {
  return pWriteDemo({{u"Red", 1000, 1000, {{Red}}},
                     {u"Green", 1000, 1000, {{Green}}},
                     {u"Blue", 1000, 1000, {{Blue}}},
                     {u"Yellow", 1000, 1000, {{Red, Green}}},
                     {u"Cyan", 1000, 1000, {{Green, Blue}}},
                     {u"Magenta", 1000, 1000, {{Red, Blue}}},
                     {u"Chaser", 0, 1000, ColourSteps},
                     {u"Rainbow", 1000, 0, ColourSteps}});
}

// Despite the shorter list, this writes to the interface just as writeDemoShow does.
bool KVR_DmxComputedStandAloneInterface::buildDemoShow() {
  return pWriteDemo({{u"White", 1000, 1000, {{Red, Green, Blue}}},
                     {u"Red", 1000, 1000, {{Red}}},
                     {u"Green", 1000, 1000, {{Green}}},
                     {u"Blue", 1000, 1000, {{Blue}}},
                     {u"Chaser", 0, 1000, ColourSteps},
                     {u"Rainbow", 1000, 0, ColourSteps}});
}

// Channel types are set before any step is made, because setValueToChannelOfType finds its
// channels by type. Channels of other colours keep the 0 they were constructed with.
bool KVR_DmxComputedStandAloneInterface::pWriteDemo(const std::vector<DemoScene>& scenes) {
  unsigned channels = getMaxChannelCount();
  KVR_CsaShow show(channels, 1);
  for (unsigned i = 0; i < channels; ++i) {
    KVR_ChannelSetting& setting = show.channelSetting(i);
    setting.setFadeFlag(true);
    setting.setDimmerFlag(true);
    // The colour pattern starts again with every universe.
    setting.setChannelType(Red + static_cast<sslChannelType>((i % 512) % 3));
  }
  std::unique_ptr<KVR_SceneIndex> index(createSceneIndex());
  if (!index) {
    // No scene has been added at this point, so there is nothing to clean up, unlike in the
    // failures below.
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  for (const DemoScene& demo : scenes) {
    auto* scene = new (std::nothrow) KVR_CsaScene(&show);
    if (!scene) {
      show.deleteAndCleanContents();
      return KVR_FAIL(KVR_Error_OutOfMemory, "");
    }
    scene->setName(KVR_WString(demo.name));
    scene->setFadeTransition(true);
    // The show gets the scene before its steps are made, so that cleaning up the show after a
    // failed step also covers this scene.
    show.setScene(index->getIndexAndNext(), scene);
    for (const std::vector<sslChannelType>& lit : demo.steps) {
      auto* step = new (std::nothrow) KVR_CsaStep(&show);
      if (!step) {
        show.deleteAndCleanContents();
        return KVR_FAIL(KVR_Error_OutOfMemory, "");
      }
      // 1000 ms is exactly 25 ticks, so the demo fade times lose nothing to rounding.
      step->setFadeTime(demo.fade);
      step->setWaitTime(demo.wait);
      for (sslChannelType type : lit) step->setValueToChannelOfType(type, 255);
      scene->addStep(step);
    }
  }
  bool written = writeShow(show, DefaultProjectDirectory(), true);
  // The show is a local object that refers to scenes and steps made with new, so they are released
  // here after the write, whatever its result.
  show.deleteAndCleanContents();
  return written;
}

KVR_Variant KVR_DmxComputedStandAloneInterface::getOutputOptimizationVariant(unsigned choice) {
  if (choice == 0) return KVR_Variant(KVR_NamedVariant(KVR_WString(u"Optimize Color Quality"), KVR_Variant(0)));
  if (choice == 1) return KVR_Variant(KVR_NamedVariant(KVR_WString(u"Optimize Lumen Output"), KVR_Variant(1)));
  // An unknown choice gives an empty named variant, not an error.
  return KVR_Variant(KVR_NamedVariant());
}

std::vector<KVR_Variant> KVR_DmxComputedStandAloneInterface::getOutputOptimizationChoices() {
  // The position in the list equals the choice number, and also the value stored in the variant.
  return {getOutputOptimizationVariant(0), getOutputOptimizationVariant(1)};
}

// Reports writing progress; pCallProgressListeners2 takes the same arguments but reports reading.
void KVR_DmxComputedStandAloneInterface::pCallProgressListeners1(KVR_Device* sender, uint32_t progress,
                                                                 uint32_t maxProgress, const KVR_WString& text) {
  m_progressListeners.emit(&CallBackOnProgress::onStandAloneWritingProgress, sender, progress, maxProgress, text);
}

void KVR_DmxComputedStandAloneInterface::pCallProgressListeners2(KVR_Device* sender, uint32_t progress,
                                                                 uint32_t maxProgress, const KVR_WString& text) {
  m_progressListeners.emit(&CallBackOnProgress::onStandAloneReadingProgress, sender, progress, maxProgress, text);
}
