#pragma once

#include <kavrone/facets/KVR_FirmwareManagementInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/runtime/values/KVR_SettingUids.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/shows/KVR_CsaForCsaDevices.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/shows/KVR_ZelRtc.h>
#include <kavrone/zel/common/KVR_FamilyBlock.h>
#include <kavrone/zel/common/KVR_FamilyNetworkSettings.h>
#include <kavrone/zel/common/KVR_SceneKeySettings.h>
#include <kavrone/zel/models/brane5/KVR_Brane5Facts.h>
#include <kavrone/zeldevice/KVR_ZelDmxDevice.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The firmware holder of the Brane5A model. It carries no data: the images
// and versions per channel come with the model's USB and network classes.
class KVR_API KVR_Brane5A_Firmware {};

// What the USB and network variants of the Brane5A wall controller share: its
// 208-byte settings block and the settings kept there (centre key, scene
// parameters, indicator LEDs, white handling, clock), the computed-show
// limits, the two peripherals (the ESP82xx Wi-Fi module and the touch-key
// controller) and the model's key-name vocabulary.
//
// A variant derives from this class first and from its transport second; it
// reads the block into m_settingsBlock and supplies the show transfers, the
// clock and the restart. Since the show and clock facets are virtual bases,
// the finished class constructs them with itself as the device:
//   KVR_CsaForCsaDevices(this), KVR_ZelRtc(this).
//
// Threads: storeSettings, restoreDefaultSettings and the first
// getStateKeyIndexMap run under the device mutex; the setting accessors take
// no lock of their own (the host calls them through the setting items).
class KVR_API KVR_Brane5A : public KVR_SettingItemChanger,
                            public virtual KVR_ZelDmxDevice,
                            public virtual KVR_Brane5A_Firmware,
                            public virtual KVR_CsaForCsaDevices,
                            public virtual KVR_CsaSpecificationTemplate<KVR_Brane5A>,
                            public virtual KVR_ZelRtc,
                            public virtual KVR_FirmwareManagementInterface {
 public:
  static constexpr uint32_t BlockSize = kvr_brane5_facts::Brane5ABlockSize;
  static constexpr uint32_t MinSerialNumber = kvr_brane5_facts::Brane5ASerials.min;
  static constexpr uint32_t MaxSerialNumber = kvr_brane5_facts::Brane5ASerials.max;

  // The setting ids of the maker's scene-key controllers (10 is the white
  // handling of RGBW output).
  using enum KVR_SceneKeySettings::SettingUid;
  using SettingUid = KVR_SceneKeySettings::SettingUid;

  // Block offsets of the family's fields.
  static constexpr uint32_t TimingsOffset = 36;
  static constexpr uint32_t TimingUniverses = 3;
  static constexpr uint32_t CenterButtonOffset = 89;
  static constexpr uint32_t SceneParameterModeOffset = 90;
  static constexpr uint32_t ResetColorOffset = 91;
  static constexpr uint32_t LedLevelOffset = 94;
  static constexpr uint32_t LedFlagsOffset = 96;
  static constexpr uint32_t WhiteOffset = 97;
  // Where the block keeps the clock settings.
  static constexpr KVR_FamilyBlock::ClockLayout Clock{64, 72, 80, 32, 34, 101, 100};
  // A scene LED level the list does not hold.
  static constexpr uint16_t NoLedLevel = 0xFFFF;

  // The model's keys in index order, and the live-state values the device
  // reports, in the order the device sends them.
  static constexpr uint32_t KeyCount = 13;
  static constexpr const char* KeyNames[KeyCount] = {"On/Off",  "Scene 1", "Scene 2", "Scene 3", "Scene 4",
                                                     "Scene 5", "Scene 6", "Hand",    "Sat -",   "Sat +",
                                                     "Dim -",   "Dim +",   "Slider"};
  static constexpr uint32_t StateValueCount = 9;
  static constexpr const char* StateValueNames[StateValueCount] = {"Version",     "Authenticated", "Led Scene 1",
                                                                   "Led Scene 2", "Led Scene 3",   "Led Scene 4",
                                                                   "Led Scene 5", "Led Scene 6",   "Led RGBColor"};

  ~KVR_Brane5A() override;

  // The built-in block restoreDefaultSettings writes (serial number and
  // header words are the device's when written).
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // The three scene-parameter modes 0, 1, 2; a mode outside them is an empty
  // choice (empty name, invalid value).
  static std::vector<KVR_Variant> getSceneParameterModeChoices();
  static KVR_Variant sceneParameterModeChoice(int mode);

  // Each key name with its index; built once, under the device mutex, and
  // kept for the object's lifetime.
  const std::map<std::string, uint32_t>& getStateKeyIndexMap();

  // Setting items.
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // Settings facet.
  // Puts the held start scene into the stored show first (unless the show
  // memory is erased), then writes the block when it changed.
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  bool reloadSettings() override;
  bool restoreDefaultSettings(bool noRestart) override;
  void createSettingItems() override;

  // Device base (also the USB model's: its row leaves these to the family).
  uint32_t getMinSerialNumber() const override { return MinSerialNumber; }
  uint32_t getMaxSerialNumber() const override { return MaxSerialNumber; }
  uint32_t getSettingsBlockSize() const override { return BlockSize; }
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override;
  // Universes 0 to 2 have their timings in the block; another index gives
  // error 23 and changes nothing.
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override;

  // Peripherals: 0 "ESP82xx", 1 "Capsens"; another index gives error 23 and
  // an empty name.
  unsigned int getPeripheralFirmwareCount() override { return 2; }
  std::string getPeripheralName(unsigned int index) override;

 protected:
  KVR_Brane5A();

  std::array<uint8_t, BlockSize> m_settingsBlock{};
  // A block handed to another library instance carries no password: the
  // header's and the two Internet passwords are zeroed.
  void pClearSecrets(std::vector<unsigned char>& block) override;
  // The Ethernet items (through the Wi-Fi module) and the LAN and remote
  // items (through the Internet facet), at this family's offsets.
  KVR_FamilyNetworkSettings m_networkSettings{KVR_FamilyNetworkSettings::Brane5ALayout};
  static_assert(KVR_FamilyNetworkSettings::Brane5ALayout.end() <= BlockSize, "the network fields lie in the block");

 private:
  KVR_Variant pLedLevel();

  std::map<std::string, uint32_t> m_keyIndexMap;
  bool m_keyIndexMapBuilt = false;
};
