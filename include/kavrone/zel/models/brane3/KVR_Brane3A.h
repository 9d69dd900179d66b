#pragma once

#include <kavrone/facets/KVR_EthernetInterface.h>
#include <kavrone/facets/KVR_InternetInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/runtime/values/KVR_SettingUids.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/shows/KVR_DmxSampledStandAloneInterface.h>
#include <kavrone/shows/KVR_SsaSpecificationTemplate.h>
#include <kavrone/shows/KVR_ZelRtc.h>
#include <kavrone/zel/common/KVR_FamilyConfFile.h>
#include <kavrone/zel/models/brane3/KVR_Brane3Facts.h>
#include <kavrone/zeldevice/KVR_ZelDmxDevice.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KVR_SettingItem;
class KVR_SsaShow;
class KVR_Writer;

// The firmware holder of the Brane3A; its image tables come with the model
// variants.
class KVR_Brane3A_Firmware {};

// The settings of the Brane3A stand-alone controller (display, touch keys,
// clock, Ethernet, remote access), shared by its USB and network variants.
//
// Two stores: the 236-byte settings block the device keeps (of which a
// device sends and takes 140, 204 or 236 bytes by firmware version), and
// the 116-byte record of the file "Show1\conf.ini" on the device's storage,
// loaded on first use. The device base's synchronised flag marks the block,
// the record keeps its own changed mark; storeSettings writes only what
// changed and restarts the device only when something was written.
//
// Which items exist depends on the firmware version: "M Lock control" above
// 0x101, the time-server items from 0x104, "T Ports binary mode" and "T Ports
// replay" above 0x200, the Internet items from 0x200 (UPnP from 0x210). The
// time server is a name from 0x210, an IPv4 address before.
//
// The passwords of remote access (ids 19 and 21) are UTF-8 fields of at most
// 32 bytes; they are never logged, and they are zeroed in a block handed to
// another library instance.
//
// A written show gets pictures for the controller's display: the scene and
// zone names rendered with the default font ("SceneName_105x20.bmp",
// "ZoneName_105x20.bmp", 106 pixels wide, 20 rows a name, 16 bits per pixel)
// and, from firmware 0x102, the ready-made label pictures of the resource
// file "images.xrc" under "Language\".
//
// Threads: loading the record, storing, restoring and building the key map
// run under the device mutex; the setting getters and setters take it only
// to load the record, and never hold it while they touch setting items. The
// pictures are written on the thread that writes the show, without a lock of
// their own.
class KVR_API KVR_Brane3A : public KVR_SettingItemChanger,
                            public virtual KVR_ZelDmxDevice,
                            public virtual KVR_DmxSampledStandAloneInterface,
                            public virtual KVR_SsaSpecificationTemplate<KVR_Brane3A>,
                            public virtual KVR_ZelRtc,
                            public virtual KVR_EthernetInterface,
                            public virtual KVR_InternetInterface,
                            public KVR_Brane3A_Firmware {
 public:
  static constexpr uint32_t BlockSize = kvr_brane3_facts::Brane3ABlockSize;
  static constexpr uint32_t ConfSize = 116;
  static constexpr uint32_t MinSerialNumber = kvr_brane3_facts::Brane3ASerials.min;
  static constexpr uint32_t MaxSerialNumber = kvr_brane3_facts::Brane3ASerials.max;
  // Longest password the block holds, in UTF-8 bytes.
  static constexpr uint32_t PasswordCapacity = 32;

  // Setting ids of the family, all kept in "Show1\conf.ini".
  enum SettingId : uint32_t {
    SUID_Brane3A_OffEnable = 28,
    SUID_Brane3A_PauseEnable = 29,
    SUID_Brane3A_StopEnable = 30,
    SUID_Brane3A_FadeConfig = 32,
    SUID_Brane3A_TimeEnable = 33,
    SUID_Brane3A_PortsEnable = 34,
    SUID_Brane3A_PortsBinaryMode = 35,
    SUID_Brane3A_PortsReplay = 36,
    SUID_Brane3A_Rs232Enable = 37,
    SUID_Brane3A_UdpEnable = 38,
    SUID_Brane3A_IrEnable = 39,
    SUID_Brane3A_FadeTime = 40,
    SUID_Brane3A_LockControl = 41,
    SUID_Brane3A_LtpMode = 42,
    SUID_Brane3A_SimulateLastTrigger = 44,
    SUID_Brane3A_SceneOffEnable = 45,
    SUID_Brane3A_DimmerModeEnable = 46,
    SUID_Brane3A_SpeedModeEnable = 47,
    SUID_Brane3A_ColorModeEnable = 48,
    SUID_Brane3A_SceneModeEnable = 49,
    SUID_Brane3A_ArrowsDimmerEnable = 50,
    SUID_Brane3A_ArrowsSpeedEnable = 51,
    SUID_Brane3A_ArrowsColorEnable = 52,
    SUID_Brane3A_ArrowsSceneEnable = 54,
    SUID_Brane3A_PalletDimmerEnable = 55,
    SUID_Brane3A_PalletSpeedEnable = 56,
    SUID_Brane3A_PalletColorEnable = 57,
    SUID_Brane3A_PalletSceneEnable = 58,
    SUID_Brane3A_FirstStartScene = 59,
    SUID_Brane3A_PalletDefault = 60,
    SUID_Brane3A_ArrowsDefault = 61,
    SUID_Brane3A_ModeDefault = 62,
    SUID_Brane3A_AutoModeTime = 63,
    SUID_Brane3A_DisplayTime = 65,
    SUID_Brane3A_AutoMode = 66,
    SUID_Brane3A_ImageEnable = 67,
    SUID_Brane3A_ImageFull = 68,
    SUID_Brane3A_ImageTime = 69,
    SUID_Brane3A_SleepEnable = 70,
    SUID_Brane3A_SleepTime = 71,
    SUID_Brane3A_BrightNormal = 72,
    SUID_Brane3A_BrightSleep = 73,
    SUID_Brane3A_SceneTrigger = 75,
    SUID_Brane3A_BrightLed = 76,
    SUID_Brane3A_Dimmer100 = 77,
    SUID_Brane3A_UsbInit = 80,
    SUID_Brane3A_SensitiveAutoTime = 82,
    SUID_Brane3A_HighSense = 83,
    SUID_Brane3A_Language = 84,
    SUID_Brane3A_SyncBlackOut = 85,
    SUID_Brane3A_BlackoutPort = 88,
    SUID_Brane3A_FirstStartMode = 89,
    SUID_Brane3A_SettingManagement = 90,
  };

  // The choice lists, each entry a KVR_NamedVariant holding an int.
  enum ChoiceList : uint32_t {
    FadeConfigChoices = 0,
    FunctionChoices = 1,
    TriggerChoices = 2,
    LanguageChoices = 3,
    LtpChoices = 4,
    FirstStartChoices = 5,
    SettingManagementChoices = 6,
    ChoiceListCount = 7,
  };
  static std::list<KVR_Variant> getChoiceList(ChoiceList list);

  // The built-in defaults the device is given back by restoreDefaultSettings.
  static std::array<uint8_t, BlockSize> defaultSettingsBlock();
  static std::vector<uint8_t> defaultConfRecord();
  // How many bytes of the block a device of that firmware takes: 140 up to
  // 0x119, 204 up to 0x209, else 236.
  static uint32_t wireBlockSize(uint16_t firmware);

  // The names the controller's live state is reported under, in the order
  // of its status messages.
  static constexpr uint32_t StateValueCount = 28;
  static constexpr const char* StateValueNames[StateValueCount] = {"Version",
                                                                   "SceneNumber",
                                                                   "SceneName",
                                                                   "ZoneNumber",
                                                                   "ZoneName",
                                                                   "DimmerValue",
                                                                   "ColorValueR",
                                                                   "ColorValueG",
                                                                   "ColorValueB",
                                                                   "SpeedValue",
                                                                   "isSpeedIconVisible",
                                                                   "isColorIconVisible",
                                                                   "isDimmerIconVisible",
                                                                   "RemoteClientCount",
                                                                   "LiveModeIsActive",
                                                                   "ScreenCurrent",
                                                                   "LedStatusBin",
                                                                   "ZoneCount",
                                                                   "SceneState",
                                                                   "SceneImgDisplayed",
                                                                   "SceneImgFullScreen",
                                                                   "ExtraColorID1",
                                                                   "ExtraColorValue1",
                                                                   "ExtraColorID2",
                                                                   "ExtraColorValue2",
                                                                   "ExtraColorID3",
                                                                   "ExtraColorValue3",
                                                                   "Authenticated"};
  // The touch keys in key-index order.
  static constexpr uint32_t KeyCount = 11;
  static constexpr const char* KeyNames[KeyCount] = {"Set",    "OnOff", "Right",  "Scene", "Speed", "Hand",
                                                     "Cancel", "Left",  "Dimmer", "Color", "Slider"};
  // The label pictures taken from "images.xrc", in the order they are
  // written.
  static constexpr uint32_t LanguagePictureCount = 13;
  static constexpr const char* LanguagePictureNames[LanguagePictureCount] = {
      "ColorChinese.bmp",  "ColorRussian.bmp",  "DimmerJapanese.bmp", "SceneChinese.bmp",  "SceneRussian.bmp",
      "SpeedJapanese.bmp", "ColorJapanese.bmp", "DimmerChinese.bmp",  "DimmerRussian.bmp", "SceneJapanese.bmp",
      "SpeedChinese.bmp",  "SpeedRussian.bmp",  "SceneLockArea.bmp"};

  ~KVR_Brane3A() override;

  // Each key name (compared exactly, case included) with its index; built
  // once, under the device mutex, and valid as long as the object.
  const std::map<std::string, int>* getStateKeyIndexMap();

  // Setting items.
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;
  // The variant takes a 236-byte block read from the device: the mirror,
  // the header into the device base, the settings synchronised.
  virtual bool setSettingsBlock(const unsigned char* block) = 0;

  // Settings facet.
  void createSettingItems() override;
  // Error 19 below firmware 0x101.
  bool storeSettings(bool noRestart) override;
  using KVR_ZelSettingsInterface::storeSettings;
  bool reloadSettings() override;
  // Error 19 below firmware 0x101. The block and the record in memory take
  // the defaults written.
  bool restoreDefaultSettings(bool noRestart) override;

  // Device base (also the USB model's: its row leaves these to the family).
  uint32_t getMinSerialNumber() const override { return MinSerialNumber; }
  uint32_t getMaxSerialNumber() const override { return MaxSerialNumber; }
  uint32_t getSettingsBlockSize() const override { return BlockSize; }
  // Error 28 for fewer than 236 bytes.
  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override;
  // Universes 0 to 2; error 23 for another.
  bool setUniverseTimings(unsigned int universe, const unsigned short timings[4]) override;

  // Internet facet: from firmware 0x210.
  bool isUpnpIgdSupported() override;
  bool isGetUpnpInformationsSupported() override;
  // Ethernet facet: the block has a DNS server.
  bool isDnsSupported() const override { return true; }

  // Clock: weekday rules from firmware 0x103.
  int getDstRuleLevel() override;
  // False, nothing stored, for a server that does not resolve to an address.
  bool setNtp(bool enable, const std::string& server) override;

  // Sampled show files: version 3 above firmware 0x100, else 2.
  KVR_SsaFileVersion getSsaFileVersion() const override;
  // The two name pictures.
  uint32_t getExtraShowFilesProgress(const KVR_SsaShow* show) const override;
  // False with 71 without the default font; false, nothing more written,
  // when a picture cannot be made or the writer refuses it.
  bool writeExtraShowFiles(const KVR_SsaShow* show, KVR_Writer& writer, uint32_t& progress,
                           uint32_t maxProgress) const override;
  // 14 from firmware 0x102, else 1.
  uint32_t getExtraRootFilesProgress() const override;
  // The label pictures from firmware 0x102 (nothing before); a picture the
  // resource file lacks is skipped, a refused write ends with false.
  bool writeExtraRootFiles(KVR_Writer& writer, uint32_t& progress, uint32_t maxProgress) const override;

 protected:
  KVR_Brane3A();

  // Zeroes the header password and the two remote-access passwords.
  void pClearSecrets(std::vector<unsigned char>& block) override;

  std::array<uint8_t, BlockSize> m_settingsBlock{};

 private:
  uint16_t pFirmware();
  // Loads the record once, under the device mutex; when it was loaded now,
  // the name item's state follows.
  void pEnsureConf();
  void pUpdateNameItem();
  // The item of that id while the tree exists or is being built; never
  // builds it.
  KVR_SettingItem* pTreeItem(uint32_t id);
  void pSetItemEnabled(uint32_t id, bool enabled);
  bool pWriteBlock(uint16_t firmware);

  bool pGetBlockSetting(uint32_t id, KVR_Variant& value);
  bool pSetBlockSetting(uint32_t id, const KVR_Variant& value);
  bool pGetConfSetting(uint32_t id, KVR_Variant& value);
  bool pSetConfSetting(uint32_t id, const KVR_Variant& value);
  void pGetInternetSetting(uint32_t id, KVR_Variant& value);
  void pSetInternetSetting(uint32_t id, const KVR_Variant& value);

  KVR_FamilyConfFile m_conf;
  std::unique_ptr<std::map<std::string, int>> m_keyIndexMap;
  std::atomic<bool> m_buildingTree{false};
};
