#pragma once

#include <kavrone/facets/KVR_ZelSettingsInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/zel/common/KVR_FamilyConfFile.h>
#include <kavrone/zel/common/KVR_TesminSettings.h>
#include <kavrone/zeldevice/KVR_ZelDmxDevice.h>

#include <cstdint>
#include <list>

// What the two Brane1 families (KVR_Brane1A, KVR_Brane1B) share: the name and
// password as settings 0 and 1, the stand-alone behaviour settings 28 to 61
// kept in the device file "Show1\conf.ini" (loaded on first use, written back
// by the family's or model's store), the infrared-remote and page-priority
// choices, and the clock and Ethernet fields, which both families keep at the
// same offsets of their settings blocks.
//
// Takes no lock of its own: the setting items call it on the host's thread,
// and the store and restore of the derived classes hold the device mutex.
class KVR_API KVR_Brane1 : public virtual KVR_ZelSettingsInterface,
                           public KVR_SettingItemChanger,
                           public virtual KVR_ZelDmxDevice,
                           public KVR_TesminSettings {
 public:
  // The family's settings, all kept in the conf record.
  enum SettingId : uint32_t {
    SUID_BlackoutAtStart = 28,
    SUID_StartScene = 29,
    SUID_StartSceneNumber = 30,
    SUID_StartLastScene = 31,
    SUID_SimulateLastTrigger = 32,
    SUID_TimeTriggering = 33,
    SUID_IrRemote = 34,
    SUID_PortsTriggering = 35,
    SUID_PortsReplay = 36,
    SUID_PortsBinary = 37,
    SUID_Rs232Triggering = 38,
    SUID_EthernetTriggering = 39,
    SUID_BlackoutOnPort1 = 40,
    SUID_LockEnable = 41,
    SUID_LockCode = 42,
    SUID_PagesPriority = 43,
    SUID_BlackoutFunction = 44,
    SUID_ScenePause = 45,
    SUID_ScenePauseDelay = 46,
    SUID_SceneStop = 47,
    SUID_SceneStopDelay = 48,
    SUID_SceneReset = 49,
    SUID_SceneResetDelay = 50,
    SUID_SceneFade = 51,
    SUID_ForceFadeTime = 52,
    SUID_ForceFadeDuration = 53,
    SUID_DimmerFunction = 54,
    SUID_HundredInTheMiddle = 55,
    SUID_SpeedFunction = 56,
    SUID_ColorFunction = 57,
    SUID_SetTimeDate = 58,
    SUID_SetIrKeys = 59,
    SUID_SaveChanges = 60,
    SUID_DisableSelect = 61,
  };
  static constexpr uint32_t LastSettingId = SUID_DisableSelect;

  // The conf record: its length, and the bytes that are more than a flag.
  static constexpr uint32_t ConfSize = 34;
  static constexpr uint32_t ConfStartScene = 1;
  static constexpr uint32_t ConfIrEnabled = 14;
  static constexpr uint32_t ConfForcedFade = 20;  // u16, 1/25 s
  static constexpr uint32_t ConfLockCode = 22;    // u16
  static constexpr uint32_t ConfLockOn = 24;
  static constexpr uint32_t ConfHundredOff = 25;  // 0: "100% in the middle" on
  static constexpr uint32_t ConfPagesPriority = 29;
  // The forced fade time is kept in 25ths of a second.
  static constexpr uint32_t FadeTicksPerSecond = 25;

  // The built-in record; its lock code is the build's default, the lock off.
  static const uint8_t* defaultConf();

  // Clock fields of a Brane1 settings block.
  static constexpr uint32_t SummerOffset = 40;
  static constexpr uint32_t WinterOffset = 42;
  static constexpr uint32_t TimeZoneOffset = 64;
  static constexpr uint32_t LatitudeOffset = 72;
  static constexpr uint32_t LongitudeOffset = 80;
  // Ethernet fields of a Brane1 settings block.
  static constexpr uint32_t EthernetOffset = 44;
  static constexpr uint32_t DhcpOffset = 45;
  static constexpr uint32_t AddressOffset = 46;
  static constexpr uint32_t MaskOffset = 50;
  static constexpr uint32_t GatewayOffset = 54;
  // The smallest block that holds them all.
  static constexpr uint32_t MinBlockSize = 88;

  ~KVR_Brane1() override;

  // Ids 0, 1 and 28 to 61; any other id leaves value as it was.
  void getSettingValue(uint32_t id, KVR_Variant& value) override;
  // Same ids; any other is ignored. Id 0 marks the settings changed, ids 28
  // to 61 mark the conf record changed. Never refuses a value: what the
  // conversion gives is stored, cut to the field's width.
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override;
  // Loads the conf record again, then the block while it is not
  // synchronised.
  bool reloadSettings() override;

 protected:
  KVR_Brane1();

  // Loads the conf record when it is not loaded yet; a missing or short file
  // gives the built-in record without error.
  void pReadConfFile();
  KVR_FamilyConfFile& pConf() { return m_conf; }

  // Ids 2 to 6 on a Brane1 block of at least MinBlockSize bytes; 7 and 8
  // do nothing. True for the ids it answers (2 to 8).
  static bool pGetClockSetting(const uint8_t* block, uint32_t id, KVR_Variant& value);
  static bool pSetClockSetting(uint8_t* block, uint32_t id, const KVR_Variant& value);
  // Ids 11 to 15 on a Brane1 block; 16 and 27 do nothing. True for the ids it
  // answers (11 to 16, 27).
  static bool pGetEthernetSetting(const uint8_t* block, uint32_t id, KVR_Variant& value);
  static bool pSetEthernetSetting(uint8_t* block, uint32_t id, const KVR_Variant& value);
  // Whether id is one of the block ids the two helpers above answer.
  static bool pIsBlockSettingId(uint32_t id);
  // The clock and Ethernet values of a family's block, the others through
  // this class.
  void pGetBlockSettingValue(const uint8_t* block, uint32_t id, KVR_Variant& value);
  // A family's taking of a whole block: length bytes into copy, the header
  // fields of the device; the settings count as synchronised.
  void pTakeSettingsBlock(uint8_t* copy, const uint8_t* block, uint32_t length);

  // Bytes 12 to 87 of the families' default blocks, over zeroes: the name
  // "Brane_KE1", no password, daylight saving from 25 March to 30 October,
  // Ethernet and DHCP on with 192.168.1.20, 255.255.255.0 and 192.168.1.1,
  // time zone -300 minutes at latitude 40.75, longitude -73.95.
  static void pPutDefaultFields(uint8_t* block);
  // The store of both families, under the device mutex: the block when it is
  // not synchronised (the guarded writer; error 31 for a block never read
  // from the device, whose serial number is still 0), the conf record when it changed,
  // the pending infrared table; then, when anything was written and unless
  // noRestart, the restart. Stops at the first failure, which keeps its
  // error; what failed stays to be written by the next store.
  bool pStoreBlockAndConf(const uint8_t* block, uint32_t length, bool noRestart);
  // The defaults of both families, under the device mutex: the default block
  // (the device's identity kept), which becomes the cached block, the
  // default conf record, which becomes the cached one, the pending infrared
  // table; unless noRestart, the restart and a reload.
  bool pRestoreBlockAndConf(const uint8_t* defaults, uint8_t* cache, uint32_t length, bool noRestart);

  // Adds the clock group (without the time-server items) when the device is
  // or hands out a KVR_ZelRtc, and the Ethernet group (without the hardware
  // address) when it is or hands out a KVR_ZelEthernetInterface.
  void pAddClockAndEthernetItems();
  // Adds the family's items of ids 0, 1 and 28 to 61 in list order, leaving
  // out those skip answers true for, named as rename gives (null: the
  // table's name), then enables them only on the maker's own USB bus.
  void pAddFamilyItems(bool (*skip)(uint32_t id), const char* (*rename)(uint32_t id));

  // The item of id while the tree is built, else null (does not build it).
  KVR_SettingItem* pExistingItem(uint32_t id);
  // Enables or disables the item, which stays disabled off the maker's own
  // USB bus, where these settings are shown only.
  void pEnableItem(uint32_t id, bool enabled);
  bool pAreItemsEditable() const;

 private:
  // The facet of that type when the device offers it, else null (no error).
  KVR_Interface* pOfferedFacet(KVR_InterfaceType type);
  void pSetConfSetting(uint32_t id, const KVR_Variant& value);

  KVR_FamilyConfFile m_conf;
};
