#pragma once

#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/facets/KVR_FirmwareManagementInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/shows/KVR_CsaForCsaDevices.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/shows/KVR_ZelRtc.h>
#include <kavrone/zel/common/KVR_FamilyBlock.h>
#include <kavrone/zel/common/KVR_FamilyNetworkSettings.h>
#include <kavrone/zel/models/kelto10/KVR_Kelto10Facts.h>
#include <kavrone/zeldevice/KVR_ZelDmxDevice.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The firmware holder of the Kelto10A model. Its image tables come with the
// model's USB and network variants.
class KVR_API KVR_Kelto10A_Firmware {
 public:
  virtual ~KVR_Kelto10A_Firmware() = default;
};

// What the Kelto10A's USB and network variants share: two DMX universes, a
// computed stand-alone show store, a real-time clock with a time server, the
// ESP82xx Wi-Fi module and a 200-byte settings block, whose fields this class
// maps onto the setting items.
//
// A variant derives from it first and from its transport second; the
// transport supplies the block transfers, the show transfers, the clock and
// the restart. Since the stand-alone part and the clock are virtual bases,
// the variant constructs them with itself:
//   MyVariant(...) : KVR_Object("..."), KVR_CsaForCsaDevices(this), KVR_ZelRtc(this), ... {}
// and copies every block it reads into m_settingsBlock.
//
// When the finished object is a KVR_WifiEsp82xx, the "Ethernet" items (11 to
// 16) go through the module; when it is a KVR_ZelInternetInterface, the LAN
// and remote-access items (17 to 24) are kept in the block.
//
// Threads: storeSettings and restoreDefaultSettings run under the device
// mutex; the setting values are read and stored on the host's threads
// through the setting items without a lock of this class.
class KVR_API KVR_Kelto10A : public KVR_SettingItemChanger,
                             public virtual KVR_ZelDmxDevice,
                             public virtual KVR_Kelto10A_Firmware,
                             public virtual KVR_CsaForCsaDevices,
                             public virtual KVR_CsaSpecificationTemplate<KVR_Kelto10A>,
                             public virtual KVR_ZelRtc,
                             public virtual KVR_FirmwareManagementInterface {
 public:
  static constexpr uint32_t BlockSize = kvr_kelto10_facts::Kelto10ABlockSize;
  static constexpr uint32_t MinSerialNumber = kvr_kelto10_facts::Kelto10ASerials.min;
  static constexpr uint32_t MaxSerialNumber = kvr_kelto10_facts::Kelto10ASerials.max;
  static constexpr uint32_t UniverseCount = 2;
  static constexpr uint32_t ChannelsPerUniverse = 512;
  // The channels the model's universes share.
  static constexpr uint32_t TotalChannels = 1024;
  // The timing records of universes 0 to 2 begin here, 8 bytes each.
  static constexpr uint32_t TimingsOffset = 36;
  static constexpr uint32_t TimingUniverses = 3;
  // Written by setting id 10.
  static constexpr uint32_t Id10Offset = 88;
  static constexpr KVR_FamilyBlock::ClockLayout Clock{64, 72, 80, 32, 34, 95, 94};
  // The time server of the default block.
  static constexpr const char* DefaultNtpServer = "pool.ntp.org";
  static constexpr const char* DefaultName = "Kelto10A";
  // The show version read from erased show memory: no show stored.
  static constexpr uint32_t NoShowVersion = 0x1FF;

  ~KVR_Kelto10A() override;

  // The settings block the model restores.
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();

  // What universe index may do (universes 0 and 1 get 512 channels; a
  // later index none), with input, output and RDM allowed. Always true.
  bool getUniverseConfiguration(uint32_t index, KVR_DmxUniverseConfiguration& configuration) const;

  // Setting items. A value is converted with the variant's conversions and
  // never refused; every set marks the settings changed.
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;

  // Settings facet. storeSettings first puts the starting scene into the
  // stored show (unless the show memory is erased); it fails, with the block
  // left unwritten, when that cannot be done.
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
  // Universe index 0 to 2; a later index is outside the block (error 23).
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override;

  // One peripheral, index 0 "ESP82xx"; another index gives error 23 and "".
  unsigned int getPeripheralFirmwareCount() override { return 1; }
  std::string getPeripheralName(unsigned int index) override;

 protected:
  KVR_Kelto10A();

  bool pIsOwnerConfigReady(bool force) override { return isConfigReady(force); }
  // The block's Internet passwords are secrets too.
  void pClearSecrets(std::vector<unsigned char>& block) override;

  std::array<uint8_t, BlockSize> m_settingsBlock{};
  KVR_FamilyNetworkSettings m_networkSettings{KVR_FamilyNetworkSettings::Kelto10ALayout};
  static_assert(KVR_FamilyNetworkSettings::Kelto10ALayout.end() <= BlockSize, "the network fields lie in the block");
};
