#include "kavrone/zel/models/brane1/KVR_Brane1.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "KVR_BuildSettings.h"
#include "kavrone/runtime/KVR_Mutex.h"
#include "kavrone/runtime/values/KVR_DayMonth.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_NamedVariant.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/shows/KVR_ZelRtc.h"
#include "kavrone/zel/common/KVR_FamilyBlock.h"
#include "kavrone/zeldevice/KVR_ZelEthernetInterface.h"
#include "runtime/KVR_Fail.h"

namespace {

using block = KVR_FamilyBlock;

// The build's default lock code: four decimal digits, checked at compile
// time so that a bad build setting never reaches a device.
constexpr int lockCodeOf(const char* text) {
  int code = 0;
  int digits = 0;
  for (; text[digits] != '\0'; ++digits) {
    if (text[digits] < '0' || text[digits] > '9') return -1;
    code = code * 10 + (text[digits] - '0');
  }
  return digits == 4 ? code : -1;
}
constexpr int DefaultLockCode = lockCodeOf(KAVRONE_BRANE1_DEFAULT_LOCK_CODE);
static_assert(DefaultLockCode >= 0, "KAVRONE_BRANE1_DEFAULT_LOCK_CODE must be four decimal digits");

constexpr std::array<uint8_t, KVR_Brane1::ConfSize> DefaultConf = {0,
                                                                   0,
                                                                   1,
                                                                   5,
                                                                   1,
                                                                   20,
                                                                   1,
                                                                   5,
                                                                   1,
                                                                   1,
                                                                   1,
                                                                   1,
                                                                   1,
                                                                   1,
                                                                   0,
                                                                   1,
                                                                   1,
                                                                   1,
                                                                   1,
                                                                   1,
                                                                   0,
                                                                   0,
                                                                   static_cast<uint8_t>(DefaultLockCode & 0xFF),
                                                                   static_cast<uint8_t>(DefaultLockCode >> 8),
                                                                   0,  // the lock is off
                                                                   0,
                                                                   0,
                                                                   0,
                                                                   1,
                                                                   0,
                                                                   0,
                                                                   0,
                                                                   0,
                                                                   0};

// The conf byte of each id from 28 up. Id 44 shares byte 6 with id 47, as
// the devices in the field were always set up; byte 2 stays as read.
constexpr uint8_t ConfByteOf[] = {0, 1, 1, 30, 26, 13, 14, 15, 27, 28, 16, 17, 31, 24, 22, 29, 6,
                                  4, 3, 6, 5,  8,  7,  9,  20, 20, 10, 25, 11, 12, 18, 19, 32, 33};
static_assert(sizeof(ConfByteOf) == KVR_Brane1::LastSettingId - SUID_FirstFamilyId + 1);

bool isConfId(uint32_t id) {
  return id >= SUID_FirstFamilyId && id <= KVR_Brane1::LastSettingId;
}
uint8_t confByte(uint32_t id) {
  return ConfByteOf[id - SUID_FirstFamilyId];
}

constexpr block::ClockLayout Clock{KVR_Brane1::TimeZoneOffset, KVR_Brane1::LatitudeOffset, KVR_Brane1::LongitudeOffset,
                                   KVR_Brane1::SummerOffset,   KVR_Brane1::WinterOffset,   block::ClockLayout::NoField,
                                   block::ClockLayout::NoField};

int32_t addressOffset(uint32_t id) {
  switch (id) {
    case SUID_Address:
      return KVR_Brane1::AddressOffset;
    case SUID_Mask:
      return KVR_Brane1::MaskOffset;
    case SUID_Gateway:
      return KVR_Brane1::GatewayOffset;
    default:
      return -1;
  }
}

// The family's items in list order.
enum class Kind { Flag, Number, Text, IrChoice, PagesChoice };
struct ItemRow {
  uint32_t id;
  const char* name;
  const char* group;
  Kind kind;
  const char* unit;
  int minimum;
  int maximum;
};
constexpr const char* Misc = "Miscellaneous";
constexpr const char* Start = "Starting Parameters";
constexpr const char* Trig = "Triggering";
constexpr const char* Func = "Function Enable";
constexpr ItemRow Items[] = {
    {SUID_Name, "Name", Misc, Kind::Text, "", 0, 0},
    {SUID_Password, "Password", Misc, Kind::Text, "", 0, 0},
    {KVR_Brane1::SUID_BlackoutAtStart, "BlackOut", Start, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_StartScene, "Scene", Start, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_StartSceneNumber, "Scene Number", Start, Kind::Number, "", 1, 40},
    {KVR_Brane1::SUID_StartLastScene, "Last Scene", Start, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_SimulateLastTrigger, "Simulate the last date/time trigger", Start, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_TimeTriggering, "Time/Calendar", Trig, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_IrRemote, "IR", Trig, Kind::IrChoice, "", 0, 0},
    {KVR_Brane1::SUID_PortsTriggering, "Ports", Trig, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_PortsReplay, "Ports Replay", Trig, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_PortsBinary, "Ports Binary", Trig, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_Rs232Triggering, "RS-232", Trig, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_EthernetTriggering, "Ethernet", Trig, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_BlackoutOnPort1, "BlackOut on port 1", Trig, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_LockEnable, "Lock Enable", "Lock", Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_LockCode, "Lock Code", "Lock", Kind::Number, "", 0, 65535},
    {KVR_Brane1::SUID_PagesPriority, "Pages Priority", "Pages Priority", Kind::PagesChoice, "", 0, 0},
    {KVR_Brane1::SUID_BlackoutFunction, "BlackOut", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_ScenePause, "Scene Pause", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_ScenePauseDelay, "Scene Pause Delay", Func, Kind::Number, " x0.1 sec", 1, 40},
    {KVR_Brane1::SUID_SceneStop, "Scene Stop", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_SceneStopDelay, "Scene Stop Delay", Func, Kind::Number, " x0.1 sec", 1, 40},
    {KVR_Brane1::SUID_SceneReset, "Scene Reset", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_SceneResetDelay, "Scene Reset Delay", Func, Kind::Number, " x0.1 sec", 1, 40},
    {KVR_Brane1::SUID_SceneFade, "Scene Fade", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_ForceFadeTime, "Force Scene fade Time", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_ForceFadeDuration, "Force Scene fade Time duration", Func, Kind::Number, " sec", 1, 2621},
    {KVR_Brane1::SUID_DimmerFunction, "Dimmer", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_HundredInTheMiddle, "100% in the middle", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_SpeedFunction, "Speed", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_ColorFunction, "Color", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_SetTimeDate, "Set Time/Date", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_SetIrKeys, "Set IR keys", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_SaveChanges, "Save dimmer/speed/color change", Func, Kind::Flag, "", 0, 0},
    {KVR_Brane1::SUID_DisableSelect, "Disable \"SELECT functions\"", Func, Kind::Flag, "", 0, 0},
};

KVR_SettingItem* makeItem(const ItemRow& row, const char* name, KVR_SettingItemChanger* changer) {
  switch (row.kind) {
    case Kind::Flag:
      return new KVR_SettingItem(row.id, changer, row.group, name, row.unit, KVR_Variant::BoolType);
    case Kind::Text:
      return new KVR_SettingItem(row.id, changer, row.group, name, row.unit, KVR_Variant::StringType);
    case Kind::Number:
      return new KVR_SettingItem(row.id, changer, row.group, name, row.unit, KVR_Variant::IntType,
                                 KVR_Variant(row.minimum), KVR_Variant(row.maximum));
    case Kind::IrChoice:
      return new KVR_SettingItem(row.id, changer, row.group, name, row.unit, KVR_Variant::NamedVariantType,
                                 KVR_TesminSettings::getIrConfigurationChoices());
    case Kind::PagesChoice:
      return new KVR_SettingItem(row.id, changer, row.group, name, row.unit, KVR_Variant::NamedVariantType,
                                 KVR_TesminSettings::getPagesPriorityChoices());
  }
  return nullptr;
}

}  // namespace

KVR_Brane1::KVR_Brane1() : KVR_TesminSettings(this), m_conf(DefaultConf.data(), ConfSize) {}

KVR_Brane1::~KVR_Brane1() = default;

const uint8_t* KVR_Brane1::defaultConf() {
  return DefaultConf.data();
}

void KVR_Brane1::pReadConfFile() {
  if (m_conf.isLoaded()) return;
  m_conf.ensureLoaded(*this);
  const uint8_t* conf = m_conf.data();
  pEnableItem(SUID_ForceFadeDuration, conf[ConfForcedFade] != 0 || conf[ConfForcedFade + 1] != 0);
}

void KVR_Brane1::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (id == SUID_Name) {
    value = KVR_Variant(getName().toUtf8String());
    return;
  }
  if (id == SUID_Password) {
    value = KVR_Variant(getPassword());
    return;
  }
  if (!isConfId(id)) return;
  pReadConfFile();
  const uint8_t* conf = m_conf.data();
  const uint8_t byte = conf[confByte(id)];
  switch (id) {
    case SUID_StartSceneNumber:
    case SUID_ScenePauseDelay:
    case SUID_SceneStopDelay:
    case SUID_SceneResetDelay:
      value = KVR_Variant(static_cast<unsigned char>(byte));
      return;
    case SUID_LockCode:
      value = KVR_Variant(static_cast<int>(block::getU16(conf, ConfLockCode)));
      return;
    case SUID_ForceFadeTime:
      value = KVR_Variant(block::getU16(conf, ConfForcedFade) != 0);
      return;
    case SUID_ForceFadeDuration:
      value = KVR_Variant(static_cast<int>(block::getU16(conf, ConfForcedFade) / FadeTicksPerSecond));
      return;
    case SUID_HundredInTheMiddle:
      value = KVR_Variant(byte == 0);
      return;
    case SUID_IrRemote:
      value = irConfigurationChoice(byte == 0 ? 0 : (isDefaultIrConfiguration() ? 1 : 2));
      return;
    case SUID_PagesPriority:
      value = pagesPriorityChoice(byte);
      return;
    default:
      value = KVR_Variant(byte != 0);
      return;
  }
}

bool KVR_Brane1::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (id == SUID_Name) {
    setName(value.toString());
    // The name lives in the block header.
    pSettingsChanged();
  } else if (id == SUID_Password) {
    setPassword(value.toString());
  } else if (isConfId(id)) {
    pReadConfFile();
    pSetConfSetting(id, value);
    m_conf.markChanged();
  }
  return true;
}

void KVR_Brane1::pSetConfSetting(uint32_t id, const KVR_Variant& value) {
  uint8_t* conf = m_conf.data();
  uint8_t& byte = conf[confByte(id)];
  switch (id) {
    case SUID_StartSceneNumber:
    case SUID_ScenePauseDelay:
    case SUID_SceneStopDelay:
    case SUID_SceneResetDelay:
    case SUID_PagesPriority:
      byte = static_cast<uint8_t>(value.toInt());
      return;
    case SUID_LockCode:
      block::putU16(conf, ConfLockCode, static_cast<uint16_t>(value.toInt()));
      return;
    case SUID_ForceFadeDuration:
      block::putU16(conf, ConfForcedFade, static_cast<uint16_t>(value.toInt() * FadeTicksPerSecond));
      return;
    case SUID_HundredInTheMiddle:
      byte = value.toBool() ? 0 : 1;
      return;
    case SUID_IrRemote: {
      const int choice = value.toInt();
      if (choice == 0) byte = 0;
      if (choice == 1 || choice == 2) {
        byte = 1;
        setDefaultIrConfiguration(choice == 1);
      }
      return;
    }
    case SUID_ForceFadeTime: {
      const bool on = value.toBool();
      if (!on) {
        block::putU16(conf, ConfForcedFade, 0);
      } else if (KVR_SettingItem* duration = pExistingItem(SUID_ForceFadeDuration)) {
        // Through the item, so that its listeners see the one second.
        duration->setValue(KVR_Variant(1), false);
      } else {
        block::putU16(conf, ConfForcedFade, FadeTicksPerSecond);
      }
      pEnableItem(SUID_ForceFadeDuration, on);
      return;
    }
    default:
      break;
  }
  const bool on = value.toBool();
  byte = on ? 1 : 0;
  switch (id) {
    case SUID_LockEnable:
      pEnableItem(SUID_LockCode, on);
      break;
    case SUID_ScenePause:
      pEnableItem(SUID_ScenePauseDelay, on);
      break;
    case SUID_SceneStop:
      pEnableItem(SUID_SceneStopDelay, on);
      break;
    case SUID_SceneReset:
      pEnableItem(SUID_SceneResetDelay, on);
      break;
    case SUID_BlackoutFunction:
      pEnableItem(SUID_BlackoutAtStart, on);
      if (on) break;
      // Without the function the device cannot start in blackout either.
      if (KVR_SettingItem* atStart = pExistingItem(SUID_BlackoutAtStart)) {
        atStart->setValue(KVR_Variant(false), true);
      } else {
        conf[confByte(SUID_BlackoutAtStart)] = 0;
      }
      break;
    default:
      break;
  }
}

bool KVR_Brane1::reloadSettings() {
  m_conf.invalidate();
  pReadConfFile();
  return updateParameters(true);
}

bool KVR_Brane1::pGetClockSetting(const uint8_t* settings, uint32_t id, KVR_Variant& value) {
  if (id == SUID_Ntp || id == SUID_NtpEnable) return true;
  return block::getClockSetting(settings, Clock, id, value);
}

bool KVR_Brane1::pSetClockSetting(uint8_t* settings, uint32_t id, const KVR_Variant& value) {
  if (id == SUID_Ntp || id == SUID_NtpEnable) return true;
  return block::setClockSetting(settings, Clock, id, value);
}

bool KVR_Brane1::pGetEthernetSetting(const uint8_t* settings, uint32_t id, KVR_Variant& value) {
  if (id == SUID_EthernetEnabled || id == SUID_Dhcp) {
    value = KVR_Variant(settings[id == SUID_Dhcp ? DhcpOffset : EthernetOffset] > 0);
    return true;
  }
  const int32_t offset = addressOffset(id);
  if (offset >= 0) {
    const uint8_t* bytes = settings + offset;
    value = KVR_Variant(KVR_HostAddress(bytes[0], bytes[1], bytes[2], bytes[3]));
    return true;
  }
  return id == SUID_Mac || id == SUID_DnsServer;
}

bool KVR_Brane1::pSetEthernetSetting(uint8_t* settings, uint32_t id, const KVR_Variant& value) {
  if (id == SUID_EthernetEnabled || id == SUID_Dhcp) {
    settings[id == SUID_Dhcp ? DhcpOffset : EthernetOffset] = value.toBool() ? 1 : 0;
    return true;
  }
  const int32_t offset = addressOffset(id);
  if (offset >= 0) {
    const uint32_t address = value.toUint32();
    for (int i = 0; i < 4; ++i) settings[offset + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    return true;
  }
  return id == SUID_Mac || id == SUID_DnsServer;
}

bool KVR_Brane1::pIsBlockSettingId(uint32_t id) {
  return (id >= SUID_TimeZone && id <= SUID_NtpEnable) || (id >= SUID_EthernetEnabled && id <= SUID_Mac) ||
         id == SUID_DnsServer;
}

void KVR_Brane1::pPutDefaultFields(uint8_t* settings) {
  block::putText(settings, NameOffset, RecordLength, "Brane_KE1");
  std::memset(settings + PasswordOffset, 0, RecordLength);
  const uint8_t fields[] = {25, 3, 30, 10, 1, 1, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
  std::memcpy(settings + SummerOffset, fields, sizeof(fields));
  block::putU32(settings, TimeZoneOffset, static_cast<uint32_t>(-300));
  block::putDouble(settings, LatitudeOffset, 40.75);
  block::putDouble(settings, LongitudeOffset, -73.95);
}

bool KVR_Brane1::pStoreBlockAndConf(const uint8_t* settings, uint32_t length, bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  bool changed = !areSettingsSynchronized(false);
  // A block never read holds no serial number: writing it would overwrite
  // the device's settings with zeroes.
  if (changed && block::getU32(settings, SerialOffset) == 0) {
    return KVR_FAIL(KVR_Error_OperationNotPermitted, "The settings were not read from the device yet");
  }
  if (!pStoreSettingsBlock(settings, length, true)) return false;
  if (m_conf.isChanged()) {
    if (!m_conf.write(*this)) return false;
    changed = true;
  }
  if (!applyIrConfiguration(changed)) return false;
  if (!changed || noRestart) return true;
  return KVR_Device::restart(false, true);
}

bool KVR_Brane1::pRestoreBlockAndConf(const uint8_t* defaults, uint8_t* cache, uint32_t length, bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pRestoreDefaultSettingsBlock(defaults, length, cache, true)) return false;
  // Memory shows the defaults the device is given, also when it is not
  // restarted and read back.
  m_conf.useDefaults();
  if (!m_conf.write(*this)) return false;
  bool changed = true;
  if (!applyIrConfiguration(changed)) return false;
  if (noRestart) return true;
  if (!KVR_Device::restart(false, true)) return false;
  pSettingsChanged();
  return reloadSettings();
}

KVR_Interface* KVR_Brane1::pOfferedFacet(KVR_InterfaceType type) {
  return isInterfaceSupported(type) ? getInterface(type) : nullptr;
}

void KVR_Brane1::pAddClockAndEthernetItems() {
  // The facets may be bases of the device or parts it hands out.
  if (dynamic_cast<KVR_ZelRtc*>(this) || dynamic_cast<KVR_ZelRtc*>(pOfferedFacet(KVR_InterfaceType_Rtc))) {
    // The clock group without the time-server items, which these devices
    // do not have.
    KVR_ZelRtc::appendSettingItems(this, this, false);
  }
  KVR_ZelEthernetInterface* ethernet = dynamic_cast<KVR_ZelEthernetInterface*>(this);
  if (!ethernet) ethernet = dynamic_cast<KVR_ZelEthernetInterface*>(pOfferedFacet(KVR_InterfaceType_Ethernet));
  if (ethernet) ethernet->addSettingItems(false);
}

void KVR_Brane1::pAddFamilyItems(bool (*skip)(uint32_t id), const char* (*rename)(uint32_t id)) {
  const bool editable = pAreItemsEditable();
  for (const ItemRow& row : Items) {
    if (skip && skip(row.id)) continue;
    const char* name = rename ? rename(row.id) : nullptr;
    KVR_SettingItem* item = makeItem(row, name ? name : row.name, this);
    if (!item) continue;
    // The password keeps its state: it can be changed from every bus.
    if (row.id != SUID_Password) item->setEnabled(editable);
    addSettingItem(item);
  }
}

KVR_SettingItem* KVR_Brane1::pExistingItem(uint32_t id) {
  const KVR_ZelSettingsInterface& settings = *this;
  if (settings.getSettingsCount() == 0) return nullptr;
  return getSettingItemByUID(id);
}

void KVR_Brane1::pEnableItem(uint32_t id, bool enabled) {
  if (KVR_SettingItem* item = pExistingItem(id)) item->setEnabled(enabled && pAreItemsEditable());
}

bool KVR_Brane1::pAreItemsEditable() const {
  return getOwnerBusType() == KVR_BusType_ZelUsb;
}

void KVR_Brane1::pGetBlockSettingValue(const uint8_t* block, uint32_t id, KVR_Variant& value) {
  if (pGetClockSetting(block, id, value)) return;
  if (pGetEthernetSetting(block, id, value)) return;
  KVR_Brane1::getSettingValue(id, value);
}

void KVR_Brane1::pTakeSettingsBlock(uint8_t* copy, const uint8_t* block, uint32_t length) {
  std::copy(block, block + length, copy);
  pTakeSettingsHeader(block);
  pSetSettingsSynchronized(true);
}
