#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_Endian.h>

#include <cstdint>

class KVR_SceneIndex;

// The fixed limits and format choices of a device model that plays a show on
// its own: what a stored show may hold, how much memory the model offers, in
// which byte order and image format it stores a computed show, and how it
// numbers its scenes. Stateless; usable from any thread.
//
// A virtual base of the stand-alone facets, of KVR_SsaSpecification and of
// the per-model templates, so that a device object holds exactly one.
class KVR_API KVR_CsaSpecification {
 public:
  virtual ~KVR_CsaSpecification();

  // 1 for a computed model, 2 for a sampled model.
  virtual uint32_t getStandAloneType() const = 0;
  // Nominal show memory in bytes.
  virtual uint64_t getShowMemorySize() const = 0;
  virtual uint32_t getMaxSceneCount() const = 0;
  virtual uint32_t getMaxTimeTriggerCount() const = 0;
  virtual uint32_t getMaxChannelCount() const = 0;
  virtual uint32_t getMaxPortTriggerCount() const = 0;
  // Byte order of the model's binary show formats.
  virtual Endianness getEndianness() const = 0;
  // A new scene-numbering scheme of the model; the caller deletes it.
  virtual KVR_SceneIndex* createSceneIndex() const = 0;
  // Erasing the stored show fills it with 0xFF bytes instead of writing an
  // empty show.
  virtual bool isShowErasedByFilling() const = 0;
  // Computed image format 2 or 3; 0 for a sampled model.
  virtual uint32_t getShowFormatVersion() const = 0;
  // 0x100 + image format for a computed model, 0x200 + file version for a
  // sampled one.
  virtual uint32_t getVersion() const = 0;
  // A format 3 image gets a blackout scene under 0xFFFE when the show has
  // none.
  virtual bool hasAutomaticBlackoutScene() const = 0;
  // The model can start with the last played scene (0xFFFF).
  virtual bool canStartLastPlayedScene() const = 0;
  // Longest fade or wait time of a step in ms: 2,621,400 for format 2,
  // 16,777,215 for format 3, 0 otherwise.
  virtual uint32_t getMaxTime() const;
};

// New stand-alone limits of the model of a device type id, or null for an id
// without one. The caller owns it.
KVR_API KVR_CsaSpecification* KVR_GetComputedStandAloneSpecificationsForDevice(KVR_DeviceTypeId id);
