/*
 * Reads and writes a device's clock settings, which are time zone, position, summer time and NTP,
 * as items of its settings interface. Each access fetches the interface from the owner, finds the
 * items by id and type, and then converts or sets their values. Reads first ask whether the
 * owner's configuration is ready, and fill the caller's variables after every conversion has
 * succeeded. Writes find all their items before they change the first, then store the settings
 * once. Summer time rules of both forms share the same two items, told apart by a bit in the day
 * byte.
 */
#include "kavrone/shows/KVR_ZelRtc.h"

#include "kavrone/core/KVR_Device.h"
#include "kavrone/facets/KVR_ZelSettingsInterface.h"
#include "kavrone/runtime/values/KVR_SettingItem.h"

namespace {

const char* const RtcCategory = "RTC";

// The value type each clock item has on every device.
KVR_Variant::VariantType itemType(uint32_t id) {
  switch (id) {
    case SUID_TimeZone:
      return KVR_Variant::IntType;
    case SUID_Latitude:
    case SUID_Longitude:
      return KVR_Variant::DoubleType;
    case SUID_SimpleSummerDST:
    case SUID_SimpleWinterDST:
      return KVR_Variant::DayMonthType;
    case SUID_Ntp:
      return KVR_Variant::StringType;
    case SUID_NtpEnable:
      return KVR_Variant::BoolType;
    default:
      return KVR_Variant::NoType;
  }
}

// An item of another type counts as missing, so callers can convert its value without meeting a
// foreign type.
KVR_SettingItem* findItem(KVR_ZelSettingsInterface* settings, uint32_t id) {
  KVR_SettingItem* item = settings->getSettingItemByUID(id);
  return item && item->getPropertyType() == itemType(id) ? item : nullptr;
}

void fail(KVR_ErrorCode code) {
  KVR_Object::setErrorD(code, "", true, __FILE__, __LINE__);
}

// Days of the month end at 31 and leave bit 7 free to mark a weekday rule.
constexpr uint8_t WeekdayRuleBit = 0x80;

// Packs the week into bits 4 to 6 and the weekday into bits 0 to 3. Week 2 with weekday 3 gives
// 0x80 + 0x20 + 3 = 0xA3. The masks keep larger inputs from spilling into neighbouring fields.
uint8_t weekdayDayByte(uint8_t week, uint8_t weekday) {
  return uint8_t(WeekdayRuleBit | (week & 7) << 4 | (weekday & 0x0F));
}

}  // namespace

KVR_ZelRtc::KVR_ZelRtc(KVR_Device* owner) : KVR_Object("KVR_ZelRtc"), m_owner(owner) {}

KVR_ZelRtc::~KVR_ZelRtc() = default;

// Adds the items that the other methods look up. The types must be the ones itemType gives, or
// findItem treats an item as missing. Without settings nothing is added.
void KVR_ZelRtc::appendSettingItems(KVR_ZelSettingsInterface* settings, KVR_SettingItemChanger* changer, bool withNtp) {
  if (!settings) return;
  settings->addSettingItem(
      new KVR_SettingItem(SUID_Longitude, changer, RtcCategory, "Longitude", "", KVR_Variant::DoubleType));
  settings->addSettingItem(
      new KVR_SettingItem(SUID_Latitude, changer, RtcCategory, "Latitude", "", KVR_Variant::DoubleType));
  // The zone is in minutes, with limits of 12 hours to either side.
  settings->addSettingItem(new KVR_SettingItem(SUID_TimeZone, changer, RtcCategory, "Time Zone", "min",
                                               KVR_Variant::IntType, KVR_Variant(-720), KVR_Variant(720)));
  settings->addSettingItem(new KVR_SettingItem(SUID_SimpleSummerDST, changer, RtcCategory, "Simple Summer DST", "",
                                               KVR_Variant::DayMonthType));
  settings->addSettingItem(new KVR_SettingItem(SUID_SimpleWinterDST, changer, RtcCategory, "Simple Winter DST", "",
                                               KVR_Variant::DayMonthType));
  // Devices without NTP get neither item, which is how isNtpSupported later tells them apart.
  if (!withNtp) return;
  settings->addSettingItem(new KVR_SettingItem(SUID_Ntp, changer, RtcCategory, "NTP", "", KVR_Variant::StringType));
  settings->addSettingItem(
      new KVR_SettingItem(SUID_NtpEnable, changer, RtcCategory, "NTP Enable", "", KVR_Variant::BoolType));
}

// Guards the reads; the setters do not go through it.
bool KVR_ZelRtc::pOwnerReady() {
  if (pIsOwnerConfigReady(true)) return true;
  fail(KVR_Error_InternalError);
  return false;
}

// Null, with the not supported error set, when there is no owner or it offers no such interface.
// Callers just return on null.
KVR_ZelSettingsInterface* KVR_ZelRtc::pSettings() const {
  KVR_ZelSettingsInterface* settings =
      m_owner ? dynamic_cast<KVR_ZelSettingsInterface*>(m_owner->getInterface(KVR_InterfaceType_ZelSettings)) : nullptr;
  if (!settings) fail(KVR_Error_NotSupported);
  return settings;
}

// The method and name go into the log line, as in "[KVR_ZelRtc::setNtp] SUID_NtpEnable not
// supported". Use findItem where a missing item is a normal answer and should not be logged.
KVR_SettingItem* KVR_ZelRtc::pItem(KVR_ZelSettingsInterface* settings, uint32_t id, const char* method,
                                   const char* name) const {
  KVR_SettingItem* item = findItem(settings, id);
  if (item) return item;
  logErrorLine(std::string("[KVR_ZelRtc::") + method + "] " + name + " not supported");
  fail(KVR_Error_NotSupported);
  return nullptr;
}

// Gives the stored bytes as they are, so a day may be a weekday rule with bit 7 set.
// getSimpleDstRule and getFullDstRule build on this and sort out the two forms.
bool KVR_ZelRtc::getSimpleDstParam(uint8_t& startDay, uint8_t& startMonth, uint8_t& endDay, uint8_t& endMonth) {
  if (!pOwnerReady()) return false;
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return false;
  KVR_SettingItem* summer = pItem(settings, SUID_SimpleSummerDST, "getSimpleDstParam", "SUID_SimpleSummerDST");
  if (!summer) return false;
  KVR_SettingItem* winter = pItem(settings, SUID_SimpleWinterDST, "getSimpleDstParam", "SUID_SimpleWinterDST");
  if (!winter) return false;
  bool startOk = false, endOk = false;
  const KVR_DayMonth start = summer->getValue().to_KVR_DayMonth(&startOk);
  const KVR_DayMonth end = winter->getValue().to_KVR_DayMonth(&endOk);
  // Checked before the first assignment, so a failed read leaves all four of the caller's values
  // alone.
  if (!startOk || !endOk) {
    fail(KVR_Error_InternalError);
    return false;
  }
  startDay = uint8_t(start.day);
  startMonth = uint8_t(start.month);
  endDay = uint8_t(end.day);
  endMonth = uint8_t(end.month);
  return true;
}

// Stores the day bytes unchanged, which lets setFullDstRule pass its packed days through here.
bool KVR_ZelRtc::setSimpleDstParam(const uint8_t& startDay, const uint8_t& startMonth, const uint8_t& endDay,
                                   const uint8_t& endMonth) {
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return false;
  KVR_SettingItem* summer = pItem(settings, SUID_SimpleSummerDST, "setSimpleDstParam", "SUID_SimpleSummerDST");
  if (!summer) return false;
  // Looked up before the summer item is set, so that a device lacking one of the two is not left
  // with half a rule.
  KVR_SettingItem* winter = pItem(settings, SUID_SimpleWinterDST, "setSimpleDstParam", "SUID_SimpleWinterDST");
  if (!winter) return false;
  summer->setValue(KVR_Variant(KVR_DayMonth{startDay, startMonth}), false);
  winter->setValue(KVR_Variant(KVR_DayMonth{endDay, endMonth}), false);
  return settings->storeSettings();
}

// Returns the three values together or not at all. The zone is in minutes.
bool KVR_ZelRtc::getSunriseSunsetParam(int& timeZoneMinutes, double& latitude, double& longitude) {
  if (!pOwnerReady()) return false;
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return false;
  KVR_SettingItem* zone = pItem(settings, SUID_TimeZone, "getSunriseSunsetParam", "SUID_TimeZone");
  if (!zone) return false;
  KVR_SettingItem* lat = pItem(settings, SUID_Latitude, "getSunriseSunsetParam", "SUID_Latitude");
  if (!lat) return false;
  KVR_SettingItem* lon = pItem(settings, SUID_Longitude, "getSunriseSunsetParam", "SUID_Longitude");
  if (!lon) return false;
  bool zoneOk = false, latOk = false, lonOk = false;
  const int zoneValue = zone->getValue().toInt(&zoneOk);
  const double latValue = lat->getValue().toDouble(&latOk);
  const double lonValue = lon->getValue().toDouble(&lonOk);
  if (!zoneOk || !latOk || !lonOk) {
    fail(KVR_Error_InternalError);
    return false;
  }
  timeZoneMinutes = zoneValue;
  latitude = latValue;
  longitude = lonValue;
  return true;
}

bool KVR_ZelRtc::setSunriseSunsetParam(const int& timeZoneMinutes, const double& latitude, const double& longitude) {
  KVR_ZelSettingsInterface* settings = pSettings();
  if (!settings) return false;
  // The same line as the read's, so both failures read alike in the log.
  KVR_SettingItem* zone = pItem(settings, SUID_TimeZone, "getSunriseSunsetParam", "SUID_TimeZone");
  if (!zone) return false;
  KVR_SettingItem* lat = pItem(settings, SUID_Latitude, "setSunriseSunsetParam", "SUID_Latitude");
  if (!lat) return false;
  KVR_SettingItem* lon = pItem(settings, SUID_Longitude, "setSunriseSunsetParam", "SUID_Longitude");
  if (!lon) return false;
  // All three items are known to exist by now, and a single store covers the three changes.
  zone->setValue(KVR_Variant(timeZoneMinutes), false);
  lat->setValue(KVR_Variant(latitude), false);
  lon->setValue(KVR_Variant(longitude), false);
  return settings->storeSettings();
}

// One marked day is enough. False also comes back when the rule cannot be read, so it does not
// prove that a rule by date is set.
bool KVR_ZelRtc::isWeekdayDstRule() {
  uint8_t startDay = 0, startMonth = 0, endDay = 0, endMonth = 0;
  if (!getSimpleDstParam(startDay, startMonth, endDay, endMonth)) return false;
  return ((startDay | endDay) & WeekdayRuleBit) != 0;
}

// Reads into locals first, because a weekday rule is found out after the read and must not reach
// the caller's variables as if it were a date.
bool KVR_ZelRtc::getSimpleDstRule(uint8_t& startDay, uint8_t& startMonth, uint8_t& endDay, uint8_t& endMonth) {
  uint8_t sd = 0, sm = 0, ed = 0, em = 0;
  if (!getSimpleDstParam(sd, sm, ed, em)) return false;
  if ((sd | ed) & WeekdayRuleBit) {
    fail(KVR_Error_NotSupported);
    return false;
  }
  startDay = sd;
  startMonth = sm;
  endDay = ed;
  endMonth = em;
  return true;
}

// The counterpart of getSimpleDstRule: for a rule that can be read, exactly one of the two
// succeeds, and the other reports not supported.
bool KVR_ZelRtc::getFullDstRule(FullDstParamStruct& rule) {
  uint8_t startDay = 0, startMonth = 0, endDay = 0, endMonth = 0;
  if (!getSimpleDstParam(startDay, startMonth, endDay, endMonth)) return false;
  if (((startDay | endDay) & WeekdayRuleBit) == 0) {
    fail(KVR_Error_NotSupported);
    return false;
  }
  // Undoes weekdayDayByte: 0xA3 gives weekday 3 from the low four bits and week 2 from the next
  // three. The mask of 7 drops the marker bit.
  rule.startDayOfWeek = startDay & 0x0F;
  rule.startWeekOfMonth = (startDay >> 4) & 7;
  rule.startMonth = startMonth;
  rule.endDayOfWeek = endDay & 0x0F;
  rule.endWeekOfMonth = (endDay >> 4) & 7;
  rule.endMonth = endMonth;
  return true;
}

// Days must stay below 0x80, as bit 7 would make them read back as a weekday rule.
bool KVR_ZelRtc::setSimpleDstRule(const uint8_t& startDay, const uint8_t& startMonth, const uint8_t& endDay,
                                  const uint8_t& endMonth) {
  return setSimpleDstParam(startDay, startMonth, endDay, endMonth);
}

// The months need no packing and go through as they are; just the day bytes carry the rule's form.
bool KVR_ZelRtc::setFullDstRule(const FullDstParamStruct& rule) {
  const uint8_t startDay = weekdayDayByte(rule.startWeekOfMonth, rule.startDayOfWeek);
  const uint8_t endDay = weekdayDayByte(rule.endWeekOfMonth, rule.endDayOfWeek);
  return setSimpleDstParam(startDay, rule.startMonth, endDay, rule.endMonth);
}

// Tests for the server item alone and without a log line, as a device without NTP is a normal
// case.
bool KVR_ZelRtc::isNtpSupported() {
  KVR_ZelSettingsInterface* settings = pSettings();
  return settings && findItem(settings, SUID_Ntp);
}

bool KVR_ZelRtc::setNtp(bool enable, const std::string& server) {
  if (!isNtpSupported()) {
    fail(KVR_Error_NotSupported);
    return false;
  }
  KVR_ZelSettingsInterface* settings = pSettings();
  // The support test covers the server item, not this one, so it needs its own check, made before
  // the server is changed.
  KVR_SettingItem* enabled = pItem(settings, SUID_NtpEnable, "setNtp", "SUID_NtpEnable");
  if (!enabled) return false;
  // The result can be used without a null test because isNtpSupported has just found this item.
  findItem(settings, SUID_Ntp)->setValue(KVR_Variant(server), false);
  enabled->setValue(KVR_Variant(enable), false);
  return settings->storeSettings();
}

// Fills both of the caller's values or neither, after the same support test as in setNtp.
bool KVR_ZelRtc::getNtp(bool& enable, std::string& server) {
  if (!pOwnerReady()) return false;
  if (!isNtpSupported()) {
    fail(KVR_Error_NotSupported);
    return false;
  }
  KVR_ZelSettingsInterface* settings = pSettings();
  KVR_SettingItem* enabled = pItem(settings, SUID_NtpEnable, "getNtp", "SUID_NtpEnable");
  if (!enabled) return false;
  bool serverOk = false, enableOk = false;
  const std::string serverValue = findItem(settings, SUID_Ntp)->getValue().toString(&serverOk);
  const bool enableValue = enabled->getValue().toBool(&enableOk);
  if (!serverOk || !enableOk) {
    fail(KVR_Error_InternalError);
    return false;
  }
  server = serverValue;
  enable = enableValue;
  return true;
}
