#pragma once

#include <kavrone/facets/KVR_EthernetInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/shows/KVR_DmxSampledStandAloneInterface.h>
#include <kavrone/shows/KVR_SsaSpecificationTemplate.h>
#include <kavrone/shows/KVR_ZelRtc.h>
#include <kavrone/zel/common/KVR_FamilyBlock.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7Facts.h>
#include <kavrone/zeldevice/KVR_ZelDmxDevice.h>

#include <array>
#include <cstdint>
#include <vector>

// The firmware holder of the Kelto7C. Its images and versions per channel
// come with the model's USB variant.
class KVR_Kelto7C_Firmware {};

// What the variants of the Kelto7C share: three DMX universes, a sampled
// show, a clock without time server and an Ethernet port, all kept in a
// 115-byte settings block. The model has no "Name" item and no configuration
// file: its name is reached through getName and setName only.
//
// Block from byte 32: summer and winter dates at 32 and 34, the timings of
// universes 0 to 2 at 36 (four u16 each), the time zone at 64, latitude and
// longitude at 72 and 80, Ethernet enabled and DHCP at 92 and 93, address,
// mask and gateway at 94, 98 and 102.
//
// The setting operations take no lock of their own (the items are the
// host's way in); store and restore run under the device mutex.
class KVR_API KVR_Kelto7C : public KVR_SettingItemChanger,
                            public KVR_Kelto7C_Firmware,
                            public virtual KVR_ZelDmxDevice,
                            public virtual KVR_DmxSampledStandAloneInterface,
                            public virtual KVR_SsaSpecificationTemplate<KVR_Kelto7C>,
                            public virtual KVR_ZelRtc,
                            public virtual KVR_EthernetInterface {
 public:
  static constexpr uint32_t BlockSize = kvr_kelto7_facts::Kelto7CBlockSize;
  static constexpr uint32_t MinSerialNumber = kvr_kelto7_facts::Kelto7BSerials.min;
  static constexpr uint32_t MaxSerialNumber = kvr_kelto7_facts::Kelto7BSerials.max;
  static constexpr uint32_t UniverseCount = 3;
  static constexpr uint32_t TimingsOffset = 36;
  static constexpr uint32_t EthernetOffset = 92;
  static constexpr KVR_FamilyBlock::ClockLayout Clock{64, 72, 80, 32, 34};

  // The variant passes its own device part.
  explicit KVR_Kelto7C(KVR_ZelDevice* device);
  ~KVR_Kelto7C() override;

  // The block restoreDefaultSettings writes (bytes 0 to 11 are the device's
  // when written).
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // Clock ids 2 to 6 of the block; other ids leave value untouched (false).
  bool getLocationSettingValue(uint32_t id, KVR_Variant& value);
  bool setLocationSettingValue(uint32_t id, const KVR_Variant& value);

  // Ids 2 to 6 and 11 to 15; any other id (0 included) is left untouched.
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  // Changes ids 2 to 6 and 11 to 15; every id marks the settings changed.
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // Writes the block while it differs from the device's, then restarts the
  // device unless noRestart.
  bool storeSettings(bool noRestart) override;
  // Always writes the default block; then, unless noRestart, restarts the
  // device and reads its settings again.
  bool restoreDefaultSettings(bool noRestart) override;
  // The clock items (without time server), then the Ethernet items when the
  // finished device has the settings-backed Ethernet facet.
  void createSettingItems() override;

  // Also the USB model's: its row leaves these to the family.
  uint32_t getMinSerialNumber() const override { return MinSerialNumber; }
  uint32_t getMaxSerialNumber() const override { return MaxSerialNumber; }
  uint32_t getSettingsBlockSize() const override { return BlockSize; }
  // Refuses (error 28) a block shorter than the model's.
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override;
  // Universes 0 to 2; another index gives error 23.
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override;

  // No peripheral.
  unsigned int getPeripheralFirmwareCount() override { return 0; }
  std::string getPeripheralName(unsigned int index) override;

 protected:
  std::array<uint8_t, BlockSize> m_settingsBlock{};

 private:
  KVR_ZelDevice* m_device;
};
