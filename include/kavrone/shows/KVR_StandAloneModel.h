#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Endian.h>

#include <cstdint>

// The stand-alone limits of a device model, for the stand-alone limit
// templates. The values live in the model's facts row, beside the rest of
// the model's facts; this header gives only their types and the reader.

// What a stored show of the model may hold and how it is stored.
struct KVR_API KVR_CsaModelLimits {
  uint64_t showMemorySize;
  uint32_t maxScenes;
  uint32_t maxTimeTriggers;
  uint32_t maxChannels;
  uint32_t maxPortTriggers;
  Endianness endianness;
  bool erasedByFilling;
  // Computed image format 2 or 3; 0 for a sampled model.
  uint32_t showFormatVersion;
  bool automaticBlackoutScene;
  bool startsLastPlayedScene;
};

// The pages, zones, file set and frame rates of a sampled model.
struct KVR_API KVR_SsaModelLimits {
  uint16_t scenesPerPage;
  uint16_t indexesPerPage;
  uint16_t maxPages;
  uint16_t maxZones;
  uint32_t fileVersion;
  uint32_t frequencies[4];
  unsigned frequencyCount;
  bool emptyPageOrSceneAllowed;
};

// A model's limits: the computed-show ones of every stand-alone model, and
// the page ones of a sampled model (null for a computed one).
struct KVR_StandAloneLimits {
  const KVR_CsaModelLimits* csa = nullptr;
  const KVR_SsaModelLimits* ssa = nullptr;
};

// The computed-show limits of a sampled model: only the counts are its own.
// Its show lives in a file system, so the memory is a nominal 2 GiB (the real
// room is asked from the device); 255 port triggers, big-endian, no image
// format, nothing erased by filling, no automatic scenes.
constexpr KVR_CsaModelLimits KVR_SampledModelShowLimits(uint32_t scenes, uint32_t timeTriggers, uint32_t channels) {
  return {.showMemorySize = 2147483648ULL,
          .maxScenes = scenes,
          .maxTimeTriggers = timeTriggers,
          .maxChannels = channels,
          .maxPortTriggers = 255,
          .endianness = BigEndian,
          .erasedByFilling = false,
          .showFormatVersion = 0,
          .automaticBlackoutScene = false,
          .startsLastPlayedScene = false};
}

// Where a model's limits are: in the `standAlone` field of its facts row
// (`Model::Facts`). A class without a row of its own (the family class the
// USB and network variants of a model share, or a name for a firmware
// variant the library has no class for) has a plain overload beside its
// line's rows, which overload resolution prefers and argument-dependent
// lookup finds where the limits are read.
template <class Model>
constexpr const KVR_StandAloneLimits& KVR_StandAloneLimitsOf(const Model*) {
  return Model::Facts.standAlone;
}

// The limits the stand-alone templates answer for the model, read inside
// their member functions, where the model's class is complete. A model
// without computed-show limits does not compile here.
template <class Model>
struct KVR_StandAloneModel {
  static constexpr const KVR_StandAloneLimits& limits = KVR_StandAloneLimitsOf(static_cast<const Model*>(nullptr));
  static constexpr const KVR_CsaModelLimits& csa = *limits.csa;
};

// A sampled model's limits: also the page ones, which it must have.
template <class Model>
struct KVR_SampledStandAloneModel : KVR_StandAloneModel<Model> {
  static constexpr const KVR_SsaModelLimits& ssa = *KVR_StandAloneModel<Model>::limits.ssa;
};
