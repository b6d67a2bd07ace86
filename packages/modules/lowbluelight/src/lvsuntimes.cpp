#include "lvsuntimes.h"

#include <QDateTime>

#include <cmath>
#include <numbers>

namespace {

constexpr double horizonAltitude = -0.833;
constexpr double julianDayOfEpoch = 2440587.5; // 1970-01-01 00:00 UTC

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

struct SolarPosition
{
    double declination = 0; // radians
    double equationOfTime = 0; // minutes
};

// The sun at an instant (seconds since 1970 UTC), after the low-precision formulas of Meeus.
SolarPosition solarPosition(double seconds)
{
    const double julianDay = julianDayOfEpoch + seconds / 86400.0;
    const double t = (julianDay - 2451545.0) / 36525.0;
    const double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
    const double meanAnomaly = radians(357.52911 + t * (35999.05029 - 0.0001537 * t));
    const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double centre = std::sin(meanAnomaly) * (1.914602 - t * (0.004817 + 0.000014 * t))
        + std::sin(2 * meanAnomaly) * (0.019993 - 0.000101 * t)
        + std::sin(3 * meanAnomaly) * 0.000289;
    const double omega = radians(125.04 - 1934.136 * t);
    const double apparentLongitude
        = radians(meanLongitude + centre - 0.00569 - 0.00478 * std::sin(omega));
    const double meanObliquity
        = 23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
    const double obliquity = radians(meanObliquity + 0.00256 * std::cos(omega));

    SolarPosition position;
    position.declination = std::asin(std::sin(obliquity) * std::sin(apparentLongitude));
    const double y = std::pow(std::tan(obliquity / 2), 2);
    const double l0 = radians(meanLongitude);
    position.equationOfTime = 4.0
        * degrees(y * std::sin(2 * l0) - 2 * eccentricity * std::sin(meanAnomaly)
            + 4 * eccentricity * y * std::sin(meanAnomaly) * std::cos(2 * l0)
            - 0.5 * y * y * std::sin(4 * l0)
            - 1.25 * eccentricity * eccentricity * std::sin(2 * meanAnomaly));
    return position;
}

// The solar noon nearest to `near` (seconds), with the sun's position there.
double solarNoon(double near, double lon)
{
    double noon = near;
    for (int i = 0; i < 3; ++i) {
        const double dayStart = std::floor(noon / 86400.0) * 86400.0;
        double candidate
            = dayStart + (720.0 - 4.0 * lon - solarPosition(noon).equationOfTime) * 60.0;
        // The noon of the UTC day may lie a day off the local noon (far east or west).
        while (candidate - near > 43200.0)
            candidate -= 86400.0;
        while (near - candidate > 43200.0)
            candidate += 86400.0;
        noon = candidate;
    }
    return noon;
}

// The hour angle of the sun at the horizon altitude, in degrees; NaN when it never gets there.
double hourAngle(double lat, double declination)
{
    const double phi = radians(lat);
    const double cosine
        = (std::sin(radians(horizonAltitude)) - std::sin(phi) * std::sin(declination))
        / (std::cos(phi) * std::cos(declination));
    if (cosine < -1.0 || cosine > 1.0)
        return std::nan("");
    return degrees(std::acos(cosine));
}

// Sunrise (sign -1) or sunset (+1) around the given solar noon; NaN without one.
double event(double noon, double lat, double lon, int sign)
{
    double time = noon;
    for (int i = 0; i < 4; ++i) {
        const SolarPosition position = solarPosition(time);
        const double angle = hourAngle(lat, position.declination);
        if (std::isnan(angle))
            return angle;
        // The noon of the event's own moment, so that the equation of time is taken there.
        const double localNoon = solarNoon(time, lon);
        time = localNoon + sign * angle * 240.0;
    }
    return time;
}

} // namespace

LvSunTimes::Day LvSunTimes::compute(
    const QDate &date, double lat, double lon, const QTimeZone &zone)
{
    Day day;
    const QDateTime localNoon(date, QTime(12, 0), zone);
    if (!localNoon.isValid())
        return day;
    const double noon = solarNoon(double(localNoon.toSecsSinceEpoch()), lon);
    const double sunrise = event(noon, lat, lon, -1);
    const double sunset = event(noon, lat, lon, +1);
    if (std::isnan(sunrise) || std::isnan(sunset))
        return day;
    day.sunrise = qint64(std::llround(sunrise));
    day.sunset = qint64(std::llround(sunset));
    return day;
}
