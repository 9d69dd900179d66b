#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_CsaSpecification.h>

#include <cstdint>
#include <set>

class KVR_SsaShow;
class KVR_Writer;

// Which sampled file set a model takes, 0 to 3.
using KVR_SsaFileVersion = uint32_t;

// The limits of a model that plays sampled shows: pages, zones, frame rates
// and the file set, with hooks for files of its own beside the show's.
class KVR_API KVR_SsaSpecification : public virtual KVR_CsaSpecification {
 public:
  ~KVR_SsaSpecification() override;

  uint32_t getShowFormatVersion() const override { return 0; }
  uint32_t getVersion() const override { return 0x200 + getSsaFileVersion(); }

  // Used scene numbers per page.
  virtual uint16_t getScenesPerPage() const = 0;
  virtual uint16_t getMaxPageCount() const = 0;
  virtual uint16_t getMaxZoneCount() const = 0;
  virtual KVR_SsaFileVersion getSsaFileVersion() const = 0;
  // Frames per second the model plays; a new set on each call.
  virtual std::set<uint32_t> getSupportedFrequencies() const = 0;
  // A show may hold a page index without a page and a scene number without
  // content.
  virtual bool isEmptyPageOrSceneAllowed() const = 0;
  // Progress steps of model-specific files in the show directory: none here.
  virtual uint32_t getExtraShowFilesProgress(const KVR_SsaShow* show) const;
  // Called after the show's own files; writes nothing here.
  virtual bool writeExtraShowFiles(const KVR_SsaShow* show, KVR_Writer& writer, uint32_t& progress,
                                   uint32_t maxProgress) const;
  // Progress steps of model-specific files outside the show directory.
  virtual uint32_t getExtraRootFilesProgress() const;
  // Called once the show directory is complete, at the storage root; writes
  // nothing here.
  virtual bool writeExtraRootFiles(KVR_Writer& writer, uint32_t& progress, uint32_t maxProgress) const;
};

// New sampled stand-alone limits of the model of a device type id, or null for
// an id without one. The caller owns it.
KVR_API KVR_SsaSpecification* KVR_GetSampledStandAloneSpecificationsForDevice(KVR_DeviceTypeId id);
