// The kinds that start their scene repeatedly between two times: every day,
// on one day, or between two days.
#include "kavrone/shows/KVR_TtBetween2dayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtEveryDayBetween2hourRepeatedly.h"
#include "kavrone/shows/KVR_TtSpecificDayBetween2hourRepeatedly.h"
#include "shows/KVR_ShowXml.h"

// KVR_Object is a virtual base, so the most derived class initialises it. That is why each kind
// passes its own name, and the name given by a base kind's constructor is ignored.
KVR_TtEveryDayBetween2hourRepeatedly::KVR_TtEveryDayBetween2hourRepeatedly()
    : KVR_Object("KVR_TtEveryDayBetween2hourRepeatedly") {}

KVR_TtEveryDayBetween2hourRepeatedly::~KVR_TtEveryDayBetween2hourRepeatedly() = default;

std::string KVR_TtEveryDayBetween2hourRepeatedly::toString() const {
  return pScenePrefix() + "Every day Between " + pTimesText();
}

// The repeat interval is in minutes and goes through the same formatter as the hours: 480, 1020
// and 90 give "8:0 And 17:0 every 1:30".
std::string KVR_TtEveryDayBetween2hourRepeatedly::pTimesText() const {
  return CodedHourToString(m_startingHour) + " And " + CodedHourToString(m_endingHour) + " every " +
         CodedHourToString(m_repeatHour);
}

// Takes the three times from the end of the list, so the kinds with days can hand over their full
// list. Five values put the starting hour at index 2. The list must hold at least three values, or
// the subtraction wraps.
void KVR_TtEveryDayBetween2hourRepeatedly::pSetRecordValues(const std::vector<uint16_t>& values) {
  size_t times = values.size() - 3;
  m_startingHour = values[times];
  m_endingHour = values[times + 1];
  m_repeatHour = values[times + 2];
}

void KVR_TtEveryDayBetween2hourRepeatedly::pAppendTimeChildren(_xmlNode* node) const {
  pAppendHourAndMinute(node, "fromHour", "fromMinute", m_startingHour);
  pAppendHourAndMinute(node, "toHour", "toMinute", m_endingHour);
  // The interval is written as one number of minutes, unlike the two hours, which are split.
  KVR_ShowXml::addNumberChild(node, "frequency", m_repeatHour);
}

// The values come in pairs of hour and minute for the start and the end, followed by the interval.
// The result has the order of the record: start, end, interval.
bool KVR_TtEveryDayBetween2hourRepeatedly::pTimesFromXml(const std::vector<uint64_t>& values,
                                                         std::vector<uint16_t>& times) const {
  uint16_t starting = 0;
  uint16_t ending = 0;
  if (!pCodedFromHourAndMinute(values[0], values[1], starting)) return false;
  if (!pCodedFromHourAndMinute(values[2], values[3], ending)) return false;
  // The cast loses nothing, as fromXmlNode reads each time value with a 16-bit limit.
  times = {starting, ending, static_cast<uint16_t>(values[4])};
  return true;
}

KVR_TtSpecificDayBetween2hourRepeatedly::KVR_TtSpecificDayBetween2hourRepeatedly()
    : KVR_Object("KVR_TtSpecificDayBetween2hourRepeatedly") {}

KVR_TtSpecificDayBetween2hourRepeatedly::~KVR_TtSpecificDayBetween2hourRepeatedly() = default;

std::string KVR_TtSpecificDayBetween2hourRepeatedly::toString() const {
  return pScenePrefix() + "Each" + CodedDayToString(m_triggerDay) + "Between " + pTimesText();
}

// The order is the layout of the record and must match pSetRecordValues. The length counts too, as
// the loader and getMemorySize work from it: four values and a one-byte scene index make 10 bytes.
std::vector<uint16_t> KVR_TtSpecificDayBetween2hourRepeatedly::pRecordValues() const {
  return {m_triggerDay, getStartingHour(), getEndingHour(), getRepeatHour()};
}

void KVR_TtSpecificDayBetween2hourRepeatedly::pSetRecordValues(const std::vector<uint16_t>& values) {
  m_triggerDay = values[0];
  KVR_TtEveryDayBetween2hourRepeatedly::pSetRecordValues(values);
}

KVR_TtBetween2dayBetween2hourRepeatedly::KVR_TtBetween2dayBetween2hourRepeatedly()
    : KVR_Object("KVR_TtBetween2dayBetween2hourRepeatedly") {}

KVR_TtBetween2dayBetween2hourRepeatedly::~KVR_TtBetween2dayBetween2hourRepeatedly() = default;

std::string KVR_TtBetween2dayBetween2hourRepeatedly::toString() const {
  return pScenePrefix() + "From" + CodedDayToString(m_startingDay) + "To" + CodedDayToString(m_endingDay) + "Betwwen " +
         pTimesText();
}

std::vector<uint16_t> KVR_TtBetween2dayBetween2hourRepeatedly::pRecordValues() const {
  return {m_startingDay, m_endingDay, getStartingHour(), getEndingHour(), getRepeatHour()};
}

// Reads the two days from the front, while the base finds its times from the back, so the same
// list serves both.
void KVR_TtBetween2dayBetween2hourRepeatedly::pSetRecordValues(const std::vector<uint16_t>& values) {
  m_startingDay = values[0];
  m_endingDay = values[1];
  KVR_TtEveryDayBetween2hourRepeatedly::pSetRecordValues(values);
}
