#pragma once

#include <cstdint>

// A date of the civil calendar with the arithmetic the clock rules need: the
// weekday by the Doomsday rule and the n-th weekday of a month.
//
// Dates from 15 October 1582 are Gregorian; earlier dates are Julian, with
// the Julian leap years and weekdays. The calendar in force for the stored
// date is the Gregorian flag: setDate sets it from the date when asked to
// check the reform, and clears it (Julian rules) otherwise. The days 5 to 14
// October 1582 never existed: a strict object refuses them, a lenient one
// takes them as Gregorian.
class KVR_CalendarDate {
 public:
  explicit KVR_CalendarDate(bool strict);

  // Stores and validates a date. False when a field is out of range, the
  // day does not exist in that month or (strict) falls in the reform gap;
  // the object is then not valid.
  bool setDate(int32_t month, int32_t day, int32_t year, bool checkReform);

  // Whether the date is Gregorian; in the reform gap a strict object marks
  // itself not valid and answers false.
  bool isGregorian(int32_t month, int32_t day, int32_t year);
  // By the rules of the calendar in force (the Gregorian flag).
  bool isLeapYear(int32_t year) const;
  // The Doomsday anchor weekday of a Gregorian century year (1900, 2000...);
  // -1 for a year that is not a multiple of 100.
  static int32_t centuryAnchorDay(int32_t centuryYear);
  // The day of the month that falls on the stored year's doomsday; -1 for a
  // month outside 1-12.
  int32_t monthDoomsday(int32_t month) const;
  // The weekday of the stored date (0 Sunday), also kept in the object; -1
  // when the object holds no valid date.
  int32_t dayOfWeek();

  // Moves to the n-th (1 to 5) given weekday of the month. False for a bad
  // argument or when the month has no such occurrence (n = 5).
  bool setNthWeekday(int32_t weekday, int32_t month, int32_t year, int32_t n);
  // The rule form: week 1, 2, 3 are the second, third and fourth
  // occurrences, 4 the last one (the fifth when the month has one, else the
  // fourth), any other value the first.
  bool setWeekdayOfMonth(uint8_t week, int32_t weekday, int32_t month, int32_t year);

  int32_t getMonth() const { return m_month; }
  int32_t getDay() const { return m_day; }
  int32_t getYear() const { return m_year; }
  int32_t getDayOfWeek() const { return m_dayOfWeek; }
  bool isReformChecked() const { return m_reformCheck; }
  bool isGregorianDate() const { return m_gregorian; }
  bool isValid() const { return m_valid; }
  bool isStrict() const { return m_strict; }

 private:
  int32_t daysInMonth(int32_t month, int32_t year) const;
  int32_t julianDayOfWeek() const;

  int32_t m_month = -1;
  int32_t m_day = -1;
  int32_t m_year = -1;
  int32_t m_dayOfWeek = -1;
  bool m_reformCheck = true;
  bool m_gregorian = true;
  bool m_valid = true;
  bool m_strict;
};
