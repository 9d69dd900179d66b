#pragma once

#include <kavrone/shows/KVR_PageSceneIndex.h>
#include <kavrone/shows/KVR_SsaSpecification.h>
#include <kavrone/shows/KVR_StandAloneModel.h>

#include <new>

// The stand-alone limits of a sampled model: those its facts row gives
// (KVR_SampledStandAloneModel<Model>). A device class of the model inherits it.
template <class Model>
class KVR_SsaSpecificationTemplate : public virtual KVR_CsaSpecification, public virtual KVR_SsaSpecification {
 public:
  uint32_t getStandAloneType() const override { return 2; }
  uint64_t getShowMemorySize() const override { return Limits::csa.showMemorySize; }
  uint32_t getMaxSceneCount() const override { return Limits::csa.maxScenes; }
  uint32_t getMaxTimeTriggerCount() const override { return Limits::csa.maxTimeTriggers; }
  uint32_t getMaxChannelCount() const override { return Limits::csa.maxChannels; }
  uint32_t getMaxPortTriggerCount() const override { return Limits::csa.maxPortTriggers; }
  Endianness getEndianness() const override { return Limits::csa.endianness; }
  // Scene numbers in pages of the model.
  KVR_SceneIndex* createSceneIndex() const override {
    return new (std::nothrow) KVR_PageSceneIndex(getMaxSceneCount(), getScenesPerPage(), getIndexesPerPage());
  }
  bool isShowErasedByFilling() const override { return Limits::csa.erasedByFilling; }
  bool hasAutomaticBlackoutScene() const override { return Limits::csa.automaticBlackoutScene; }
  bool canStartLastPlayedScene() const override { return Limits::csa.startsLastPlayedScene; }

  uint16_t getScenesPerPage() const override { return Limits::ssa.scenesPerPage; }
  uint16_t getMaxPageCount() const override { return Limits::ssa.maxPages; }
  uint16_t getMaxZoneCount() const override { return Limits::ssa.maxZones; }
  KVR_SsaFileVersion getSsaFileVersion() const override { return Limits::ssa.fileVersion; }
  std::set<uint32_t> getSupportedFrequencies() const override {
    return std::set<uint32_t>(Limits::ssa.frequencies, Limits::ssa.frequencies + Limits::ssa.frequencyCount);
  }
  bool isEmptyPageOrSceneAllowed() const override { return Limits::ssa.emptyPageOrSceneAllowed; }
  // Scene numbers reserved per page.
  virtual uint16_t getIndexesPerPage() const { return Limits::ssa.indexesPerPage; }

 private:
  using Limits = KVR_SampledStandAloneModel<Model>;
};
