#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_NamedVariant.h>

#include <cstdint>
#include <string>
#include <vector>

// The clock facet of a device (interface type 8, "RTC"): the device clock,
// its time zone, daylight-saving rule, geographic position and time server,
// and the computations made from them (offset to GMT, summer time, sunrise,
// sunset and the sun's position). Device classes supply the pure operations.
//
// Latitudes and longitudes are degrees, north and east positive; time zones
// are standard-time offsets to GMT in minutes.
class KVR_API KVR_RtcInterface : public KVR_Interface {
 public:
  // A date and a time of day.
  struct RtcData {
    int32_t second = 0;     // 0-59
    int32_t minute = 0;     // 0-59
    int32_t hour = 0;       // 0-23
    int32_t day = 0;        // day of the month, 1-31
    int32_t month = 0;      // 1-12
    int32_t year = 0;       // full year, such as 2026
    int32_t dayOfWeek = 0;  // 0 Sunday to 6 Saturday
    int32_t dayOfYear = 0;  // 1 for 1 January

    // Ordered by year, month, day, hour, minute, second: the low 16 bits of
    // the year and the low 8 bits of the others. The day of week and the day
    // of year take no part.
    bool operator<(const RtcData& other) const;
    bool operator<=(const RtcData& other) const;

    // Fills every field from the machine's local-time conversion of a time
    // in seconds since 1970-01-01 UTC and sets *dst when that local time is
    // summer time. False, the record untouched and error 28 when the time
    // cannot be converted.
    bool fromTime(int64_t time, bool* dst = nullptr);
    // The machine's inverse conversion of this local time taken with the
    // given summer-time flag; -1 when it cannot be represented.
    int64_t toTime(bool dst) const;
  };

  // A daylight-saving rule by weekdays: summer time starts at the start
  // point and ends at the end point, both at 02:00:00.
  struct FullDstParamStruct {
    uint8_t startDayOfWeek = 0;    // 0 Sunday to 6 Saturday
    uint8_t startWeekOfMonth = 0;  // 0 first, 1 second, 2 third, 3 fourth, 4 last
    uint8_t startMonth = 0;        // 1-12
    uint8_t endDayOfWeek = 0;
    uint8_t endWeekOfMonth = 0;
    uint8_t endMonth = 0;
  };

  // The rule without summer time: all six bytes 0.
  static const FullDstParamStruct NoDst;

  // What the sun does on a day at a place.
  enum SunEvents : int32_t {
    // A latitude or longitude that is not a finite number (error 28);
    // sunrise and sunset are left untouched.
    SunNotComputed = -1,
    SunRisesAndSets = 0,
    // Polar day: sunrise and sunset both carry the solar midnight.
    SunNeverSets = 1,
    // Polar night: sunrise and sunset both carry the solar noon.
    SunNeverRises = 2,
  };

  KVR_RtcInterface();
  ~KVR_RtcInterface() override;

  std::string getInterfaceName() const override;

  // Device side.
  virtual bool getRtc(RtcData& out) = 0;
  virtual bool setRtc(const RtcData& date) = 0;
  // How the device's rule may be used: 2 or more allows weekday rules.
  virtual int getDstRuleLevel() = 0;
  virtual bool getSunriseSunsetParam(int& timeZoneMinutes, double& latitude, double& longitude) = 0;
  virtual bool setSunriseSunsetParam(const int& timeZoneMinutes, const double& latitude, const double& longitude) = 0;
  // The stored rule uses weekdays.
  virtual bool isWeekdayDstRule() = 0;
  // The rule as two fixed dates.
  virtual bool getSimpleDstRule(uint8_t& startDay, uint8_t& startMonth, uint8_t& endDay, uint8_t& endMonth) = 0;
  virtual bool getFullDstRule(FullDstParamStruct& rule) = 0;
  virtual bool setSimpleDstRule(const uint8_t& startDay, const uint8_t& startMonth, const uint8_t& endDay,
                                const uint8_t& endMonth) = 0;
  virtual bool setFullDstRule(const FullDstParamStruct& rule) = 0;
  virtual bool isNtpSupported() = 0;
  virtual bool setNtp(bool enable, const std::string& server) = 0;
  virtual bool getNtp(bool& enable, std::string& server) = 0;

  // The time zones: one entry per row of the fixed table, named
  // "(GMT+1:00) European Central Time" and so on, holding the minutes as an
  // int. Some rows hold a value other than their label says; devices store
  // these values, so the table stays as it is.
  static std::vector<KVR_NamedVariant> getTimeZoneList();
  // The index of the first row holding these minutes; all ones for none.
  static uint32_t getTimeZoneIndex(int minutes);

  // The two switching instants of a weekday rule in a year, at 02:00:00;
  // day of week and day of year are left as the caller had them. A point
  // whose month or weekday is out of range gets day 0.
  static bool computeDstChange(const FullDstParamStruct& rule, uint32_t year, RtcData& start, RtcData& end);

  // Sunrise and sunset of the date's day at a place, as local times of a
  // zone gmtOffsetMinutes from GMT: copies of date with hour and minute set
  // and second 0, folded into the day.
  static SunEvents getSunriseAndSunsetAtPos(const RtcData& date, int gmtOffsetMinutes, double latitude,
                                            double longitude, RtcData& sunrise, RtcData& sunset);
  // The sun's altitude and azimuth (from north, through east), in radians,
  // at a local time of a zone gmtOffsetMinutes from GMT.
  static void getSunLocationAtPos(const RtcData& date, int gmtOffsetMinutes, double latitude, double longitude,
                                  double& altitude, double& azimuth);

  // The device rule's switching instants in a year.
  bool getDstChange(uint32_t year, RtcData& start, RtcData& end);
  // Whether summer time is in force at a date; false also when the rule
  // cannot be read.
  bool isDst(const RtcData& date);
  // The device's offset to GMT at a date, summer time included; 0 when the
  // parameters cannot be read.
  int getGmtOffset(const RtcData& date);
  // Sunrise and sunset of the date's day at the device's position; *events
  // (when given) tells polar day and night apart. False when the parameters
  // cannot be read or the stored position is not a finite number.
  bool getSunriseAndSunset(const RtcData& date, RtcData& sunrise, RtcData& sunset, SunEvents* events = nullptr);
};
