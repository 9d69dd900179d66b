/*
 * Gives show code under test a set of device limits that a test can change one field at a time.
 * The overrides backed by a field read it at each call, so a change made after construction shows
 * in the next answer. A scene index is different: it is built with the maxScenes of that moment.
 */
#pragma once

#include <new>

#include "kavrone/shows/KVR_CsaSpecification.h"
#include "kavrone/shows/KVR_SimpleSceneIndex.h"
#include "kavrone/shows/KVR_SimplestSceneIndex.h"

// Computed-model limits set field by field, for tests of shows and their
// device images. Numbering: scenes from 1 when simpleNumbering, else from 0.
struct CsaTestSpecification : public virtual KVR_CsaSpecification {
  uint32_t format = 3;
  Endianness endianness = LittleEndian;
  bool automaticBlackout = false;
  bool simpleNumbering = true;
  bool noNumbering = false;
  bool erasedByFilling = false;
  bool lastPlayed = false;
  uint64_t memory = 256 * 1024;
  uint32_t maxScenes = 99;
  uint32_t maxTriggers = 64;
  uint32_t maxChannels = 512;

  uint32_t getStandAloneType() const override { return 1; }
  uint64_t getShowMemorySize() const override { return memory; }
  uint32_t getMaxSceneCount() const override { return maxScenes; }
  uint32_t getMaxTimeTriggerCount() const override { return maxTriggers; }
  uint32_t getMaxChannelCount() const override { return maxChannels; }
  uint32_t getMaxPortTriggerCount() const override { return 8; }
  Endianness getEndianness() const override { return endianness; }
  KVR_SceneIndex* createSceneIndex() const override {
    // Checked before simpleNumbering, which is true by default, so setting noNumbering alone is
    // enough to get no index.
    if (noNumbering) return nullptr;
    if (simpleNumbering) return new (std::nothrow) KVR_SimpleSceneIndex(maxScenes);
    return new (std::nothrow) KVR_SimplestSceneIndex(maxScenes);
  }
  bool isShowErasedByFilling() const override { return erasedByFilling; }
  uint32_t getShowFormatVersion() const override { return format; }
  // Follows format: the default 3 gives 0x103.
  uint32_t getVersion() const override { return 0x100 + format; }
  bool hasAutomaticBlackoutScene() const override { return automaticBlackout; }
  bool canStartLastPlayedScene() const override { return lastPlayed; }
};
