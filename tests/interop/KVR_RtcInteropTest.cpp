// The calendar, the daylight-saving rules and the sun computations against
// Python's datetime and zoneinfo (tzdata) and the NOAA-based python3-astral.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "interop/InteropProcess.h"
#include "kavrone/shows/KVR_RtcInterface.h"
#include "shows/KVR_CalendarDate.h"

namespace {

using RtcData = KVR_RtcInterface::RtcData;

// A Python interpreter that can import every named module, or "".
std::string findPython(const std::string& imports) {
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    if (interop::run(std::string(candidate) + " -c '" + imports + "'")) return candidate;
  }
  return "";
}

// Runs a Python script and gives its standard output; "" on failure.
std::string runPython(const std::string& python, const std::string& script) {
  interop::TempDir dir;
  const std::string path = dir.path() + "/script.py";
  std::ofstream(path) << script;
  interop::Process process;
  if (!process.start({python, path}, dir.path() + "/out.txt", dir.path() + "/err.txt")) return "";
  if (process.wait(120) != 0) {
    ADD_FAILURE() << interop::readFile(dir.path() + "/err.txt");
    return "";
  }
  return interop::readFile(dir.path() + "/out.txt");
}

// Distance between two times of day in minutes, across midnight.
double minutesApart(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 1440.0);
  return std::fmin(d, 1440.0 - d);
}

TEST(KVR_RtcInteropTest, WeekdaysAndValidDatesMatchPythonFrom1583To9999) {
  const std::string python = findPython("import datetime");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  // One line per year: the weekday (0 Sunday) of each of its days in order.
  const std::string out = runPython(python, R"(
import datetime, sys
first = datetime.date(1583, 1, 1).toordinal()
last = datetime.date(9999, 12, 31).toordinal()
year, days = 1583, []
for ordinal in range(first, last + 1):
    d = datetime.date.fromordinal(ordinal)
    if d.year != year:
        sys.stdout.write('%d %s\n' % (year, ''.join(days)))
        year, days = d.year, []
    days.append(str(d.isoweekday() % 7))
sys.stdout.write('%d %s\n' % (year, ''.join(days)))
)");
  std::istringstream lines(out);
  int years = 0, wrong = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    int year = 0;
    std::string expected;
    fields >> year >> expected;
    std::string mine;
    KVR_CalendarDate date(true);
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        if (date.setDate(month, day, year, true)) mine += char('0' + date.dayOfWeek());
      }
    }
    ++years;
    if (mine != expected && ++wrong <= 5) ADD_FAILURE() << "year " << year;
  }
  EXPECT_EQ(years, 9999 - 1583 + 1);
  EXPECT_EQ(wrong, 0);
}

TEST(KVR_RtcInteropTest, ChangeDatesMatchTzdataTransitions) {
  const std::string python = findPython("import zoneinfo; zoneinfo.ZoneInfo(\"Europe/Paris\")");
  if (python.empty()) GTEST_SKIP() << "python3 with zoneinfo and tzdata is not installed";
  // Per zone and year: the local dates on which the offset at noon changes.
  const std::string out = runPython(python, R"(
import datetime, zoneinfo
for zone, first in (('Europe/Paris', 1996), ('America/New_York', 2007)):
    tz = zoneinfo.ZoneInfo(zone)
    for year in range(first, 2038):
        changes, previous = [], None
        d = datetime.date(year, 1, 1)
        while d.year == year:
            offset = datetime.datetime(year, d.month, d.day, 12, tzinfo=tz).utcoffset()
            if previous is not None and offset != previous:
                changes.append('%d %d' % (d.month, d.day))
            previous = offset
            d += datetime.timedelta(days=1)
        print(zone, year, ' '.join(changes))
)");
  const KVR_RtcInterface::FullDstParamStruct europe{0, 4, 3, 0, 4, 10};
  const KVR_RtcInterface::FullDstParamStruct america{0, 1, 3, 0, 0, 11};
  std::istringstream lines(out);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string zone;
    int year = 0, startMonth = 0, startDay = 0, endMonth = 0, endDay = 0;
    fields >> zone >> year >> startMonth >> startDay >> endMonth >> endDay;
    ASSERT_FALSE(fields.fail()) << line;
    RtcData start, end;
    ASSERT_TRUE(KVR_RtcInterface::computeDstChange(zone == "Europe/Paris" ? europe : america, year, start, end));
    EXPECT_EQ(start.month * 100 + start.day, startMonth * 100 + startDay) << zone << " " << year;
    EXPECT_EQ(end.month * 100 + end.day, endMonth * 100 + endDay) << zone << " " << year;
    ++checked;
  }
  EXPECT_EQ(checked, (2037 - 1996 + 1) + (2037 - 2007 + 1));
}

// 200 places away from the polar circles, in the half-hour zone nearest
// their longitude, on days of 2000 to 2040. The ephemeris and its horizon
// term are simplified: about four and a half minutes at worst.
TEST(KVR_RtcInteropTest, SunriseAndSunsetAgreeWithAstral) {
  const std::string python = findPython("import astral");
  if (python.empty()) GTEST_SKIP() << "python3-astral is not installed";
  // Latitude, longitude, date, zone minutes, then sunrise and sunset in
  // minutes from that day's 00:00 UTC.
  const std::string out = runPython(python, R"(
import astral, datetime, random
a = astral.Astral()
r = random.Random(20260320)
first = datetime.date(2000, 1, 1)
span = (datetime.date(2040, 12, 31) - first).days + 1
for i in range(200):
    lat = r.uniform(-60, 60)
    lon = r.uniform(-180, 180)
    day = first + datetime.timedelta(days=r.randrange(span))
    zone = int(round(lon / 7.5)) * 30
    midnight = datetime.datetime(day.year, day.month, day.day, tzinfo=datetime.timezone.utc)
    rise = (a.sunrise_utc(day, lat, lon) - midnight).total_seconds() / 60
    set_ = (a.sunset_utc(day, lat, lon) - midnight).total_seconds() / 60
    print('%.6f %.6f %d %d %d %d %.3f %.3f' % (lat, lon, day.year, day.month, day.day, zone, rise, set_))
)");
  std::istringstream lines(out);
  int places = 0;
  double worst = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    double latitude = 0, longitude = 0, riseUtc = 0, setUtc = 0;
    int year = 0, month = 0, day = 0, zone = 0;
    fields >> latitude >> longitude >> year >> month >> day >> zone >> riseUtc >> setUtc;
    ASSERT_FALSE(fields.fail()) << line;
    RtcData date;
    date.year = year;
    date.month = month;
    date.day = day;
    date.hour = 12;
    RtcData rise, set;
    ASSERT_EQ(KVR_RtcInterface::getSunriseAndSunsetAtPos(date, zone, latitude, longitude, rise, set),
              KVR_RtcInterface::SunRisesAndSets)
        << line;
    // The results are cut to the minute: compare the middle of that minute.
    const double riseGap = minutesApart(rise.hour * 60 + rise.minute + 0.5, riseUtc + zone);
    const double setGap = minutesApart(set.hour * 60 + set.minute + 0.5, setUtc + zone);
    EXPECT_LE(riseGap, 5.0) << "sunrise " << line;
    EXPECT_LE(setGap, 5.0) << "sunset " << line;
    worst = std::fmax(worst, std::fmax(riseGap, setGap));
    ++places;
  }
  EXPECT_EQ(places, 200);
  RecordProperty("worst_minutes", std::to_string(worst));
}

// The sun's altitude and azimuth at 200 random instants and places, compared
// where the sun stands clear of the horizon (astral adds refraction there)
// and, for the azimuth, not near the zenith.
TEST(KVR_RtcInteropTest, SunPositionAgreesWithAstral) {
  const std::string python = findPython("import astral");
  if (python.empty()) GTEST_SKIP() << "python3-astral is not installed";
  // Latitude, longitude, zone, the local date and time, elevation, azimuth.
  const std::string out = runPython(python, R"(
import astral, datetime, random
a = astral.Astral()
r = random.Random(20260621)
first = datetime.datetime(2000, 1, 1, tzinfo=datetime.timezone.utc)
for i in range(200):
    lat = r.uniform(-60, 60)
    lon = r.uniform(-180, 180)
    when = first + datetime.timedelta(minutes=r.randrange(41 * 365 * 1440))
    zone = int(round(lon / 7.5)) * 30
    local = when + datetime.timedelta(minutes=zone)
    print('%.6f %.6f %d %d %d %d %d %d %.4f %.4f' % (lat, lon, zone, local.year, local.month, local.day,
          local.hour, local.minute, a.solar_elevation(when, lat, lon), a.solar_azimuth(when, lat, lon)))
)");
  const double degree = 3.14159265358979 / 180;
  std::istringstream lines(out);
  int instants = 0, compared = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    double latitude = 0, longitude = 0, elevation = 0, azimuth = 0;
    int zone = 0;
    RtcData date;
    fields >> latitude >> longitude >> zone >> date.year >> date.month >> date.day >> date.hour >> date.minute >>
        elevation >> azimuth;
    ASSERT_FALSE(fields.fail()) << line;
    ++instants;
    if (elevation < 5) continue;
    double myAltitude = 0, myAzimuth = 0;
    KVR_RtcInterface::getSunLocationAtPos(date, zone, latitude, longitude, myAltitude, myAzimuth);
    EXPECT_NEAR(myAltitude / degree, elevation, 2.5) << line;
    if (elevation < 60) {
      const double gap = std::fmod(std::fabs(myAzimuth / degree - azimuth), 360.0);
      EXPECT_LE(std::fmin(gap, 360 - gap), 5.0) << line;
    }
    ++compared;
  }
  EXPECT_EQ(instants, 200);
  EXPECT_GT(compared, 50);
}

}  // namespace
