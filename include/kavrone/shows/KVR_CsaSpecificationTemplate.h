/*
 * Answers the stand-alone limit queries from constants in the model's facts row, so objects add no
 * state of their own. The format version also drives two derived results, the scene numbering and
 * the combined version number, so changing it in the row changes both.
 */
#pragma once

#include <kavrone/shows/KVR_CsaSpecification.h>
#include <kavrone/shows/KVR_SimpleSceneIndex.h>
#include <kavrone/shows/KVR_SimplestSceneIndex.h>
#include <kavrone/shows/KVR_StandAloneModel.h>

#include <new>

// The stand-alone limits of a computed model: those its facts row gives
// (KVR_StandAloneModel<Model>). A device class of the model inherits it.
template <class Model>
class KVR_CsaSpecificationTemplate : public virtual KVR_CsaSpecification {
 public:
  uint32_t getStandAloneType() const override { return 1; }
  // Limits is declared at the end of the class; member bodies may use it because they are compiled
  // as if the class were complete.
  uint64_t getShowMemorySize() const override { return Limits::csa.showMemorySize; }
  uint32_t getMaxSceneCount() const override { return Limits::csa.maxScenes; }
  uint32_t getMaxTimeTriggerCount() const override { return Limits::csa.maxTimeTriggers; }
  uint32_t getMaxChannelCount() const override { return Limits::csa.maxChannels; }
  uint32_t getMaxPortTriggerCount() const override { return Limits::csa.maxPortTriggers; }
  Endianness getEndianness() const override { return Limits::csa.endianness; }
  // Scene numbers from 1 for format 2, from 0 for format 3.
  KVR_SceneIndex* createSceneIndex() const override {
    // A failed allocation gives null instead of throwing, so callers must check the result.
    if (getShowFormatVersion() == 2) return new (std::nothrow) KVR_SimpleSceneIndex(getMaxSceneCount());
    return new (std::nothrow) KVR_SimplestSceneIndex(getMaxSceneCount());
  }
  bool isShowErasedByFilling() const override { return Limits::csa.erasedByFilling; }
  uint32_t getShowFormatVersion() const override { return Limits::csa.showFormatVersion; }
  // Format 3 gives 0x103, one of the two versions KVR_CsaShow::getMaxStepCount accepts.
  uint32_t getVersion() const override { return 0x100 + getShowFormatVersion(); }
  bool hasAutomaticBlackoutScene() const override { return Limits::csa.automaticBlackoutScene; }
  bool canStartLastPlayedScene() const override { return Limits::csa.startsLastPlayedScene; }

 private:
  using Limits = KVR_StandAloneModel<Model>;
};
