#include "kavrone/zel/models/brane3/KVR_Brane3A.h"

#include <algorithm>
#include <cstring>

#include "kavrone/facets/KVR_ZelInternetInterface.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zeldevice/KVR_ZelEthernetInterface.h"
#include "runtime/KVR_Fail.h"
#include "zel/base/KVR_ErrorKeeper.h"

namespace {

using block = KVR_FamilyBlock;

// Block fields.
constexpr uint32_t SummerOffset = 32;
constexpr uint32_t WinterOffset = 34;
constexpr uint32_t TimingsOffset = 36;
constexpr uint32_t TimingsUniverses = 3;
constexpr uint32_t TimeZoneOffset = 64;
constexpr uint32_t LatitudeOffset = 72;
constexpr uint32_t LongitudeOffset = 80;
constexpr uint32_t PortOffset = 94;
constexpr uint32_t PublicTcpPortOffset = 96;
constexpr uint32_t RemotePasswordLengthOffset = 98;
constexpr uint32_t PublicUdpPortOffset = 100;
constexpr uint32_t EthernetOffset = 104;
constexpr uint32_t DhcpOffset = 105;
constexpr uint32_t AddressOffset = 106;
constexpr uint32_t MaskOffset = 110;
constexpr uint32_t GatewayOffset = 114;
constexpr uint32_t MacOffset = 118;
constexpr uint32_t MacLength = 6;
constexpr uint32_t DnsOffset = 124;
constexpr uint32_t NtpEnableOffset = 132;
constexpr uint32_t InternetFlagsOffset = 133;
constexpr uint32_t SoftwarePasswordLengthOffset = 134;
constexpr uint32_t LanFlagsOffset = 135;
constexpr uint32_t NtpAddressOffset = 136;
constexpr uint32_t SoftwarePasswordOffset = 140;
constexpr uint32_t RemotePasswordOffset = 172;
constexpr uint32_t NtpNameOffset = 204;
constexpr uint8_t InternetBit = 0x01;
constexpr uint8_t UpnpBit = 0x02;
constexpr uint8_t LanBit = 0x01;
// The one port the device keeps for itself.
constexpr uint16_t ReservedPort = 2430;

// The time-server name field exists from this firmware on; before it the
// server is an IPv4 address.
constexpr uint16_t NtpNameFirmware = 0x210;
constexpr uint16_t StoreFirmware = 0x101;

constexpr block::ClockLayout ClockWithName{TimeZoneOffset, LatitudeOffset, LongitudeOffset, SummerOffset,
                                           WinterOffset,   NtpNameOffset,  NtpEnableOffset};
constexpr block::ClockLayout ClockWithAddress{TimeZoneOffset, LatitudeOffset, LongitudeOffset,
                                              SummerOffset,   WinterOffset,   block::ClockLayout::NoField,
                                              NtpEnableOffset};

// Record fields outside the table.
constexpr uint32_t RecoverLastSceneOffset = 32;
constexpr uint32_t FirstSceneOffset = 48;

enum class Kind { Bool, Int, Choice };

// One setting of the record.
struct ConfSetting {
  uint32_t id;
  uint32_t offset;
  Kind kind;
  const char* group;
  const char* name;
  int32_t fallback;  // the built-in default
  int32_t minimum;
  int32_t maximum;
  KVR_Brane3A::ChoiceList list;
};

using B3 = KVR_Brane3A;
constexpr B3::ChoiceList NoList = B3::ChoiceListCount;

#define BOOL_SETTING(id, offset, group, name, fallback) \
  { B3::id, offset, Kind::Bool, group, name, fallback, 0, 0, NoList }
#define INT_SETTING(id, offset, group, name, fallback, minimum, maximum) \
  { B3::id, offset, Kind::Int, group, name, fallback, minimum, maximum, NoList }
#define CHOICE_SETTING(id, offset, group, name, fallback, list) \
  { B3::id, offset, Kind::Choice, group, name, fallback, 0, 0, B3::list }

const ConfSetting ConfSettings[] = {
    BOOL_SETTING(SUID_Brane3A_OffEnable, 4, "Mode", "M Off enable", 1),
    BOOL_SETTING(SUID_Brane3A_PauseEnable, 5, "Scene", "S Pause enable", 1),
    BOOL_SETTING(SUID_Brane3A_StopEnable, 6, "Scene", "S Stop enable", 1),
    CHOICE_SETTING(SUID_Brane3A_FadeConfig, 9, "Scene", "S Fade config", 4, FadeConfigChoices),
    CHOICE_SETTING(SUID_Brane3A_SettingManagement, 10, "Scene", "S Setting management", 0, SettingManagementChoices),
    BOOL_SETTING(SUID_Brane3A_PortsReplay, 11, "Trigger", "T Ports replay", 0),
    BOOL_SETTING(SUID_Brane3A_PortsBinaryMode, 12, "Trigger", "T Ports binary mode", 1),
    BOOL_SETTING(SUID_Brane3A_TimeEnable, 13, "Trigger", "T Time enable", 1),
    BOOL_SETTING(SUID_Brane3A_IrEnable, 14, "Trigger", "T Ir enable", 0),
    BOOL_SETTING(SUID_Brane3A_PortsEnable, 15, "Trigger", "T Ports enable", 1),
    BOOL_SETTING(SUID_Brane3A_Rs232Enable, 16, "Trigger", "T RS232 enable", 1),
    BOOL_SETTING(SUID_Brane3A_UdpEnable, 17, "Trigger", "T UDP enable", 1),
    INT_SETTING(SUID_Brane3A_FadeTime, 20, "Scene", "S Fade time", 1, 0, 128),
    BOOL_SETTING(SUID_Brane3A_LockControl, 26, "Mode", "M Lock control", 0),
    BOOL_SETTING(SUID_Brane3A_SimulateLastTrigger, 28, "FirstStart", "F Simulate the last date/time trigger", 0),
    BOOL_SETTING(SUID_Brane3A_BlackoutPort, 30, "Trigger", "T Blackout port", 1),
    CHOICE_SETTING(SUID_Brane3A_LtpMode, 31, "DMX Output", "X alphab/LTP mode", 0, LtpChoices),
    BOOL_SETTING(SUID_Brane3A_SceneOffEnable, 34, "Scene", "S 0(OFF) enable", 0),
    BOOL_SETTING(SUID_Brane3A_SceneModeEnable, 35, "Mode", "M Scene enable", 1),
    BOOL_SETTING(SUID_Brane3A_DimmerModeEnable, 36, "Mode", "M Dimm. enable", 1),
    BOOL_SETTING(SUID_Brane3A_ColorModeEnable, 37, "Mode", "M Color enable", 1),
    BOOL_SETTING(SUID_Brane3A_SpeedModeEnable, 38, "Mode", "M Speed enable", 1),
    BOOL_SETTING(SUID_Brane3A_ArrowsDimmerEnable, 39, "Arrows", "A Dimmer enable", 0),
    BOOL_SETTING(SUID_Brane3A_ArrowsSpeedEnable, 40, "Arrows", "A Speed enable", 0),
    BOOL_SETTING(SUID_Brane3A_ArrowsColorEnable, 41, "Arrows", "A Color enable", 0),
    BOOL_SETTING(SUID_Brane3A_ArrowsSceneEnable, 42, "Arrows", "A Scene enable", 1),
    BOOL_SETTING(SUID_Brane3A_PalletSceneEnable, 43, "Pallet", "P Scene enable", 0),
    BOOL_SETTING(SUID_Brane3A_PalletDimmerEnable, 44, "Pallet", "P Dimmer enable", 1),
    BOOL_SETTING(SUID_Brane3A_PalletColorEnable, 45, "Pallet", "P Color enable", 1),
    BOOL_SETTING(SUID_Brane3A_PalletSpeedEnable, 46, "Pallet", "P Speed enable", 1),
    INT_SETTING(SUID_Brane3A_FirstStartScene, FirstSceneOffset, "FirstStart", "F Scene Nr.", 1, 0, 500),
    CHOICE_SETTING(SUID_Brane3A_PalletDefault, 52, "Pallet", "P Default", 2, FunctionChoices),
    CHOICE_SETTING(SUID_Brane3A_ArrowsDefault, 53, "Arrows", "A Default", 4, FunctionChoices),
    CHOICE_SETTING(SUID_Brane3A_ModeDefault, 54, "Mode", "M Default", 4, FunctionChoices),
    INT_SETTING(SUID_Brane3A_AutoModeTime, 56, "Mode", "M Auto time", 120, 120, 300),
    BOOL_SETTING(SUID_Brane3A_DisplayTime, 61, "FirstStart", "F Display time", 1),
    BOOL_SETTING(SUID_Brane3A_AutoMode, 62, "Mode", "M Auto mode", 1),
    BOOL_SETTING(SUID_Brane3A_ImageEnable, 63, "Graphics", "G Image enable", 1),
    BOOL_SETTING(SUID_Brane3A_ImageFull, 64, "Graphics", "G Image full", 0),
    INT_SETTING(SUID_Brane3A_ImageTime, 68, "Graphics", "G Image time", 1, 0, 10),
    BOOL_SETTING(SUID_Brane3A_SleepEnable, 72, "Graphics", "G Sleep enable", 1),
    INT_SETTING(SUID_Brane3A_SleepTime, 76, "Graphics", "G Sleep time", 30, 30, 99),
    INT_SETTING(SUID_Brane3A_BrightNormal, 80, "Graphics", "G Bright normal", 100, 10, 100),
    INT_SETTING(SUID_Brane3A_BrightSleep, 84, "Graphics", "G Bright sleep", 10, 10, 100),
    CHOICE_SETTING(SUID_Brane3A_SceneTrigger, 89, "Scene", "S Trigger", 2, TriggerChoices),
    INT_SETTING(SUID_Brane3A_BrightLed, 92, "Graphics", "G Bright LED", 10, 10, 100),
    BOOL_SETTING(SUID_Brane3A_Dimmer100, 96, "Mode", "M Dimmer 100%", 0),
    BOOL_SETTING(SUID_Brane3A_UsbInit, 99, "Sensitive", "S USB init", 1),
    INT_SETTING(SUID_Brane3A_SensitiveAutoTime, 104, "Sensitive", "S Auto time", 60, 60, 300),
    BOOL_SETTING(SUID_Brane3A_HighSense, 108, "Sensitive", "S High sense", 1),
    CHOICE_SETTING(SUID_Brane3A_Language, 109, "Language", "L Language", 0, LanguageChoices),
    BOOL_SETTING(SUID_Brane3A_SyncBlackOut, 110, "Ethernet", "Sync Black-Out", 1),
};

#undef BOOL_SETTING
#undef INT_SETTING
#undef CHOICE_SETTING

const ConfSetting* confSetting(uint32_t id) {
  for (const ConfSetting& setting : ConfSettings) {
    if (setting.id == id) return &setting;
  }
  return nullptr;
}

struct Choice {
  int value;
  const char* name;
};

struct ChoiceTable {
  const Choice* choices;
  size_t count;
};

const Choice FadeConfig[] = {{0, "Never"}, {1, "From_show"}, {2, "Force"}, {3, "Force_max"}, {4, "Force_min"}};
const Choice Functions[] = {{0, "NoFunc"}, {1, "DimmerFunc"}, {2, "ColorFunc"}, {3, "SpeedFunc"}, {4, "SceneFunc"}};
const Choice Triggers[] = {{0, "TimeDelay"}, {1, "SceneButton"}, {2, "Auto"}};
// The device has no language 6.
const Choice Languages[] = {{0, "English"}, {1, "Spanish"}, {2, "French"},   {3, "German"},  {4, "Portuguese"},
                            {5, "Italian"}, {7, "Chinese"}, {8, "Japanese"}, {9, "Russian"}, {10, "Korean"}};
const Choice LtpModes[] = {{0, "LTP"}, {1, "Alphabetic"}};
const Choice FirstStart[] = {{0, "Scene OFF"}, {1, "Scene Recover"}, {2, "Scene StartupEnable"}};
const Choice SettingManagement[] = {{0, "NeverSave"}, {1, "SaveAlways"}, {2, "AutoReset"}};

template <size_t N>
constexpr ChoiceTable table(const Choice (&choices)[N]) {
  return {choices, N};
}

const ChoiceTable ChoiceTables[B3::ChoiceListCount] = {table(FadeConfig),       table(Functions), table(Triggers),
                                                       table(Languages),        table(LtpModes),  table(FirstStart),
                                                       table(SettingManagement)};

enum FirstStartMode { SceneOff = 0, SceneRecover = 1, SceneStartupEnable = 2 };

KVR_Variant choiceVariant(const Choice& choice) {
  return KVR_Variant(KVR_NamedVariant(KVR_WString(choice.name), KVR_Variant(choice.value)));
}

// The entry holding that value, else the list's first.
KVR_Variant choiceOf(B3::ChoiceList list, int value) {
  const ChoiceTable& choices = ChoiceTables[list];
  for (size_t i = 0; i < choices.count; ++i) {
    if (choices.choices[i].value == value) return choiceVariant(choices.choices[i]);
  }
  return choiceVariant(choices.choices[0]);
}

// An IPv4 address with its most significant byte at the lowest offset.
uint32_t getAddress(const uint8_t* bytes, uint32_t offset) {
  return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
         bytes[offset + 3];
}
void putAddress(uint8_t* bytes, uint32_t offset, uint32_t address) {
  for (uint32_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
}

// Where an IPv4 setting of the Ethernet group lives.
uint32_t addressOffset(uint32_t id) {
  switch (id) {
    case SUID_Address:
      return AddressOffset;
    case SUID_Mask:
      return MaskOffset;
    case SUID_Gateway:
      return GatewayOffset;
    default:
      return DnsOffset;
  }
}

// A password field: the length byte as the device gives it is never trusted
// beyond the field.
KVR_WString readPasswordField(const uint8_t* bytes, uint32_t offset, uint32_t lengthOffset) {
  const uint32_t length = std::min<uint32_t>(bytes[lengthOffset], B3::PasswordCapacity);
  KVR_WString text;
  if (length == 0 || bytes[offset] == 0) return text;
  text.fromUtf8String(std::string(reinterpret_cast<const char*>(bytes + offset), length));
  return text;
}
// At most the first 32 UTF-8 bytes; the rest of the field is cleared so no
// part of an older password stays behind.
void writePasswordField(uint8_t* bytes, uint32_t offset, uint32_t lengthOffset, const KVR_WString& password) {
  const std::string utf8 = password.toUtf8String();
  const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(utf8.size()), B3::PasswordCapacity);
  std::memset(bytes + offset, 0, B3::PasswordCapacity);
  std::memcpy(bytes + offset, utf8.data(), length);
  bytes[lengthOffset] = static_cast<uint8_t>(length);
}

void putFlag(uint8_t& flags, uint8_t bit, bool on) {
  flags = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
}

template <uint32_t N>
bool writePrefix(KVR_ZelDevice& device, const std::array<uint8_t, B3::BlockSize>& mirror) {
  std::array<uint8_t, N> wire{};
  std::memcpy(wire.data(), mirror.data(), N);
  return device.writeSettingsBlock<N>(wire);
}

}  // namespace

std::list<KVR_Variant> KVR_Brane3A::getChoiceList(ChoiceList list) {
  std::list<KVR_Variant> values;
  if (list >= ChoiceListCount) return values;
  const ChoiceTable& choices = ChoiceTables[list];
  for (size_t i = 0; i < choices.count; ++i) values.push_back(choiceVariant(choices.choices[i]));
  return values;
}

std::array<uint8_t, KVR_Brane3A::BlockSize> KVR_Brane3A::defaultSettingsBlock() {
  std::array<uint8_t, BlockSize> bytes{};
  uint8_t* b = bytes.data();
  block::putU32(b, SerialOffset, 0xFFFFFFFF);
  block::putText(b, NameOffset, RecordLength, "DEFAULT");
  b[SummerOffset] = 31;
  b[SummerOffset + 1] = 3;
  b[WinterOffset] = 27;
  b[WinterOffset + 1] = 10;
  const uint16_t timings[4] = {100, 18, 2, 1};
  for (uint32_t universe = 0; universe < TimingsUniverses; ++universe) {
    for (uint32_t i = 0; i < 4; ++i) block::putU16(b, TimingsOffset + 8 * universe + 2 * i, timings[i]);
  }
  block::putU32(b, TimeZoneOffset, 60);
  block::putDouble(b, LatitudeOffset, 43.6);
  block::putDouble(b, LongitudeOffset, 3.883);
  putAddress(b, DnsOffset, 0x08080808);
  block::putText(b, NtpNameOffset, block::NtpServerWidth, "pool.ntp.org");
  return bytes;
}

std::vector<uint8_t> KVR_Brane3A::defaultConfRecord() {
  std::vector<uint8_t> record(ConfSize, 0);
  uint8_t* r = record.data();
  // Bytes the controller keeps for itself.
  block::putU32(r, 0, 0x113);
  r[RecoverLastSceneOffset] = 1;
  r[60] = 1;
  r[111] = 23;
  r[112] = 10;
  for (const ConfSetting& setting : ConfSettings) {
    if (setting.kind == Kind::Int) {
      block::putU32(r, setting.offset, static_cast<uint32_t>(setting.fallback));
    } else {
      r[setting.offset] = static_cast<uint8_t>(setting.fallback);
    }
  }
  return record;
}

uint32_t KVR_Brane3A::wireBlockSize(uint16_t firmware) {
  if (firmware <= 0x119) return 140;
  if (firmware <= 0x209) return 204;
  return BlockSize;
}

KVR_Brane3A::KVR_Brane3A()
    : KVR_Object("KVR_Brane3A"), KVR_ZelRtc(this), m_conf(defaultConfRecord().data(), ConfSize) {}

KVR_Brane3A::~KVR_Brane3A() = default;

uint16_t KVR_Brane3A::pFirmware() {
  return static_cast<uint16_t>(getDeviceFirmwareVersion());
}

void KVR_Brane3A::pEnsureConf() {
  bool loadedNow = false;
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    if (!m_conf.isLoaded()) {
      m_conf.ensureLoaded(*this);
      loadedNow = true;
    }
  }
  // Outside the device mutex: the tree's own lock comes first.
  if (loadedNow) pUpdateNameItem();
}

void KVR_Brane3A::pUpdateNameItem() {
  pSetItemEnabled(SUID_Name, getOwnerBusType() == KVR_BusType_ZelUsb || pFirmware() >= 0x200);
}

KVR_SettingItem* KVR_Brane3A::pTreeItem(uint32_t id) {
  const KVR_ZelSettingsInterface& settings = *this;
  if (!m_buildingTree.load() && settings.getSettingsCount() == 0) return nullptr;
  return getSettingItemByUID(id);
}

void KVR_Brane3A::pSetItemEnabled(uint32_t id, bool enabled) {
  if (KVR_SettingItem* item = pTreeItem(id)) item->setEnabled(enabled);
}

void KVR_Brane3A::createSettingItems() {
  m_buildingTree = true;
  const uint16_t firmware = pFirmware();
  std::vector<uint32_t> order = {
      SUID_Brane3A_OffEnable,       SUID_Brane3A_DimmerModeEnable, SUID_Brane3A_ColorModeEnable,
      SUID_Brane3A_SpeedModeEnable, SUID_Brane3A_SceneModeEnable,  SUID_Brane3A_AutoMode,
      SUID_Brane3A_AutoModeTime,    SUID_Brane3A_ModeDefault,      SUID_Brane3A_Dimmer100};
  if (firmware > 0x101) order.push_back(SUID_Brane3A_LockControl);
  order.insert(order.end(),
               {SUID_Brane3A_ArrowsDimmerEnable, SUID_Brane3A_ArrowsColorEnable, SUID_Brane3A_ArrowsSpeedEnable,
                SUID_Brane3A_ArrowsSceneEnable,  SUID_Brane3A_ArrowsDefault,     SUID_Brane3A_PalletDimmerEnable,
                SUID_Brane3A_PalletColorEnable,  SUID_Brane3A_PalletSpeedEnable, SUID_Brane3A_PalletSceneEnable,
                SUID_Brane3A_PalletDefault,      SUID_Brane3A_SceneOffEnable,    SUID_Brane3A_PauseEnable,
                SUID_Brane3A_StopEnable,         SUID_Brane3A_FadeConfig,        SUID_Brane3A_FadeTime,
                SUID_Brane3A_SettingManagement,  SUID_Brane3A_SceneTrigger,      SUID_Brane3A_FirstStartMode,
                SUID_Brane3A_FirstStartScene,    SUID_Brane3A_DisplayTime,       SUID_Brane3A_SimulateLastTrigger,
                SUID_Brane3A_TimeEnable,         SUID_Brane3A_PortsEnable});
  if (firmware > 0x200) order.insert(order.end(), {SUID_Brane3A_PortsBinaryMode, SUID_Brane3A_PortsReplay});
  order.insert(order.end(),
               {SUID_Brane3A_Rs232Enable, SUID_Brane3A_UdpEnable, SUID_Brane3A_BlackoutPort, SUID_Brane3A_IrEnable,
                SUID_Brane3A_ImageEnable, SUID_Brane3A_ImageFull, SUID_Brane3A_ImageTime, SUID_Brane3A_SleepEnable,
                SUID_Brane3A_SleepTime, SUID_Brane3A_BrightNormal, SUID_Brane3A_BrightSleep, SUID_Brane3A_BrightLed,
                SUID_Brane3A_LtpMode, SUID_Brane3A_UsbInit, SUID_Brane3A_SensitiveAutoTime, SUID_Brane3A_HighSense,
                SUID_Brane3A_Language});
  auto add = [this](uint32_t id) {
    if (id == SUID_Brane3A_FirstStartMode) {
      addSettingItem(new KVR_SettingItem(id, this, "FirstStart", "F First start mode", "",
                                         KVR_Variant::NamedVariantType, getChoiceList(FirstStartChoices)));
      return;
    }
    const ConfSetting& setting = *confSetting(id);
    switch (setting.kind) {
      case Kind::Bool:
        addSettingItem(new KVR_SettingItem(id, this, setting.group, setting.name, "", KVR_Variant::BoolType));
        break;
      case Kind::Int:
        addSettingItem(new KVR_SettingItem(id, this, setting.group, setting.name, "", KVR_Variant::IntType,
                                           KVR_Variant(setting.minimum), KVR_Variant(setting.maximum)));
        break;
      case Kind::Choice:
        addSettingItem(new KVR_SettingItem(id, this, setting.group, setting.name, "", KVR_Variant::NamedVariantType,
                                           getChoiceList(setting.list)));
        break;
    }
  };
  for (uint32_t id : order) add(id);
  addSettingItem(new KVR_SettingItem(SUID_Name, this, "About", "A Device name", "", KVR_Variant::StringType));

  // Firmware below 0x104 has no time server.
  KVR_ZelRtc::appendSettingItems(this, this, firmware >= 0x104);
  if (auto* ethernet = dynamic_cast<KVR_ZelEthernetInterface*>(this)) ethernet->addSettingItems(true);
  add(SUID_Brane3A_SyncBlackOut);
  if (firmware >= 0x200) {
    if (auto* internet = dynamic_cast<KVR_ZelInternetInterface*>(this)) {
      internet->addSettingItems(true, true, true, true, true);
      if (isUpnpIgdSupported()) internet->addUpnpSettingItems();
    }
  }
  pEnsureConf();
  // The name's state also when the record was loaded before the tree.
  pUpdateNameItem();
  m_buildingTree = false;
}

void KVR_Brane3A::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (id == SUID_Name) {
    value = KVR_Variant(getName().toUtf8String());
    return;
  }
  if (pGetBlockSetting(id, value)) return;
  if (id >= SUID_InternetEnabled && id <= SUID_UpnpIgdEnabled) {
    pGetInternetSetting(id, value);
    return;
  }
  pGetConfSetting(id, value);
}

bool KVR_Brane3A::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (id < SUID_FirstFamilyId) {
    if (id == SUID_Name) {
      setName(value.toString());
    } else if (!pSetBlockSetting(id, value)) {
      pSetInternetSetting(id, value);
    }
    pSettingsChanged();
    return true;
  }
  return pSetConfSetting(id, value);
}

bool KVR_Brane3A::pGetBlockSetting(uint32_t id, KVR_Variant& value) {
  const uint8_t* b = m_settingsBlock.data();
  const bool withName = pFirmware() >= NtpNameFirmware;
  if (id == SUID_Ntp && !withName) {
    value = KVR_Variant(KVR_HostAddress(getAddress(b, NtpAddressOffset)).toString());
    return true;
  }
  if (block::getClockSetting(b, withName ? ClockWithName : ClockWithAddress, id, value)) return true;
  switch (id) {
    case SUID_EthernetEnabled:
      value = KVR_Variant(b[EthernetOffset] > 0);
      return true;
    case SUID_Dhcp:
      value = KVR_Variant(b[DhcpOffset] > 0);
      return true;
    case SUID_Address:
    case SUID_Mask:
    case SUID_Gateway:
      value = KVR_Variant(KVR_HostAddress(getAddress(b, addressOffset(id))));
      return true;
    case SUID_Mac:
      value = KVR_Variant(std::vector<uint8_t>(b + MacOffset, b + MacOffset + MacLength));
      return true;
    case SUID_DnsServer:
      value = KVR_Variant(getAddress(b, DnsOffset));
      return true;
    default:
      return false;
  }
}

bool KVR_Brane3A::pSetBlockSetting(uint32_t id, const KVR_Variant& value) {
  uint8_t* b = m_settingsBlock.data();
  const bool withName = pFirmware() >= NtpNameFirmware;
  if (id == SUID_Ntp && !withName) {
    const std::string server = value.toString();
    if (server.empty()) return true;
    const KVR_HostAddress address = KVR_HostAddress::getHostByName(server);
    if (address.isValid()) putAddress(b, NtpAddressOffset, address.toIPv4Address());
    return true;
  }
  if (block::setClockSetting(b, withName ? ClockWithName : ClockWithAddress, id, value)) return true;
  switch (id) {
    case SUID_EthernetEnabled:
      b[EthernetOffset] = value.toBool() ? 1 : 0;
      return true;
    case SUID_Dhcp:
      b[DhcpOffset] = value.toBool() ? 1 : 0;
      return true;
    case SUID_Address:
    case SUID_Mask:
    case SUID_Gateway:
    case SUID_DnsServer:
      putAddress(b, addressOffset(id), value.toUint32());
      return true;
    case SUID_Mac: {
      const std::vector<uint8_t> mac = value.toByteArray();
      if (value.getInternalType() == KVR_Variant::ByteArrayType && mac.size() == MacLength) {
        std::memcpy(b + MacOffset, mac.data(), MacLength);
      }
      return true;
    }
    case SUID_Port: {
      uint16_t port = static_cast<uint16_t>(value.toUint32() & 0xFFFF);
      if (port == ReservedPort) {
        port = block::getU16(b, PortOffset) < ReservedPort ? ReservedPort + 1 : ReservedPort - 1;
      }
      block::putU16(b, PortOffset, port);
      return true;
    }
    default:
      return false;
  }
}

void KVR_Brane3A::pGetInternetSetting(uint32_t id, KVR_Variant& value) {
  if (!dynamic_cast<KVR_ZelInternetInterface*>(this)) {
    value = KVR_Variant(0);
    return;
  }
  const uint8_t* b = m_settingsBlock.data();
  const bool upnpOn = (b[InternetFlagsOffset] & UpnpBit) != 0;
  if (id == SUID_PublicTcpPort || id == SUID_PublicUdpPort) {
    if (upnpOn && isGetUpnpInformationsSupported()) {
      // Without an answer the stored port stands; that is no error of the
      // reader's.
      KVR_ErrorKeeper keep;
      UpnpInformations informations{};
      if (getUpnpInformations(&informations)) {
        value = KVR_Variant(static_cast<unsigned short>(id == SUID_PublicTcpPort ? informations.publicTcpPort
                                                                                 : informations.publicUdpPort));
        return;
      }
    }
    value = KVR_Variant(block::getU16(b, id == SUID_PublicTcpPort ? PublicTcpPortOffset : PublicUdpPortOffset));
    return;
  }
  switch (id) {
    case SUID_InternetEnabled:
      value = KVR_Variant((b[InternetFlagsOffset] & InternetBit) != 0);
      break;
    case SUID_UpnpIgdEnabled:
      value = KVR_Variant(upnpOn);
      break;
    case SUID_LanUsageEnabled:
      value = KVR_Variant((b[LanFlagsOffset] & LanBit) != 0);
      break;
    case SUID_Port:
      value = KVR_Variant(block::getU16(b, PortOffset));
      break;
    case SUID_SoftwarePassword:
      value = KVR_Variant(readPasswordField(b, SoftwarePasswordOffset, SoftwarePasswordLengthOffset));
      break;
    case SUID_RemotePassword:
      value = KVR_Variant(readPasswordField(b, RemotePasswordOffset, RemotePasswordLengthOffset));
      break;
    default:
      break;
  }
}

void KVR_Brane3A::pSetInternetSetting(uint32_t id, const KVR_Variant& value) {
  if (!dynamic_cast<KVR_ZelInternetInterface*>(this)) return;
  uint8_t* b = m_settingsBlock.data();
  switch (id) {
    case SUID_InternetEnabled:
      putFlag(b[InternetFlagsOffset], InternetBit, value.toBool());
      break;
    case SUID_LanUsageEnabled:
      putFlag(b[LanFlagsOffset], LanBit, value.toBool());
      break;
    case SUID_UpnpIgdEnabled: {
      const bool on = value.toBool();
      putFlag(b[InternetFlagsOffset], UpnpBit, on);
      // The router's mapping decides the public ports while UPnP runs.
      pSetItemEnabled(SUID_PublicTcpPort, !on);
      pSetItemEnabled(SUID_PublicUdpPort, !on);
      break;
    }
    case SUID_SoftwarePassword:
      writePasswordField(b, SoftwarePasswordOffset, SoftwarePasswordLengthOffset, value.toWString());
      break;
    case SUID_RemotePassword:
      writePasswordField(b, RemotePasswordOffset, RemotePasswordLengthOffset, value.toWString());
      break;
    case SUID_PublicTcpPort:
      block::putU16(b, PublicTcpPortOffset, static_cast<uint16_t>(value.toUint32() & 0xFFFF));
      break;
    case SUID_PublicUdpPort:
      block::putU16(b, PublicUdpPortOffset, static_cast<uint16_t>(value.toUint32() & 0xFFFF));
      break;
    default:
      break;
  }
}

bool KVR_Brane3A::pGetConfSetting(uint32_t id, KVR_Variant& value) {
  const ConfSetting* setting = confSetting(id);
  if (!setting && id != SUID_Brane3A_FirstStartMode) return false;
  pEnsureConf();
  uint8_t* r = m_conf.data();
  if (id == SUID_Brane3A_FirstStartMode) {
    int mode = SceneOff;
    if (r[RecoverLastSceneOffset] != 0) {
      mode = SceneRecover;
    } else if (block::getU32(r, FirstSceneOffset) != 0) {
      mode = SceneStartupEnable;
    } else {
      block::putU32(r, FirstSceneOffset, 0);
    }
    pSetItemEnabled(SUID_Brane3A_FirstStartScene, mode != SceneOff);
    value = choiceOf(FirstStartChoices, mode);
    return true;
  }
  switch (setting->kind) {
    case Kind::Bool:
      value = KVR_Variant(r[setting->offset] != 0);
      break;
    case Kind::Int:
      value = KVR_Variant(static_cast<int>(block::getU32(r, setting->offset)));
      break;
    case Kind::Choice:
      value = choiceOf(setting->list, r[setting->offset]);
      break;
  }
  return true;
}

bool KVR_Brane3A::pSetConfSetting(uint32_t id, const KVR_Variant& value) {
  const ConfSetting* setting = confSetting(id);
  if (!setting && id != SUID_Brane3A_FirstStartMode) return true;
  pEnsureConf();
  uint8_t* r = m_conf.data();
  if (id == SUID_Brane3A_FirstStartMode) {
    const int mode = value.toInt();
    r[RecoverLastSceneOffset] = mode == SceneRecover ? 1 : 0;
    if (mode == SceneOff) block::putU32(r, FirstSceneOffset, 0);
    if (mode == SceneStartupEnable) block::putU32(r, FirstSceneOffset, 1);
    m_conf.markChanged();
    return true;
  }
  switch (setting->kind) {
    case Kind::Bool:
      r[setting->offset] = value.toBool() ? 1 : 0;
      break;
    case Kind::Int:
      block::putU32(r, setting->offset, static_cast<uint32_t>(value.toInt()));
      break;
    case Kind::Choice:
      r[setting->offset] = static_cast<uint8_t>(value.toInt());
      break;
  }
  m_conf.markChanged();
  if (id == SUID_Brane3A_PortsEnable) {
    const bool on = value.toBool();
    pSetItemEnabled(SUID_Brane3A_PortsBinaryMode, on);
    pSetItemEnabled(SUID_Brane3A_PortsReplay, on);
  }
  return true;
}

bool KVR_Brane3A::pWriteBlock(uint16_t firmware) {
  switch (wireBlockSize(firmware)) {
    case 140:
      return writePrefix<140>(*this, m_settingsBlock);
    case 204:
      return writePrefix<204>(*this, m_settingsBlock);
    default:
      return writePrefix<BlockSize>(*this, m_settingsBlock);
  }
}

bool KVR_Brane3A::storeSettings(bool noRestart) {
  const uint16_t firmware = pFirmware();
  if (firmware < StoreFirmware) {
    return KVR_FAIL(KVR_Error_NotSupported, "The device firmware cannot store its settings");
  }
  bool written = false;
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    if (!areSettingsSynchronized(false)) {
      if (!pWriteBlock(firmware)) return false;
      pSetSettingsSynchronized(true);
      written = true;
    }
    if (m_conf.isChanged()) {
      if (!m_conf.write(*this)) return false;
      written = true;
    }
  }
  if (!written || noRestart) return true;
  return KVR_Device::restart(false, true);
}

bool KVR_Brane3A::reloadSettings() {
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    m_conf.invalidate();
  }
  pEnsureConf();
  return KVR_ZelDevice::reloadSettings();
}

bool KVR_Brane3A::restoreDefaultSettings(bool noRestart) {
  const uint16_t firmware = pFirmware();
  if (firmware < StoreFirmware) {
    return KVR_FAIL(KVR_Error_NotSupported, "The device firmware cannot restore its settings");
  }
  {
    KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
    if (!pAskBusForDevice(false)) return false;
    const std::array<uint8_t, BlockSize> defaults = defaultSettingsBlock();
    if (!pRestoreDefaultSettingsBlock(defaults.data(), wireBlockSize(firmware), m_settingsBlock.data(), true)) {
      return false;
    }
    m_conf.useDefaults();
    if (!m_conf.write(*this)) return false;
  }
  if (noRestart) return true;
  if (!KVR_Device::restart(false, true)) return false;
  // Read back what the restarted device runs with.
  pSettingsChanged();
  return reloadSettings();
}

bool KVR_Brane3A::applyConfigurationBlock(const std::vector<unsigned char>& received) {
  if (received.size() < BlockSize) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "The settings block is shorter than the model's");
  }
  return setSettingsBlock(received.data());
}

bool KVR_Brane3A::setUniverseTimings(unsigned int universe, const unsigned short timings[4]) {
  if (universe >= TimingsUniverses) return KVR_FAIL(KVR_Error_OutOfBounds, "The block keeps timings of 3 universes");
  for (uint32_t i = 0; i < 4; ++i)
    block::putU16(m_settingsBlock.data(), TimingsOffset + 8 * universe + 2 * i, timings[i]);
  pSettingsChanged();
  return true;
}

bool KVR_Brane3A::isUpnpIgdSupported() {
  return pFirmware() >= NtpNameFirmware;
}

bool KVR_Brane3A::isGetUpnpInformationsSupported() {
  return pFirmware() >= NtpNameFirmware;
}

int KVR_Brane3A::getDstRuleLevel() {
  return pFirmware() < 0x103 ? 1 : 2;
}

bool KVR_Brane3A::setNtp(bool enable, const std::string& server) {
  if (!KVR_HostAddress::getHostByName(server).isValid()) return false;
  return KVR_ZelRtc::setNtp(enable, server);
}

KVR_SsaFileVersion KVR_Brane3A::getSsaFileVersion() const {
  return const_cast<KVR_Brane3A*>(this)->pFirmware() > 0x100 ? 3 : 2;
}

void KVR_Brane3A::pClearSecrets(std::vector<unsigned char>& received) {
  KVR_ZelDevice::pClearSecrets(received);
  for (size_t i = SoftwarePasswordOffset; i < NtpNameOffset && i < received.size(); ++i) received[i] = 0;
}
