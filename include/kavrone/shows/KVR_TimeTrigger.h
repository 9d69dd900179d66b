#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_XmlTools.h>

#include <cstdint>
#include <string>
#include <vector>

// A rule, stored on a device with a stand-alone show, that starts one scene at
// a time of day: every day, on one day or between two days, at one time or
// repeatedly between two times. Six kinds derive from it.
//
// Coded day: month x 100 + day (Months and Days below). Coded hour: the low 11
// bits hold minutes; with 0x0800 (sunrise) or 0x1000 (sunset) set they hold
// 720 + an offset in minutes from -720 to +720. A repeat period is a coded hour
// without flags.
//
// A trigger belongs to the scene it was added to; the show stamps it with that
// scene's index when it gathers the triggers.
class KVR_API KVR_TimeTrigger : public KVR_XmlTools, public KVR_ApiObject {
 public:
  // How a byte record carries the scene index: not at all, in one byte, or in
  // two bytes most significant first.
  enum Format : int32_t { NoSceneFormat = 0, OneByteFormat = 1, TwoBytesFormat = 2 };

  enum Months : uint16_t {
    EveryMonth = 0,
    January = 1,
    February = 2,
    March = 3,
    April = 4,
    May = 5,
    June = 6,
    July = 7,
    August = 8,
    September = 9,
    October = 10,
    November = 11,
    December = 12,
  };

  // 0 names no day, 1 to 31 a day of the month, 32 to 38 a day of the week.
  enum Days : uint16_t {
    NoDay = 0,
    Day1 = 1,
    Day2 = 2,
    Day3 = 3,
    Day4 = 4,
    Day5 = 5,
    Day6 = 6,
    Day7 = 7,
    Day8 = 8,
    Day9 = 9,
    Day10 = 10,
    Day11 = 11,
    Day12 = 12,
    Day13 = 13,
    Day14 = 14,
    Day15 = 15,
    Day16 = 16,
    Day17 = 17,
    Day18 = 18,
    Day19 = 19,
    Day20 = 20,
    Day21 = 21,
    Day22 = 22,
    Day23 = 23,
    Day24 = 24,
    Day25 = 25,
    Day26 = 26,
    Day27 = 27,
    Day28 = 28,
    Day29 = 29,
    Day30 = 30,
    Day31 = 31,
    Sunday = 32,
    Monday = 33,
    Tuesday = 34,
    Wednesday = 35,
    Thursday = 36,
    Friday = 37,
    Saturday = 38,
  };

  // "EveryMonth", "January" ... "December".
  static const std::string MonthName[13];
  // "", "Day1" ... "Day31", "Sunday" ... "Saturday".
  static const std::string DayName[39];

  ~KVR_TimeTrigger() override;

  // Size of the byte record in a format (0, 1 or 2); 0 for any other format.
  virtual unsigned getMemorySize(const Format& format) const;
  // Appends the record: the kind byte, each coded value most significant byte
  // first, then the scene index. False for an unknown format, and with error
  // 23 when the scene index does not fit the format (the record bytes then
  // stay appended).
  virtual bool exportToByteArray(std::vector<uint8_t>& bytes, const Format& format) const;
  // Reads this kind's record at offset and moves offset past it. False,
  // leaving the trigger and offset as they were, for a short record, a foreign
  // kind byte or an unknown format; error 23 when the scene index is missing.
  virtual bool loadFromByteArray(const std::vector<uint8_t>& bytes, unsigned& offset, const Format& format);
  // A one-line description, for example "Scene 3 EveryDay at 8:30".
  virtual std::string toString() const = 0;

  // The "timeTrigger" element: attribute "type", then "scene", the day
  // children and the time children, each a decimal number.
  _xmlNode* toXmlNode() override;
  // Reads such an element; missing children count as 0. False (error 27),
  // leaving the trigger as it was, for another element, another kind or a
  // child that is not a number of its range.
  bool fromXmlNode(_xmlNode* node) override;

  unsigned getSceneIndex() const { return m_sceneIndex; }
  void setSceneIndex(unsigned index) { m_sceneIndex = index; }

  // A new trigger of the kind of the byte at offset, loaded from there; null
  // for an unknown kind byte, an offset past the end or a failed load. The
  // caller owns the result.
  static KVR_TimeTrigger* createFromByteArray(const std::vector<uint8_t>& bytes, unsigned& offset,
                                              const Format& format);

  // "January Day1", "EveryMonth Sunday"; "Unknown Month" or "Unknown Days"
  // outside the tables.
  static std::string CodedDayToString(uint16_t codedDay);
  // "1:30", "Sunrise + 0:30", "Sunset - 1:0".
  static std::string CodedHourToString(uint16_t codedHour);
  static uint16_t toCodedDay(unsigned day, unsigned month) { return static_cast<uint16_t>(month * 100 + day); }
  static uint16_t toCodedHour(unsigned hour, unsigned minute) { return static_cast<uint16_t>(hour * 60 + minute); }

 protected:
  KVR_TimeTrigger();

  // The kind byte this trigger writes, and whether a byte names this kind.
  virtual uint8_t pKindByte() const = 0;
  virtual bool pIsOwnKindByte(uint8_t byte) const = 0;
  // The value of the XML attribute "type".
  virtual const char* pXmlType() const = 0;
  // The coded values of the record in its order: the days, then the times.
  virtual std::vector<uint16_t> pRecordValues() const = 0;
  virtual void pSetRecordValues(const std::vector<uint16_t>& values) = 0;
  // How many of the record values are days (0, 1 or 2).
  virtual unsigned pDayCount() const = 0;
  // The time children of the XML element, after the days.
  virtual void pAppendTimeChildren(_xmlNode* node) const = 0;
  // The names of those children, and the record's times built from their
  // values (each present one given, the others 0); false when they do not
  // make coded values.
  virtual std::vector<std::string> pTimeChildNames() const = 0;
  virtual bool pTimesFromXml(const std::vector<uint64_t>& values, std::vector<uint16_t>& times) const = 0;

  // Appends <name>hour</name><name2>minute</name2> for a coded value.
  static void pAppendHourAndMinute(_xmlNode* node, const char* hourName, const char* minuteName, uint16_t value);
  // hour x 60 + minute as a coded value; false when minute is above 59 or the
  // result does not fit 16 bits.
  static bool pCodedFromHourAndMinute(uint64_t hour, uint64_t minute, uint16_t& value);
  // "Scene " and the scene index.
  std::string pScenePrefix() const;

 private:
  unsigned m_sceneIndex = 0;
};
