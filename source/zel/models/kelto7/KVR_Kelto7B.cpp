#include "kavrone/zel/models/kelto7/KVR_Kelto7B.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"
#include "kavrone/runtime/values/KVR_SettingUids.h"
#include "kavrone/shows/KVR_ZelRtc.h"
#include "kavrone/zeldevice/KVR_ZelEthernetInterface.h"
#include "runtime/KVR_Fail.h"
#include "zel/models/kelto7/KVR_Kelto7Fields.h"

using block = KVR_FamilyBlock;

namespace {

// Bytes of the configuration record.
enum ConfByte : uint32_t {
  SceneNumberByte = 0,
  SceneFadeByte = 1,
  DimmerByte = 2,
  TimeCalendarByte = 3,
  IrByte = 4,
  PortsByte = 5,
  FadeTimeByte = 6,  // u16, units of 40 ms; 0: not forced
  SimulateLastTriggerByte = 8,
  PortsReplayByte = 9,
  PortsBinaryByte = 10,
  PagesPriorityByte = 11,
  LastSceneByte = 12,
};

constexpr uint8_t DefaultConfRecord[KVR_Kelto7B::ConfRecordLength] = {1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0};

// The on/off settings of the record and their bytes; -1 for another id.
int flagByte(uint32_t id) {
  switch (id) {
    case KVR_Kelto7B::SUID_StartOnLastScene:
      return LastSceneByte;
    case KVR_Kelto7B::SUID_SimulateLastDateTimeTrigger:
      return SimulateLastTriggerByte;
    case KVR_Kelto7B::SUID_TimeCalendarTriggering:
      return TimeCalendarByte;
    case KVR_Kelto7B::SUID_PortsTriggering:
      return PortsByte;
    case KVR_Kelto7B::SUID_PortsReplay:
      return PortsReplayByte;
    case KVR_Kelto7B::SUID_PortsBinary:
      return PortsBinaryByte;
    case KVR_Kelto7B::SUID_SceneFadeEnabled:
      return SceneFadeByte;
    case KVR_Kelto7B::SUID_DimmerEnabled:
      return DimmerByte;
    default:
      return -1;
  }
}

bool isConfigurationId(uint32_t id) {
  return id >= KVR_Kelto7B::SUID_StartingSceneEnabled && id <= KVR_Kelto7B::SUID_DimmerEnabled;
}

// The largest whole number of seconds the fade time field holds.
constexpr int MaxFadeSeconds = 0xFFFF / KVR_Kelto7B::FadeUnitsPerSecond;

}  // namespace

KVR_Kelto7B::KVR_Kelto7B()
    : KVR_Object("KVR_Kelto7B"),
      KVR_TesminSettings(static_cast<KVR_ZelDevice*>(this)),
      m_conf(DefaultConfRecord, ConfRecordLength) {}

KVR_Kelto7B::~KVR_Kelto7B() = default;

const uint8_t* KVR_Kelto7B::defaultConfRecord() {
  return DefaultConfRecord;
}

bool KVR_Kelto7B::getLocationSettingValue(const uint8_t* bytes, uint32_t id, KVR_Variant& value) {
  return block::getClockSetting(bytes, Clock, id, value);
}

bool KVR_Kelto7B::setLocationSettingValue(uint8_t* bytes, uint32_t id, const KVR_Variant& value) {
  return block::setClockSetting(bytes, Clock, id, value);
}

bool KVR_Kelto7B::getLocationSettingValue(uint32_t id, KVR_Variant& value) {
  return getLocationSettingValue(m_settingsBlock.data(), id, value);
}

bool KVR_Kelto7B::setLocationSettingValue(uint32_t id, const KVR_Variant& value) {
  return setLocationSettingValue(m_settingsBlock.data(), id, value);
}

uint8_t* KVR_Kelto7B::pConfiguration() {
  if (!m_conf.isLoaded()) {
    m_conf.ensureLoaded(*this);
    pUpdateFadeDurationItem(getSettingItemByUID(SUID_ForceSceneFadeTimeDuration));
  }
  return m_conf.data();
}

bool KVR_Kelto7B::pIsFadeTimeForced() {
  return block::getU16(pConfiguration(), FadeTimeByte) != 0;
}

void KVR_Kelto7B::pUpdateFadeDurationItem(KVR_SettingItem* item) {
  if (item) item->setEnabled(pIsFadeTimeForced());
}

void KVR_Kelto7B::getSettingValue(uint32_t id, KVR_Variant& value) {
  if (id == SUID_Name) {
    value = KVR_Variant(getName().toUtf8String());
  } else if (isConfigurationId(id)) {
    pGetConfigurationValue(id, value);
  } else if (!getLocationSettingValue(id, value)) {
    KVR_Kelto7Fields::get(m_settingsBlock.data(), EthernetOffset, id, value);
  }
}

void KVR_Kelto7B::pGetConfigurationValue(uint32_t id, KVR_Variant& value) {
  const uint8_t* record = pConfiguration();
  if (int at = flagByte(id); at >= 0) {
    value = KVR_Variant(record[at] != 0);
    return;
  }
  switch (id) {
    case SUID_StartingSceneEnabled:
      value = KVR_Variant(record[SceneNumberByte] != 0);
      break;
    case SUID_StartingSceneNumber:
      value = KVR_Variant(static_cast<unsigned char>(record[SceneNumberByte]));
      break;
    case SUID_IrTriggering:
      value = irConfigurationChoice(record[IrByte] == 0          ? IrDisabled
                                    : isDefaultIrConfiguration() ? IrDefaultConfiguration
                                                                 : IrCustomConfiguration);
      break;
    case SUID_PagesPriority:
      value = pagesPriorityChoice(record[PagesPriorityByte]);
      break;
    case SUID_ForceSceneFadeTime:
      value = KVR_Variant(block::getU16(record, FadeTimeByte) != 0);
      break;
    case SUID_ForceSceneFadeTimeDuration:
      value = KVR_Variant(static_cast<int>(block::getU16(record, FadeTimeByte) / FadeUnitsPerSecond));
      break;
    default:
      break;
  }
}

bool KVR_Kelto7B::setSettingValue(uint32_t id, const KVR_Variant& value) {
  if (id == SUID_Name) {
    setName(value.toString());
  } else if (isConfigurationId(id)) {
    pSetConfigurationValue(id, value);
  } else if (!setLocationSettingValue(id, value)) {
    KVR_Kelto7Fields::set(m_settingsBlock.data(), EthernetOffset, id, value);
  }
  pSettingsChanged();
  return true;
}

void KVR_Kelto7B::pSetConfigurationValue(uint32_t id, const KVR_Variant& value) {
  uint8_t* record = pConfiguration();
  m_conf.markChanged();
  if (int at = flagByte(id); at >= 0) {
    record[at] = value.toBool() ? 1 : 0;
    return;
  }
  switch (id) {
    case SUID_StartingSceneEnabled:
      record[SceneNumberByte] = value.toBool() ? 1 : 0;
      break;
    case SUID_StartingSceneNumber:
      record[SceneNumberByte] = static_cast<uint8_t>(value.toInt());
      break;
    case SUID_IrTriggering:
      switch (value.toInt()) {
        case IrDisabled:
          record[IrByte] = 0;
          break;
        case IrDefaultConfiguration:
        case IrCustomConfiguration:
          record[IrByte] = 1;
          setDefaultIrConfiguration(value.toInt() == IrDefaultConfiguration);
          break;
        default:
          break;
      }
      break;
    case SUID_PagesPriority:
      record[PagesPriorityByte] = static_cast<uint8_t>(value.toInt());
      break;
    case SUID_ForceSceneFadeTime: {
      const bool forced = value.toBool();
      KVR_SettingItem* duration = getSettingItemByUID(SUID_ForceSceneFadeTimeDuration);
      if (!forced) {
        block::putU16(record, FadeTimeByte, 0);
      } else if (duration) {
        // Through the item, so that its listeners hear of the new duration.
        duration->setValue(KVR_Variant(1), true);
      } else if (block::getU16(record, FadeTimeByte) / FadeUnitsPerSecond != 1) {
        block::putU16(record, FadeTimeByte, FadeUnitsPerSecond);
      }
      if (duration) duration->setEnabled(forced);
      break;
    }
    case SUID_ForceSceneFadeTimeDuration:
      block::putU16(record, FadeTimeByte, static_cast<uint16_t>(value.toInt() * FadeUnitsPerSecond));
      break;
    default:
      break;
  }
}

bool KVR_Kelto7B::reloadSettings() {
  m_conf.invalidate();
  pConfiguration();
  return KVR_ZelDevice::reloadSettings();
}

void KVR_Kelto7B::createSettingItems() {
  if (dynamic_cast<KVR_ZelRtc*>(this)) KVR_ZelRtc::appendSettingItems(this, this, false);
  if (auto* ethernet = dynamic_cast<KVR_ZelEthernetInterface*>(this)) ethernet->addSettingItems(false);

  auto add = [this](KVR_SettingItem* item) {
    addSettingItem(item);
    return item;
  };
  auto flag = [&](uint32_t id, const char* group, const char* name) {
    add(new KVR_SettingItem(id, this, group, name, "", KVR_Variant::BoolType));
  };
  const char* const starting = "Starting Parameters";
  const char* const triggering = "Triggering";
  const char* const functions = "Function Enable";
  add(new KVR_SettingItem(SUID_Name, this, "Miscellaneous", "Name", "", KVR_Variant::StringType));
  flag(SUID_StartingSceneEnabled, starting, "Scene");
  add(new KVR_SettingItem(SUID_StartingSceneNumber, this, starting, "Scene Number", "", KVR_Variant::IntType,
                          KVR_Variant(1), KVR_Variant(40)));
  flag(SUID_StartOnLastScene, starting, "Last Scene");
  flag(SUID_SimulateLastDateTimeTrigger, starting, "Simulate the last date/time trigger");
  flag(SUID_TimeCalendarTriggering, triggering, "Time/Calendar");
  add(new KVR_SettingItem(SUID_IrTriggering, this, triggering, "IR", "", KVR_Variant::NamedVariantType,
                          getIrConfigurationChoices()));
  flag(SUID_PortsTriggering, triggering, "Ports");
  flag(SUID_PortsReplay, triggering, "Ports Replay");
  flag(SUID_PortsBinary, triggering, "Ports Binary");
  add(new KVR_SettingItem(SUID_PagesPriority, this, "Pages Priority", "Pages Priority", "",
                          KVR_Variant::NamedVariantType, getPagesPriorityChoices()));
  flag(SUID_SceneFadeEnabled, functions, "Scene Fade");
  flag(SUID_ForceSceneFadeTime, functions, "Force Scene fade Time");
  KVR_SettingItem* duration =
      add(new KVR_SettingItem(SUID_ForceSceneFadeTimeDuration, this, functions, "Force Scene fade Time duration",
                              " sec", KVR_Variant::IntType, KVR_Variant(1), KVR_Variant(MaxFadeSeconds)));
  flag(SUID_DimmerEnabled, functions, "Dimmer");
  pUpdateFadeDurationItem(duration);
}

bool KVR_Kelto7B::applyConfigurationBlock(const std::vector<unsigned char>& received) {
  if (received.size() < BlockSize) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "The settings block is shorter than the model's");
  }
  return setSettingsBlock(received.data());
}

bool KVR_Kelto7B::setUniverseTimings(unsigned int index, const unsigned short timings[4]) {
  if (!KVR_Kelto7Fields::putUniverseTimings(m_settingsBlock.data(), TimingsOffset, UniverseCount, index, timings)) {
    return false;
  }
  pSettingsChanged();
  return true;
}

std::string KVR_Kelto7B::getPeripheralName(unsigned int index) {
  return block::peripheralName(nullptr, 0, index);
}

bool KVR_Kelto7B::pStoreConfiguration(bool& changed) {
  if (!m_conf.isLoaded() || !m_conf.isChanged()) return true;
  if (!m_conf.write(*this)) return false;
  changed = true;
  return true;
}

bool KVR_Kelto7B::pRestoreDefaultConfiguration() {
  m_conf.useDefaults();
  const bool written = m_conf.write(*this);
  pUpdateFadeDurationItem(getSettingItemByUID(SUID_ForceSceneFadeTimeDuration));
  return written;
}

bool KVR_Kelto7B::pStoreSettings(bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  bool changed = false;
  if (!areSettingsSynchronized(false)) {
    if (!writeSettingsBlock<BlockSize>(m_settingsBlock)) return false;
    pSetSettingsSynchronized(true);
    changed = true;
  }
  if (!pStoreConfiguration(changed)) return false;
  if (!applyIrConfiguration(changed)) return false;
  if (!changed || noRestart) return true;
  return KVR_Device::restart(false, true);
}

bool KVR_Kelto7B::pRestoreDefaultSettings(const uint8_t* defaults, bool noRestart) {
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(this));
  if (!pRestoreDefaultSettingsBlock(defaults, BlockSize, m_settingsBlock.data(), true)) return false;
  if (!pRestoreDefaultConfiguration()) return false;
  bool changed = false;
  if (!applyIrConfiguration(changed)) return false;
  if (noRestart) return true;
  if (!KVR_Device::restart(false, true)) return false;
  // Read back what the restarted device runs with.
  pSettingsChanged();
  return reloadSettings();
}
