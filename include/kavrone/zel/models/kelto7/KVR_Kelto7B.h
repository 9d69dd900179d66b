#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/shows/KVR_DmxSampledStandAloneInterface.h>
#include <kavrone/shows/KVR_SsaSpecificationTemplate.h>
#include <kavrone/zel/common/KVR_FamilyBlock.h>
#include <kavrone/zel/common/KVR_FamilyConfFile.h>
#include <kavrone/zel/common/KVR_TesminSettings.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7Facts.h>
#include <kavrone/zeldevice/KVR_ZelDmxDevice.h>

#include <array>
#include <cstdint>
#include <vector>

class KVR_SettingItem;

// The firmware holder of the Kelto7B. Its images and versions per channel
// come with the model's variants.
class KVR_Kelto7B_Firmware {};

// What the variants of the Kelto7B share: three DMX universes, a sampled
// show stored as files in "Show1", the infrared remote, a 112-byte settings
// block and the starting and triggering settings kept in the file
// "Show1\conf.ini" (a 13-byte record, loaded on first use).
//
// Block from byte 32: summer and winter dates at 40 and 42, the time zone at
// 48, latitude and longitude at 56 and 64, the timings of universes 0 to 2 at
// 72 (four u16 each), Ethernet enabled and DHCP at 96 and 97, address, mask
// and gateway at 98, 102 and 106.
//
// The clock and the Ethernet facet belong to the variants that have them;
// the settings tree asks the finished device for them. The variants also
// store and restore the settings (block, configuration file, infrared
// table), with the steps offered here.
//
// The setting operations take no lock of their own (the items are the
// host's way in); the variants store under the device mutex.
class KVR_API KVR_Kelto7B : public KVR_TesminSettings,
                            public KVR_SettingItemChanger,
                            public KVR_Kelto7B_Firmware,
                            public virtual KVR_ZelDmxDevice,
                            public virtual KVR_DmxSampledStandAloneInterface,
                            public virtual KVR_SsaSpecificationTemplate<KVR_Kelto7B> {
 public:
  static constexpr uint32_t BlockSize = kvr_kelto7_facts::Kelto7BBlockSize;
  static constexpr uint32_t MinSerialNumber = kvr_kelto7_facts::Kelto7BSerials.min;
  static constexpr uint32_t MaxSerialNumber = kvr_kelto7_facts::Kelto7BSerials.max;
  static constexpr uint32_t UniverseCount = 3;
  static constexpr uint32_t TimingsOffset = 72;
  static constexpr uint32_t EthernetOffset = 96;
  static constexpr KVR_FamilyBlock::ClockLayout Clock{48, 56, 64, 40, 42};
  static constexpr uint32_t ConfRecordLength = 13;
  // A forced fade time counts in units of 40 ms.
  static constexpr uint32_t FadeUnitsPerSecond = 25;

  // The settings kept in "Show1\conf.ini".
  enum SettingId : uint32_t {
    SUID_StartingSceneEnabled = 28,
    SUID_StartingSceneNumber = 29,
    SUID_StartOnLastScene = 30,
    SUID_SimulateLastDateTimeTrigger = 31,
    SUID_TimeCalendarTriggering = 32,
    SUID_IrTriggering = 33,
    SUID_PortsTriggering = 34,
    SUID_PortsReplay = 35,
    SUID_PortsBinary = 36,
    SUID_PagesPriority = 37,
    SUID_SceneFadeEnabled = 38,
    SUID_ForceSceneFadeTime = 39,
    SUID_ForceSceneFadeTimeDuration = 40,
    SUID_DimmerEnabled = 41,
  };

  KVR_Kelto7B();
  ~KVR_Kelto7B() override;

  // The record used when the device has no usable "Show1\conf.ini".
  static const uint8_t* defaultConfRecord();

  // The clock ids 2 to 6 of a block of this layout, which the Kelto7A shares;
  // other ids leave value untouched (false).
  static bool getLocationSettingValue(const uint8_t* block, uint32_t id, KVR_Variant& value);
  static bool setLocationSettingValue(uint8_t* block, uint32_t id, const KVR_Variant& value);
  // The same on this family's block.
  bool getLocationSettingValue(uint32_t id, KVR_Variant& value);
  bool setLocationSettingValue(uint32_t id, const KVR_Variant& value);

  // The variant's loader: copies the BlockSize bytes it read into the
  // family's copy (and takes the header into the device part).
  virtual bool setSettingsBlock(const uint8_t* block) = 0;

  // Ids 0, 2 to 6, 11 to 15 and 28 to 41; any other id is left untouched.
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  // Changes those ids; every id marks the settings changed.
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // Loads "Show1\conf.ini" again, then the block while it is not the
  // device's.
  bool reloadSettings() override;
  // The clock items (without time server) when the finished device is a
  // clock, the Ethernet items when it has the settings-backed Ethernet
  // facet, then "Name" and the configuration items.
  void createSettingItems() override;

  // Also the USB model's: its row leaves these to the family.
  uint32_t getMinSerialNumber() const override { return MinSerialNumber; }
  uint32_t getMaxSerialNumber() const override { return MaxSerialNumber; }
  uint32_t getSettingsBlockSize() const override { return BlockSize; }
  // Refuses (error 28) a block shorter than the model's; else setSettingsBlock.
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override;
  // Universes 0 to 2; another index gives error 23.
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override;

  // No peripheral.
  unsigned int getPeripheralFirmwareCount() override { return 0; }
  std::string getPeripheralName(unsigned int index) override;

  // Whether a configuration setting changed since the record was loaded or
  // written.
  bool isConfigurationChanged() const { return m_conf.isChanged(); }

 protected:
  // The store of the variants, under the device mutex: the block while it
  // is not the device's (guarded writer), the record as "Show1\conf.ini"
  // when a configuration setting changed, the pending infrared table; then,
  // when anything was written and unless noRestart, a restart whose result
  // is returned. Stops with false at the first failure.
  bool pStoreSettings(bool noRestart);
  // The restore of the variants, under the device mutex: the variant's
  // default block (bytes 0 to 11 become the device's), the default record as
  // the file, the pending infrared table; then, unless noRestart, a restart
  // and reloadSettings.
  bool pRestoreDefaultSettings(const uint8_t* defaults, bool noRestart);

  std::array<uint8_t, BlockSize> m_settingsBlock{};

 private:
  // Writes the record as "Show1\conf.ini" when a configuration setting
  // changed and sets changed; false with the file manager's error (the
  // record stays marked).
  bool pStoreConfiguration(bool& changed);
  // The default record becomes the record and is written as the file.
  bool pRestoreDefaultConfiguration();
  // The record, loaded from the device the first time it is needed.
  uint8_t* pConfiguration();
  // The duration item is usable exactly while a fade time is forced.
  void pUpdateFadeDurationItem(KVR_SettingItem* item);
  bool pIsFadeTimeForced();
  void pGetConfigurationValue(uint32_t id, KVR_Variant& value);
  void pSetConfigurationValue(uint32_t id, const KVR_Variant& value);

  KVR_FamilyConfFile m_conf;
};
