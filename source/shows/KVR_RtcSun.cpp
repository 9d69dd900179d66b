// Sunrise, sunset and the sun's position from a low-precision solar
// ephemeris: good to a few minutes of time and about two degrees of angle
// away from the polar circles.

#include <cmath>
#include <cstdint>

#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_RtcInterface.h"

namespace {

constexpr double kPi = 3.1415926;
constexpr double kTwoPi = 6.2831852;
constexpr double kHalfPi = 1.5707963;
constexpr double kDegree = 0.017453292222222222;
// Beyond this the hour-angle sine is taken as +-1: the sun stays above (or
// below) the horizon all day.
constexpr double kPolarLimit = 0.99999;

double reduceAngle(double x) {
  double turns = x / kTwoPi;
  turns -= std::trunc(turns);
  double angle = turns * kTwoPi;
  return angle < 0 ? angle + kTwoPi : angle;
}

struct SolarCoordinates {
  double d;      // days from the epoch of the ephemeris
  double L;      // mean longitude
  double alpha;  // right ascension
  double delta;  // declination
};

int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

SolarCoordinates solarCoordinates(const KVR_RtcInterface::RtcData& date) {
  const int64_t Y = date.year, M = date.month, D = date.day;
  const int64_t n = 367 * Y - floorDiv(7 * (Y + (M + 9) / 12), 4) + (275 * M) / 9 + D;
  const float hours = float(date.hour) + float(date.minute) / 60.0f;
  SolarCoordinates c;
  c.d = double(n) - 730531.5 + double(hours) / 24.0;
  c.L = reduceAngle((280.461 + 0.9856474 * c.d) * kDegree);
  const double g = reduceAngle((357.528 + 0.9856003 * c.d) * kDegree);
  const double lambda = reduceAngle(c.L + 1.915 * kDegree * std::sin(g) + 0.02 * kDegree * std::sin(2 * g));
  const double epsilon = (23.439 - 4e-7 * c.d) * kDegree;
  c.alpha = std::atan2(std::cos(epsilon) * std::sin(lambda), std::cos(lambda));
  if (c.alpha < 0) c.alpha += kTwoPi;
  c.delta = std::asin(std::sin(epsilon) * std::sin(lambda));
  return c;
}

// A copy of date at the given hours, folded into the day, to the minute
// below.
KVR_RtcInterface::RtcData atHours(const KVR_RtcInterface::RtcData& date, double hours) {
  hours = std::fmod(hours, 24.0);
  if (hours < 0) hours += 24.0;
  int minutes = int(hours * 60.0);
  if (minutes >= 1440) minutes = 0;
  KVR_RtcInterface::RtcData result = date;
  result.hour = minutes / 60;
  result.minute = minutes % 60;
  result.second = 0;
  return result;
}

}  // namespace

KVR_RtcInterface::SunEvents KVR_RtcInterface::getSunriseAndSunsetAtPos(const RtcData& date, int gmtOffsetMinutes,
                                                                       double latitude, double longitude,
                                                                       RtcData& sunrise, RtcData& sunset) {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) {
    KVR_Object::setErrorD(KVR_Error_InvalidArgument, "", true, __FILE__, __LINE__);
    return SunNotComputed;
  }
  const SolarCoordinates c = solarCoordinates(date);

  // Equation of time, in hours.
  double x = c.L - c.alpha;
  if (c.L < kPi) x += kTwoPi;
  const double e = (1 - (x / kPi) * 0.5) * 1440 / 60;

  // Half the day length from the hour angle at the horizon, refraction and
  // the sun's radius included.
  double h0 = 0.8316666666666667 * kDegree;
  if (latitude < 0) h0 = -h0;
  double t = std::tan(c.delta + h0) * std::tan(latitude * kDegree);
  SunEvents events = SunRisesAndSets;
  if (t > kPolarLimit) {
    t = 1.0;
    events = SunNeverSets;
  } else if (t < -kPolarLimit) {
    t = -1.0;
    events = SunNeverRises;
  }
  const double halfDay = std::fmax(0.0, (std::asin(t) + kHalfPi) * 12 / kPi);

  // The zone in minutes: half-hour zones are half an hour apart.
  const double zone = gmtOffsetMinutes / 60.0;
  const double noon = 12 + zone - longitude / 15 + e;
  sunrise = atHours(date, noon - halfDay);
  sunset = atHours(date, noon + halfDay);
  return events;
}

void KVR_RtcInterface::getSunLocationAtPos(const RtcData& date, int gmtOffsetMinutes, double latitude, double longitude,
                                           double& altitude, double& azimuth) {
  const SolarCoordinates c = solarCoordinates(date);
  const double phi = latitude * kDegree;
  const double lon = longitude * kDegree;

  // Greenwich sidereal time at the date, as a fraction of a turn.
  const double T = c.d / 36525;
  const double G = (24110.54841 + 8640184.812866 * T + 0.093104 * T * T - 6.2e-6 * T * T * T) / 3600 / 24;
  const double f = G - std::trunc(G);

  // Local hour angle: east longitudes are ahead of Greenwich.
  const double ut = date.minute / 60.0 + date.hour - gmtOffsetMinutes / 60.0;
  const double H = ut * 2 * kPi / 23.934444444444445 + f * 24 * kTwoPi / 23.934444444444445 - c.alpha + lon;

  altitude = std::asin(std::cos(H) * std::cos(c.delta) * std::cos(phi) + std::sin(phi) * std::sin(c.delta));
  const double cosA = (std::sin(c.delta) - std::sin(altitude) * std::sin(phi)) / (std::cos(altitude) * std::cos(phi));
  const double A = std::acos(std::fmax(-1.0, std::fmin(1.0, cosA)));
  azimuth = std::sin(H) >= 0 ? kTwoPi - A : A;
}
