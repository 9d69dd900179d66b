/*
 * Checks dates and works out their weekday under Julian or Gregorian rules. setDate stores the
 * fields and settles validity and the calendar flag; leap years, month lengths and dayOfWeek all
 * follow that flag, so it must run before them. setNthWeekday and setWeekdayOfMonth search by
 * calling setDate and dayOfWeek in turn, and leave the object on the last date tried.
 */
#include "shows/KVR_CalendarDate.h"

KVR_CalendarDate::KVR_CalendarDate(bool strict) : m_strict(strict) {}

bool KVR_CalendarDate::setDate(int32_t month, int32_t day, int32_t year, bool checkReform) {
  m_valid = true;
  m_month = month;
  m_day = day;
  m_year = year;
  m_dayOfWeek = -1;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1) {
    m_valid = false;
    return false;
  }
  // The flag must be set before daysInMonth is called, because it decides the leap rule: 29
  // February 1500 is accepted as Julian but would not be as Gregorian.
  m_gregorian = checkReform ? isGregorian(month, day, year) : false;
  // isGregorian clears m_valid when a strict object is given a day of the reform gap.
  if (!m_valid) return false;
  // A day the month does not have is no date: the object must not claim to
  // hold one, since the weekday searches rely on this flag.
  if (day > daysInMonth(month, year)) {
    m_valid = false;
    return false;
  }
  m_reformCheck = checkReform;
  return true;
}

bool KVR_CalendarDate::isGregorian(int32_t month, int32_t day, int32_t year) {
  if (year != 1582) return year > 1582;
  if (month != 10) return month > 10;
  if (day > 14) return true;
  if (day < 5) return false;
  if (m_strict) {
    m_valid = false;
    return false;
  }
  return true;
}

bool KVR_CalendarDate::isLeapYear(int32_t year) const {
  if (!m_gregorian) return year % 4 == 0;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t KVR_CalendarDate::centuryAnchorDay(int32_t centuryYear) {
  // 400 Gregorian years are a whole number of weeks, so four anchors are enough: 1900 % 400 = 300
  // gives Wednesday.
  switch (centuryYear % 400) {
    case 0:
      return 2;  // Tuesday
    case 100:
      return 0;  // Sunday
    case 200:
      return 5;  // Friday
    case 300:
      return 3;  // Wednesday
    default:
      return -1;
  }
}

int32_t KVR_CalendarDate::monthDoomsday(int32_t month) const {
  static const int32_t kDoomsday[12] = {31, 28, 7, 4, 9, 6, 11, 8, 5, 10, 7, 12};
  if (month < 1 || month > 12) return -1;
  int32_t day = kDoomsday[month - 1];
  // January's entry becomes 32 in a leap year. No such day exists, but it has the weekday of 4
  // January, which is all the arithmetic needs.
  if (month <= 2 && isLeapYear(m_year)) ++day;
  return day;
}

int32_t KVR_CalendarDate::dayOfWeek() {
  m_dayOfWeek = -1;
  if (!m_valid || m_month < 1 || m_month > 12 || m_day < 1 || m_year < 1) return -1;
  if (!m_gregorian) {
    m_dayOfWeek = julianDayOfWeek();
    return m_dayOfWeek;
  }
  const int32_t y = m_year % 100;
  const int32_t anchor = centuryAnchorDay(m_year - y);
  const int32_t doomsday = monthDoomsday(m_month);
  if (anchor < 0 || doomsday < 0) return -1;
  // A day of the same weekday that is not before the doomsday.
  const int32_t x = m_day >= doomsday ? m_day : doomsday - ((doomsday - m_day) % 7) + 7;
  // For 1 January 2000: (36 - 32) % 7 = 4, plus the anchor 2, gives 6, a Saturday.
  m_dayOfWeek = (((x - doomsday) % 7) + ((anchor + y + y / 4) % 7)) % 7;
  return m_dayOfWeek;
}

bool KVR_CalendarDate::setNthWeekday(int32_t weekday, int32_t month, int32_t year, int32_t n) {
  if (month < 1 || month > 12 || year < 1 || weekday < 0 || weekday > 6 || n < 1 || n > 5) return false;
  int32_t first = 0;
  for (int32_t day = 1; day <= 7 && first == 0; ++day) {
    // A day of the reform gap is skipped.
    if (setDate(month, day, year, true) && dayOfWeek() == weekday) first = day;
  }
  if (first == 0) return false;
  // The search stopped on this date, so the object already holds it with its weekday.
  if (n == 1) return true;
  // A fifth occurrence may not exist: with the first on day 4, 4 + 28 = 32 is refused by setDate.
  if (!setDate(month, first + 7 * (n - 1), year, true)) return false;
  // setDate reset the stored weekday to -1, so it is worked out again.
  dayOfWeek();
  return true;
}

bool KVR_CalendarDate::setWeekdayOfMonth(uint8_t week, int32_t weekday, int32_t month, int32_t year) {
  switch (week) {
    case 1:
    case 2:
    case 3:
      return setNthWeekday(weekday, month, year, week + 1);
    case 4:
      // The failed try for a fifth leaves the object not valid; the second call sets it afresh.
      return setNthWeekday(weekday, month, year, 5) || setNthWeekday(weekday, month, year, 4);
    default:
      return setNthWeekday(weekday, month, year, 1);
  }
}

int32_t KVR_CalendarDate::daysInMonth(int32_t month, int32_t year) const {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  return kDays[month - 1];
}

int32_t KVR_CalendarDate::julianDayOfWeek() const {
  // Julian day number of a Julian-calendar date; its day 0 was a Monday.
  const int32_t a = (14 - m_month) / 12;
  const int32_t y = m_year + 4800 - a;
  const int32_t m = m_month + 12 * a - 3;
  const int32_t jdn = m_day + (153 * m + 2) / 5 + 365 * y + y / 4 - 32083;
  // 4 October 1582 has day number 2299160, and 2299161 % 7 = 4, a Thursday.
  return (jdn + 1) % 7;
}
