#pragma once

#include <QDate>
#include <QTimeZone>

/*
 * Sunrise and sunset of one day at one place, from the standard solar-position formulas (the
 * sun's declination and the equation of time at the event, refined by iteration; the upper limb
 * at the horizon with refraction, a solar altitude of -0.833 degrees). Accurate to about a minute
 * between the polar circles. Any thread.
 */
class LvSunTimes
{
public:
    LvSunTimes() = delete;

    struct Day
    {
        // Seconds since 1970-01-01 UTC; both 0 on a day without sunrise or sunset (polar day or
        // night).
        qint64 sunrise = 0;
        qint64 sunset = 0;
    };

    // The sunrise and sunset of the calendar day `date` in `zone`, at latitude `lat` and
    // longitude `lon` (degrees, north and east positive).
    static Day compute(const QDate &date, double lat, double lon, const QTimeZone &zone);
};
