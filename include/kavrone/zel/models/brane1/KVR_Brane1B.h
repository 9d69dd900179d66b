#pragma once

#include <kavrone/facets/KVR_ZelSettingsInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/shows/KVR_DmxSampledStandAloneInterface.h>
#include <kavrone/shows/KVR_SsaSpecificationTemplate.h>
#include <kavrone/zel/models/brane1/KVR_Brane1.h>
#include <kavrone/zel/models/brane1/KVR_Brane1Facts.h>

#include <array>
#include <cstdint>
#include <vector>

// The family of the Brane1B model, shared by its USB and network variants:
// a 104-byte settings block that is the Brane1A block followed by the line
// timings of the two DMX universes, the settings tree (no password and no
// last-scene item), and the sampled stand-alone limits. Only a setting kept
// in the block marks the settings changed; one kept in the conf record marks
// only the record. The models store and restore (pStoreBlockAndConf and
// pRestoreBlockAndConf of KVR_Brane1 do the work).
class KVR_API KVR_Brane1B : public virtual KVR_Object,
                            public virtual KVR_DmxSampledStandAloneInterface,
                            public virtual KVR_SsaSpecificationTemplate<KVR_Brane1B>,
                            public virtual KVR_ZelSettingsInterface,
                            public KVR_Brane1 {
 public:
  static constexpr uint32_t BlockSize = kvr_brane1_facts::Brane1BBlockSize;
  // Timing values 2 to 4 of universe u, u16 each, from TimingsOffset + 6 u.
  static constexpr uint32_t TimingsOffset = 92;
  static constexpr uint32_t UniverseCount = 2;

  // The Brane1 default fields, then timings 4224, 384 and 0 for each
  // universe; the first 12 bytes are replaced by the device's identity when
  // written.
  static std::array<uint8_t, BlockSize> defaultBlock();

  ~KVR_Brane1B() override;

  // Takes the first BlockSize bytes as the device's settings: the family's
  // copy, the header fields of the device; the settings count as
  // synchronised.
  bool setSettingsBlock(const uint8_t* block);
  // Refuses a block shorter than BlockSize (false, error 28).
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override;
  uint32_t getSettingsBlockSize() const override { return BlockSize; }

  // Ids 2 to 8 and 11 to 16, 27 on the block, the others through KVR_Brane1.
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  // As above; only a block id marks the settings changed.
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;
  void createSettingItems() override;
  // Universe 0 or 1: timings 2 to 4 into the block (the first is not kept),
  // the settings marked changed. Another universe changes nothing (error 23).
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override;

 protected:
  KVR_Brane1B();

  std::array<uint8_t, BlockSize> m_settingsBlock{};
};
