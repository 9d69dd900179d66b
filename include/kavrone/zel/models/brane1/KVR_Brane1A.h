#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/shows/KVR_DmxSampledStandAloneInterface.h>
#include <kavrone/shows/KVR_SsaSpecificationTemplate.h>
#include <kavrone/zel/models/brane1/KVR_Brane1.h>
#include <kavrone/zel/models/brane1/KVR_Brane1Facts.h>

#include <array>
#include <cstdint>
#include <vector>

// The family of the Brane1A model, shared by its USB and network variants:
// the 96-byte settings block (clock and network fields at the Brane1
// offsets), the settings tree, the store of the block, the conf record and
// the infrared table, the restore of the defaults, and the sampled
// stand-alone limits. Every setting written marks the settings changed, so
// the next store rewrites the block as well.
class KVR_API KVR_Brane1A : public virtual KVR_Object,
                            public virtual KVR_DmxSampledStandAloneInterface,
                            public virtual KVR_SsaSpecificationTemplate<KVR_Brane1A>,
                            public virtual KVR_Brane1 {
 public:
  static constexpr uint32_t BlockSize = kvr_brane1_facts::Brane1ABlockSize;

  // The built-in block: the Brane1 default fields, zeroes elsewhere; its
  // first 12 bytes are replaced by the device's identity when written.
  static std::array<uint8_t, BlockSize> defaultBlock();

  ~KVR_Brane1A() override;

  // Takes the first BlockSize bytes as the device's settings: the family's
  // copy, the header fields of the device; the settings count as
  // synchronised.
  virtual bool setSettingsBlock(const uint8_t* block);
  // Refuses a block shorter than BlockSize (false, error 28).
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override;
  uint32_t getSettingsBlockSize() const override { return BlockSize; }

  // Ids 2 to 8 and 11 to 16, 27 on the block, the others through KVR_Brane1.
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  // As above; every write marks the settings changed.
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;
  void createSettingItems() override;
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  bool restoreDefaultSettings(bool noRestart) override;
  // The block has no room for line timings: nothing is stored.
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override;

 protected:
  KVR_Brane1A();

  std::array<uint8_t, BlockSize> m_settingsBlock{};
};
