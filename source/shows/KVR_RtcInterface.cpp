/*
 * Converts between time stamps and calendar fields, lists the time zones, and works out summer
 * time and sun times for a device clock. getDstChange turns the device's rule into two switching
 * points for a year, isDst places a date against them, and getGmtOffset adds the resulting hour to
 * the zone. getSunriseAndSunset feeds that offset and the stored position to the solar
 * computation. The rules and the position come from virtual-style getters such as getSimpleDstRule
 * and getSunriseSunsetParam, and a failed getter ends in a false or zero result.
 */
#include "kavrone/shows/KVR_RtcInterface.h"

#include <tuple>

#include "kavrone/runtime/KVR_Object.h"
#include "runtime/KVR_CalendarTimePlateform.h"
#include "runtime/KVR_Fail.h"
#include "shows/KVR_CalendarDate.h"

namespace {

struct TimeZoneRow {
  const char* identifier;
  const char* longName;
  const char* label;
  // Offset from GMT in minutes. This is the value handed out and searched for; the label is
  // display text and is not parsed.
  int minutes;
};

// Devices store these values (and the host their indexes): rows 4, 6 and 16
// hold a value other than their label says, and stay so.
constexpr TimeZoneRow kTimeZones[] = {
    {"GMT", "Greenwich Mean Time", "GMT", 0},
    {"UTC", "Universal Coordinated Time", "GMT", 0},
    {"ECT", "European Central Time", "GMT+1:00", 60},
    {"EET", "Eastern European Time", "GMT+2:00", 120},
    {"ART", "(Arabic) Egypt Standard Time", "GMT+2:00", 180},
    {"EAT", "Eastern African Time", "GMT+3:00", 180},
    {"MET", "Middle East Time", "GMT+3:30", 270},
    {"NET", "Near East Time", "GMT+4:00", 240},
    {"PLT", "Pakistan Lahore Time", "GMT+5:00", 300},
    {"IST", "India Standard Time", "GMT+5:30", 330},
    {"BST", "Bangladesh Standard Time", "GMT+6:00", 360},
    {"VST", "Vietnam Standard Time", "GMT+7:00", 420},
    {"CTT", "China Taiwan Time", "GMT+8:00", 480},
    {"JST", "Japan Standard Time", "GMT+9:00", 540},
    {"ACT", "Australia Central Time", "GMT+9:30", 570},
    {"AET", "Australia Eastern Time", "GMT+10:00", 600},
    {"SST", "Solomon Standard Time", "GMT+11:00", -660},
    {"NST", "New Zealand Standard Time", "GMT+12:00", 720},
    {"MIT", "Midway Islands Time", "GMT-11:00", -660},
    {"HST", "Hawaii Standard Time", "GMT-10:00", -600},
    {"AST", "Alaska Standard Time", "GMT-9:00", -540},
    {"PST", "Pacific Standard Time", "GMT-8:00", -480},
    {"PNT", "Phoenix Standard Time", "GMT-7:00", -420},
    {"MST", "Mountain Standard Time", "GMT-7:00", -420},
    {"CST", "Central Standard Time", "GMT-6:00", -360},
    {"EST", "Eastern Standard Time", "GMT-5:00", -300},
    {"IET", "Indiana Eastern Standard Time", "GMT-5:00", -300},
    {"PRT", "Puerto Rico and US Virgin Islands Time", "GMT-4:00", -240},
    {"CNT", "Canada Newfoundland Time", "GMT-3:30", -210},
    {"AGT", "Argentina Standard Time", "GMT-3:00", -180},
    {"BET", "Brazil Eastern Time", "GMT-3:00", -180},
    {"CAT", "Central African Time", "GMT-1:00", -60},
};

// Orders dates from year down to second; dayOfWeek and dayOfYear take no part. Fields are narrowed
// first, the year to 16 bits and the others to 8, so a value outside those ranges wraps before it
// is compared: a month of 256 counts as 0.
auto orderKey(const KVR_RtcInterface::RtcData& d) {
  return std::make_tuple(uint16_t(d.year), uint8_t(d.month), uint8_t(d.day), uint8_t(d.hour), uint8_t(d.minute),
                         uint8_t(d.second));
}

// A switching point that names a real day of a month.
bool isPlacedPoint(const KVR_RtcInterface::RtcData& point) {
  return point.month >= 1 && point.month <= 12 && point.day >= 1 && point.day <= 31;
}

// Month and day are left for the caller to fill in.
void setAtTwoOClock(KVR_RtcInterface::RtcData& point, uint32_t year) {
  point.year = int32_t(year);
  point.hour = 2;
  point.minute = 0;
  point.second = 0;
}

}  // namespace

const KVR_RtcInterface::FullDstParamStruct KVR_RtcInterface::NoDst{};

bool KVR_RtcInterface::RtcData::operator<(const RtcData& other) const {
  return orderKey(*this) < orderKey(other);
}

bool KVR_RtcInterface::RtcData::operator<=(const RtcData& other) const {
  return orderKey(*this) <= orderKey(other);
}

// Fills the fields with local time. The platform counts months and days of the year from 0 and
// years from 1900, so month 2, year 124 and day of year 90 become 3, 2024 and 91, which is 31
// March 2024. On failure the fields keep their old values. dst may be null.
bool KVR_RtcInterface::RtcData::fromTime(int64_t time, bool* dst) {
  KVR_CalendarTime local;
  if (!KVR_CalendarTimePlateform::toLocal(time, local)) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "");
  }
  second = local.second;
  minute = local.minute;
  hour = local.hour;
  day = local.day;
  month = local.month + 1;
  year = local.year + 1900;
  dayOfWeek = local.dayOfWeek;
  dayOfYear = local.dayOfYear + 1;
  if (dst) *dst = local.dst;
  return true;
}

// Reverses the shifts of fromTime. The caller says whether the fields are in summer time, since
// they do not record it themselves.
int64_t KVR_RtcInterface::RtcData::toTime(bool dst) const {
  KVR_CalendarTime local;
  local.second = second;
  local.minute = minute;
  local.hour = hour;
  local.day = day;
  local.month = month - 1;
  local.year = year - 1900;
  local.dayOfWeek = dayOfWeek;
  local.dayOfYear = dayOfYear - 1;
  local.dst = dst;
  return KVR_CalendarTimePlateform::fromLocal(local);
}

KVR_RtcInterface::KVR_RtcInterface() : KVR_Interface(KVR_InterfaceType_Rtc) {}

KVR_RtcInterface::~KVR_RtcInterface() = default;

std::string KVR_RtcInterface::getInterfaceName() const {
  return "RTC";
}

// Entries keep the order of the table, so a position in this list matches the result of
// getTimeZoneIndex. The third entry reads "(GMT+1:00) European Central Time" and carries 60.
std::vector<KVR_NamedVariant> KVR_RtcInterface::getTimeZoneList() {
  std::vector<KVR_NamedVariant> list;
  list.reserve(std::size(kTimeZones));
  for (const TimeZoneRow& row : kTimeZones) {
    const std::string name = std::string("(") + row.label + ") " + row.longName;
    list.emplace_back(KVR_WString(name), KVR_Variant(row.minutes));
  }
  return list;
}

// Several rows share an offset and the first one wins: 0 gives index 0, not the UTC row at 1, and
// -420 gives 22, not 23. Reordering the table would change these results. An offset that no row
// has, such as 345, gives 0xFFFFFFFF.
uint32_t KVR_RtcInterface::getTimeZoneIndex(int minutes) {
  for (uint32_t i = 0; i < std::size(kTimeZones); ++i) {
    if (kTimeZones[i].minutes == minutes) return i;
  }
  return 0xFFFFFFFFu;
}

bool KVR_RtcInterface::computeDstChange(const FullDstParamStruct& rule, uint32_t year, RtcData& start, RtcData& end) {
  setAtTwoOClock(start, year);
  setAtTwoOClock(end, year);
  KVR_CalendarDate calendar(true);
  const int32_t y = int32_t(year);
  // Day 0 marks a weekday that the calendar could not place. The method still returns true, and
  // isDst then finds no real day in that point and answers false.
  start.day = calendar.setWeekdayOfMonth(rule.startWeekOfMonth, rule.startDayOfWeek, rule.startMonth, y)
                  ? calendar.getDay()
                  : 0;
  start.month = rule.startMonth;
  end.day =
      calendar.setWeekdayOfMonth(rule.endWeekOfMonth, rule.endDayOfWeek, rule.endMonth, y) ? calendar.getDay() : 0;
  end.month = rule.endMonth;
  return true;
}

bool KVR_RtcInterface::getDstChange(uint32_t year, RtcData& start, RtcData& end) {
  // The weekday form needs both a rule level of 2 or more and a device set to it. Otherwise the
  // simple rule applies, with the same day and month each year.
  if (getDstRuleLevel() >= 2 && isWeekdayDstRule()) {
    FullDstParamStruct rule;
    if (!getFullDstRule(rule)) return false;
    return computeDstChange(rule, year, start, end);
  }
  setAtTwoOClock(start, year);
  setAtTwoOClock(end, year);
  uint8_t startDay = 0, startMonth = 0, endDay = 0, endMonth = 0;
  if (!getSimpleDstRule(startDay, startMonth, endDay, endMonth)) return false;
  start.day = startDay;
  start.month = startMonth;
  end.day = endDay;
  end.month = endMonth;
  return true;
}

// The rule is evaluated for the year of date itself. A rule that cannot be read counts as no
// summer time.
bool KVR_RtcInterface::isDst(const RtcData& date) {
  RtcData start, end;
  if (!getDstChange(uint32_t(date.year), start, end)) return false;
  // A rule that places no real day (the zero rule among them), or whose two
  // points coincide, has no summer time.
  if (!isPlacedPoint(start) || !isPlacedPoint(end)) return false;
  // Both switching instants lie outside. With points at 31 March and 27 October, 1 July is summer
  // time, 31 March 02:00:00 is not and 02:00:01 is.
  if (start < end) return start < date && date < end;
  if (!(end < start)) return false;
  // Southern rule: summer time runs over the turn of the year.
  return !(end <= date && date <= start);
}

// The result is in minutes: a zone of 60 gives 120 in summer time. A failed read gives 0, the same
// as GMT.
int KVR_RtcInterface::getGmtOffset(const RtcData& date) {
  int timeZone = 0;
  double latitude = 0, longitude = 0;
  if (!getSunriseSunsetParam(timeZone, latitude, longitude)) return 0;
  return timeZone + (isDst(date) ? 60 : 0);
}

bool KVR_RtcInterface::getSunriseAndSunset(const RtcData& date, RtcData& sunrise, RtcData& sunset, SunEvents* events) {
  // The sun is computed for noon, so the time of day in date has no influence. Noon also lies
  // after the 02:00 switch, so on the day summer time starts the offset already includes the extra
  // hour.
  RtcData noon = date;
  noon.hour = 12;
  noon.minute = 0;
  noon.second = 0;
  int timeZone = 0;
  double latitude = 0, longitude = 0;
  if (!getSunriseSunsetParam(timeZone, latitude, longitude)) return false;
  const int offset = getGmtOffset(noon);
  const SunEvents result = getSunriseAndSunsetAtPos(noon, offset, latitude, longitude, sunrise, sunset);
  if (events) *events = result;
  // Days on which the sun never sets or never rises count as success, and events tells them apart.
  // False is left for a position that could not be read or is not finite.
  return result != SunNotComputed;
}
