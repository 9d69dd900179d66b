// The kinds that start their scene at one time: every day, on one day, or
// between two days.
#include "kavrone/shows/KVR_TtBetween2DaySpecificHour.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"
#include "kavrone/shows/KVR_TtSpecificDaySpecificHour.h"

namespace {

// The flags sit above the minutes of a day, which end at 1439, so a fixed hour cannot set them by
// itself.
constexpr uint16_t SunriseFlag = 0x0800;
constexpr uint16_t SunsetFlag = 0x1000;
constexpr uint16_t SunFlags = SunriseFlag | SunsetFlag;

}  // namespace

KVR_TtEveryDaySpecificHour::KVR_TtEveryDaySpecificHour() : KVR_Object("KVR_TtEveryDaySpecificHour") {}

// Takes the coded hour as it is, so a result of AfterSunrise, BeforeSunset and their like can be
// passed in with its flag.
KVR_TtEveryDaySpecificHour::KVR_TtEveryDaySpecificHour(uint16_t codedHour)
    : KVR_Object("KVR_TtEveryDaySpecificHour"), m_triggerHour(codedHour) {}

KVR_TtEveryDaySpecificHour::KVR_TtEveryDaySpecificHour(unsigned hour, unsigned minute)
    : KVR_Object("KVR_TtEveryDaySpecificHour"), m_triggerHour(toCodedHour(hour, minute)) {}

KVR_TtEveryDaySpecificHour::~KVR_TtEveryDaySpecificHour() = default;

// With both flags set neither case matches and the hour counts as fixed, the same reading as in
// CodedHourToString.
KVR_TtEveryDaySpecificHour::SunHourMode KVR_TtEveryDaySpecificHour::getSunHourMode() const {
  switch (m_triggerHour & SunFlags) {
    case SunriseFlag:
      return RelativeToSunrise;
    case SunsetFlag:
      return RelativeToSunset;
  }
  return FixedHour;
}

// Swaps the flag and keeps the minutes, whose meaning changes with the mode: 780 is 13:00 as a
// fixed hour, but one hour after the event under a sun flag. Callers that change the mode
// therefore also need to set a matching hour.
void KVR_TtEveryDaySpecificHour::setSunHourMode(SunHourMode mode) {
  uint16_t minutes = m_triggerHour & static_cast<uint16_t>(~SunFlags);
  uint16_t flag = mode == RelativeToSunrise ? SunriseFlag : mode == RelativeToSunset ? SunsetFlag : 0;
  m_triggerHour = minutes | flag;
}

std::string KVR_TtEveryDaySpecificHour::toString() const {
  return pScenePrefix() + " EveryDay at " + pHourText();
}

// Adds the offset to a midpoint of 12 hours: 1 hour 30 gives 13 * 60 + 30 = 810, and with the flag
// 2858. The sum must stay under 2048, an offset of at most 22 hours 7, or it runs into the flag
// bits.
uint16_t KVR_TtEveryDaySpecificHour::AfterSunrise(unsigned hours, unsigned minutes) {
  return static_cast<uint16_t>(((hours + 12) * 60 + minutes) | SunriseFlag);
}

uint16_t KVR_TtEveryDaySpecificHour::AfterSunset(unsigned hours, unsigned minutes) {
  return static_cast<uint16_t>(((hours + 12) * 60 + minutes) | SunsetFlag);
}

// Counts back from the same midpoint: 1 hour 30 gives 11 * 60 - 30 = 630, which reads back as 720
// - 630 = 90 minutes before. The offset must not exceed 12 hours, as the unsigned result would
// wrap.
uint16_t KVR_TtEveryDaySpecificHour::BeforeSunrise(unsigned hours, unsigned minutes) {
  return static_cast<uint16_t>(((12 - hours) * 60 - minutes) | SunriseFlag);
}

// An offset of zero gives 720 plus the flag, the same code as AfterSunset with zero.
uint16_t KVR_TtEveryDaySpecificHour::BeforeSunset(unsigned hours, unsigned minutes) {
  return static_cast<uint16_t>(((12 - hours) * 60 - minutes) | SunsetFlag);
}

// Derived from the hour at each call, so the byte follows a change of mode. With day digit 4, a
// fixed hour gives 0x42 and a sun hour 0x44.
uint8_t KVR_TtEveryDaySpecificHour::pKindByte() const {
  return static_cast<uint8_t>(pDayNibble() << 4 | ((m_triggerHour & SunFlags) != 0 ? 0x4 : 0x2));
}

// Accepts both time digits whatever hour the trigger holds now. A new trigger has not read its
// hour yet, so a comparison with pKindByte could refuse a valid record.
bool KVR_TtEveryDaySpecificHour::pIsOwnKindByte(uint8_t byte) const {
  return byte == (pDayNibble() << 4 | 0x2) || byte == (pDayNibble() << 4 | 0x4);
}

void KVR_TtEveryDaySpecificHour::pAppendTimeChildren(_xmlNode* node) const {
  pAppendHourAndMinute(node, "hour", "minute", m_triggerHour);
}

// The hour may be above 23 when it carries a sun flag, so it is checked just for fitting 16 bits.
bool KVR_TtEveryDaySpecificHour::pTimesFromXml(const std::vector<uint64_t>& values,
                                               std::vector<uint16_t>& times) const {
  uint16_t hour = 0;
  if (!pCodedFromHourAndMinute(values[0], values[1], hour)) return false;
  times = {hour};
  return true;
}

KVR_TtSpecificDaySpecificHour::KVR_TtSpecificDaySpecificHour() : KVR_Object("KVR_TtSpecificDaySpecificHour") {}

KVR_TtSpecificDaySpecificHour::KVR_TtSpecificDaySpecificHour(uint16_t codedDay, uint16_t codedHour)
    : KVR_Object("KVR_TtSpecificDaySpecificHour"), KVR_TtEveryDaySpecificHour(codedHour), m_triggerDay(codedDay) {}

KVR_TtSpecificDaySpecificHour::KVR_TtSpecificDaySpecificHour(Days day, Months month, unsigned hour, unsigned minute)
    : KVR_Object("KVR_TtSpecificDaySpecificHour"),
      KVR_TtEveryDaySpecificHour(hour, minute),
      m_triggerDay(toCodedDay(day, month)) {}

KVR_TtSpecificDaySpecificHour::~KVR_TtSpecificDaySpecificHour() = default;

std::string KVR_TtSpecificDaySpecificHour::toString() const {
  return pScenePrefix() + " Every " + CodedDayToString(m_triggerDay) + " at " + pHourText();
}

// The day leads the list. The base call passes on the whole list, day included, to set the hour.
void KVR_TtSpecificDaySpecificHour::pSetRecordValues(const std::vector<uint16_t>& values) {
  m_triggerDay = values[0];
  KVR_TtEveryDaySpecificHour::pSetRecordValues(values);
}

KVR_TtBetween2DaySpecificHour::KVR_TtBetween2DaySpecificHour() : KVR_Object("KVR_TtBetween2DaySpecificHour") {}

KVR_TtBetween2DaySpecificHour::~KVR_TtBetween2DaySpecificHour() = default;

std::string KVR_TtBetween2DaySpecificHour::toString() const {
  return pScenePrefix() + " From " + CodedDayToString(m_startingDay) + " To " + CodedDayToString(m_endingDay) + " at " +
         pHourText();
}

// Both days lead the list, start before end, as in the "fromDay" and "toDay" children.
void KVR_TtBetween2DaySpecificHour::pSetRecordValues(const std::vector<uint16_t>& values) {
  m_startingDay = values[0];
  m_endingDay = values[1];
  KVR_TtEveryDaySpecificHour::pSetRecordValues(values);
}
